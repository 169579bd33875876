/*
 * Checks the GitHub search client from request to printed JSON, with a local server in place of
 * the API. Tests on the fixture first register an answer for the search path, then run SearchRepos
 * on a client aimed at that server, and last read back either the returned hits or the requests
 * the server recorded. The answer must be registered before the search runs. Repository name
 * checks and the decoder's error texts need no server and are called directly. Error messages are
 * compared word for word, so rewording one in the client means changing it here too.
 */
#include "github/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/client.h"
#include "output/json.h"
#include "support/support.h"

namespace github {
namespace {

using ::testing::Optional;
using ::testing::SizeIs;
using testsupport::LocalServer;
using testsupport::Request;
using testsupport::Response;

// Registered without a query string, although the requests carry one; the tests that care about
// the parameters compare the recorded target instead.
constexpr char kSearchPath[] = "/search/repositories";

Response jsonResponse(std::string body, int status = 200) {
  return Response{.status = status,
                  .body = std::move(body),
                  .content_type = "application/json",
                  .headers = {}};
}

// An answer as the API gives it: more members than we read, one hit with a
// null description.
constexpr char kTwoHits[] = R"({
  "total_count": 2,
  "incomplete_results": false,
  "items": [
    {"id": 1, "name": "cli", "full_name": "cli/cli",
     "owner": {"login": "cli"}, "html_url": "https://github.com/cli/cli",
     "description": "Terminal <tool> & more", "stargazers_count": 41000,
     "topics": ["git"], "language": "Go"},
    {"id": 2, "full_name": "a/b", "html_url": "https://github.com/a/b",
     "description": null, "stargazers_count": 7}
  ]
})";

// GoogleTest builds a new fixture for each test, so every test starts with its own server and no
// requests recorded by another.
class SearchReposTest : public ::testing::Test {
 protected:
  // The server's address takes the place of kAPIBaseURL, which keeps the searches off the real
  // API. An empty token stands for a user who has set none.
  Client client(const std::string& token = "") {
    config::Config cfg;
    cfg.github.token = token;
    return Client(std::move(cfg), server_.url());
  }

  // The one request the server received.
  Request onlyRequest() {
    std::vector<Request> requests = server_.requests();
    EXPECT_THAT(requests, SizeIs(1));
    // EXPECT_THAT records a failure but lets the function go on, so the empty case needs its own
    // answer: front() on an empty vector is undefined behaviour.
    return requests.empty() ? Request{} : requests.front();
  }

  LocalServer server_;
};

// Only GitHub-shaped names become feed addresses.
TEST(CheckRepositoryTest, AcceptsOwnerSlashRepoOnly) {
  // "A1/..." passes because only the names "." and ".." are refused; three dots are an ordinary
  // name made of allowed characters.
  for (const char* ok :
       {"golang/go", "a/b", "my-org/repo.name_2", "x/.github", "A1/..."}) {
    EXPECT_THAT(CheckRepository(ok), IsOk()) << ok;
  }
  // The two built strings sit one past the limits: 40 letters against an owner's 39, and 101
  // against a name's 100.
  for (const std::string& bad : std::vector<std::string>{
           "../..", "owner/repo?x=1#f", "owner/repo/extra", "owner", "/repo",
           "owner/", "-owner/repo", "owner-/repo", "ow--ner/repo", "owner/..",
           "owner/.", "own er/repo", "owner/re po", std::string(40, 'a') + "/r",
           "o/" + std::string(101, 'r'), ""}) {
    // Puts the input into the failure text of both checks below, which matters for the empty
    // string and the very long ones.
    SCOPED_TRACE(bad);
    base::Status refused = CheckRepository(bad);
    EXPECT_THAT(refused, HasError("invalid repository \"" + bad +
                                  "\": expected owner/repo"));
    EXPECT_TRUE(refused.error().Is(base::ErrorKind::kInvalid));
  }
}

TEST_F(SearchReposTest, SendsOneGetWithFixedHeadersAndNoTokenByDefault) {
  server_.Serve(kSearchPath, jsonResponse(R"({"items": []})"));
  ASSERT_THAT(client().SearchRepos("cli", "go", 100), IsOk());

  Request req = onlyRequest();
  EXPECT_EQ(req.method, "GET");
  // The ":" and ">" of the qualifiers are sent as they are, and "+" stands for the blank between
  // terms.
  EXPECT_EQ(req.target,
            "/search/repositories?q=cli+language:go+stars:>100"
            "&sort=stars&order=desc");
  EXPECT_EQ(req.headers["accept"], "application/vnd.github.v3+json");
  EXPECT_EQ(req.headers["user-agent"], http::DefaultUserAgent());
  // Asks whether the header is present, not what it holds, so an empty authorization header would
  // fail too.
  EXPECT_FALSE(req.headers.contains("authorization"));
}

TEST_F(SearchReposTest, SendsTheTokenAsBearer) {
  server_.Serve(kSearchPath, jsonResponse(R"({"items": []})"));
  ASSERT_THAT(client("ghp_secret123").SearchRepos("cli", "", 0), IsOk());

  Request req = onlyRequest();
  EXPECT_EQ(req.headers["authorization"], "Bearer ghp_secret123");
  EXPECT_EQ(req.headers["accept"], "application/vnd.github.v3+json");
  // An empty language and a minimum of 0 add no qualifier at all, leaving the bare query in q.
  EXPECT_EQ(req.target, "/search/repositories?q=cli&sort=stars&order=desc");
}

TEST_F(SearchReposTest, EncodesQueryAndLanguageAsOneQueryValue) {
  server_.Serve(kSearchPath, jsonResponse(R"({"items": []})"));
  // Only the caller's text is encoded, not the qualifiers around it: "c#" with language "c#" and 5
  // stars gives c%23+language:c%23+stars:>5. An encoded "&" or "=" stays inside q, so a query
  // cannot add a second sort parameter. Minimums of 0 and -1 add no stars filter, while 1 does.
  struct Case {
    const char* query;
    const char* language;
    int64_t stars;
    const char* q;  // the q parameter as sent
  } cases[] = {
      {"machine learning", "", 0, "machine+learning"},
      {"c++", "c++", 0, "c%2B%2B+language:c%2B%2B"},
      {"c#", "c#", 5, "c%23+language:c%23+stars:>5"},
      {"a&sort=forks&order=asc", "", -1, "a%26sort%3Dforks%26order%3Dasc"},
      {"tools/feeds ~_.-", "Jupyter Notebook", 0,
       "tools%2Ffeeds+~_.-+language:Jupyter+Notebook"},
      {"日本", "", 1, "%E6%97%A5%E6%9C%AC+stars:>1"},
  };
  for (const Case& c : cases) {
    ASSERT_THAT(client().SearchRepos(c.query, c.language, c.stars), IsOk())
        << c.query;
  }
  std::vector<Request> requests = server_.requests();
  // Has to stop the test on a mismatch, since the loop below indexes both lists by the same i.
  ASSERT_THAT(requests, SizeIs(std::size(cases)));
  // The searches ran one after another, so request i belongs to case i.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(requests[i].target, std::string("/search/repositories?q=") +
                                      cases[i].q + "&sort=stars&order=desc")
        << cases[i].query;
  }
}

TEST_F(SearchReposTest, StatusRules) {
  // A 403 gives the same message with or without a token, and 204 shows that a success status
  // other than 200 is refused as well.
  struct Case {
    int status;
    const char* token;
    const char* message;
  } cases[] = {
      {403, "", "rate limit exceeded. Set GITHUB_TOKEN environment variable"},
      {403, "ghp_secret123",
       "rate limit exceeded. Set GITHUB_TOKEN environment variable"},
      {401, "ghp_secret123", "GitHub API returned 401"},
      {404, "", "GitHub API returned 404"},
      {422, "", "GitHub API returned 422"},
      {500, "", "GitHub API returned 500"},
      {503, "", "GitHub API returned 503"},
      {204, "", "GitHub API returned 204"},
  };
  // The handler captures this variable by reference and reads it on each request, so one
  // registration serves all cases as long as the loop assigns the status before it searches.
  int status = 0;
  server_.Handle(kSearchPath, [&status](const Request&) {
    // A body that would decode: only the status may decide.
    return jsonResponse(R"({"items": []})", status);
  });
  for (const Case& c : cases) {
    status = c.status;
    EXPECT_THAT(client(c.token).SearchRepos("cli", "", 0), HasError(c.message))
        << c.status << " token=" << c.token;
  }
}

TEST_F(SearchReposTest, ReturnsTheHitsInTheAnswersOrder) {
  server_.Serve(kSearchPath, jsonResponse(kTwoHits));
  auto repos = client().SearchRepos("cli", "", 0);
  ASSERT_THAT(repos, IsOk());
  ASSERT_TRUE(repos->has_value());
  // The first star unwraps the result and the second the optional; the two assertions above make
  // both valid.
  const std::vector<Repository>& hits = **repos;
  ASSERT_THAT(hits, SizeIs(2));
  EXPECT_EQ(hits[0].full_name, "cli/cli");
  EXPECT_EQ(hits[0].description, "Terminal <tool> & more");
  EXPECT_EQ(hits[0].stars, 41000);
  EXPECT_EQ(hits[0].url, "https://github.com/cli/cli");
  EXPECT_EQ(hits[1].full_name, "a/b");
  // The answer holds null here, which is read as an empty string and not as an error.
  EXPECT_EQ(hits[1].description, "");
  EXPECT_EQ(hits[1].stars, 7);
  // Printed as the search command prints it.
  EXPECT_EQ(
      output::ToJson(*repos).Indented(),
      "[\n"
      "  {\n"
      "    \"full_name\": \"cli/cli\",\n"
      "    \"description\": \"Terminal \\u003ctool\\u003e \\u0026 more\",\n"
      "    \"stargazers_count\": 41000,\n"
      "    \"html_url\": \"https://github.com/cli/cli\"\n"
      "  },\n"
      "  {\n"
      "    \"full_name\": \"a/b\",\n"
      "    \"description\": \"\",\n"
      "    \"stargazers_count\": 7,\n"
      "    \"html_url\": \"https://github.com/a/b\"\n"
      "  }\n"
      "]\n");
}

TEST_F(SearchReposTest, EmptyItemsIsAnEmptyListAndMissingItemsIsNone) {
  struct Case {
    const char* body;
    const char* printed;
  } cases[] = {
      {R"({"total_count": 0, "items": []})", "[]\n"},
      {R"({"total_count": 0})", "null\n"},
      {R"({"items": null})", "null\n"},
  };
  for (const Case& c : cases) {
    // Each case gets a server of its own, so the client is built by hand: the fixture's client()
    // would point at server_.
    LocalServer server;
    server.Serve(kSearchPath, jsonResponse(c.body));
    auto repos = Client(config::Config{}, server.url()).SearchRepos("x", "", 0);
    ASSERT_THAT(repos, IsOk()) << c.body;
    // Printing tells the two outcomes apart: a present but empty list gives [], while a missing or
    // null one gives null.
    EXPECT_EQ(output::ToJson(*repos).Indented(), c.printed) << c.body;
  }
}

TEST_F(SearchReposTest, AnswerThatIsNotTheExpectedJsonIsAnError) {
  // Sent with status 200, so the answer gets past the status check and the decoder has to refuse
  // it.
  server_.Serve(kSearchPath, jsonResponse("<html>oops</html>"));
  EXPECT_THAT(
      client().SearchRepos("x", "", 0),
      HasError("decode search response: parse error at line 1, column 1: "
               "syntax error while parsing value - invalid literal; last read: "
               "'<'"));
}

// Item numbers in the messages count from 0. In the case with two items the empty object at 0 is
// accepted, so the error names item 1.
TEST(ParseSearchResponseTest, RejectsWrongShapes) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"",
       "decode search response: parse error at line 1, column 1: syntax "
       "error while parsing value - unexpected end of input; expected "
       "'[', '{', or a literal"},
      {"[]", "decode search response: answer is array, not an object"},
      {R"({"items": {}})",
       "decode search response: member \"items\" is object, not an array"},
      {R"({"items": [1]})",
       "decode search response: item 0: number, not an object"},
      {R"({"items": [{}, {"full_name": 5}]})",
       "decode search response: item 1: member \"full_name\" is number, not a "
       "string"},
      {R"({"items": [{"stargazers_count": "many"}]})",
       "decode search response: item 0: member \"stargazers_count\" is not an "
       "integer"},
      {R"({"items": [{"stargazers_count": 1.5}]})",
       "decode search response: item 0: member \"stargazers_count\" is not an "
       "integer"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(parseSearchResponse(c.body), HasError(c.message)) << c.body;
  }
}

TEST(ParseSearchResponseTest, NullMembersAndNullItemsAreEmpty) {
  // A null item still counts as a hit with default fields, which is why two are expected and both
  // print alike.
  auto parsed = parseSearchResponse(
      R"({"items": [null, {"full_name": null, "description": null,
                           "stargazers_count": null, "html_url": null}]})");
  ASSERT_THAT(parsed, IsOk());
  ASSERT_THAT(parsed->items, Optional(SizeIs(2)));
  for (const Repository& repo : *parsed->items) {
    EXPECT_EQ(output::ToJson(repo).Indented(),
              "{\n"
              "  \"full_name\": \"\",\n"
              "  \"description\": \"\",\n"
              "  \"stargazers_count\": 0,\n"
              "  \"html_url\": \"\"\n"
              "}\n");
  }
}

}  // namespace
}  // namespace github
