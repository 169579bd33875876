// gazette extract end to end: article pages served from 127.0.0.1 (through
// a redirect, in a legacy charset), a saved file, and the pages and paths
// that hold no article.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

using testsupport::LocalServer;
using testsupport::Response;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;

// The story in windows-1252, as an old site serves it: "café" is \xE9.
const char kStory[] =
    "<html lang=\"en\"><head><title>The quay reopens | Harbour Notes</title>"
    "<meta name=\"author\" content=\"Ann Tide\">"
    "<meta property=\"article:published_time\" content=\"2024-05-02\">"
    "<meta property=\"og:site_name\" content=\"Harbour Notes\"></head><body>"
    "<nav><a href=\"/\">Home</a> <a href=\"/news\">News</a></nav>"
    "<div class=\"article-body\"><h1>The quay reopens</h1>"
    "<p>The quay reopened on Monday after a month of repairs, and the "
    "caf\xE9 by the lifeboat station was the first to open its doors.</p>"
    "<p>Boats may moor again at the <a href=\"../berths.html\">western "
    "berths</a>, the harbour master said, although the steps stay closed "
    "until June.</p><script>track()</script></div>"
    "<div class=\"share-tools\"><a href=\"https://social.example/s\">Share</a>"
    "</div><footer>&copy; Harbour Notes</footer></body></html>";

// The text expected from kStory in UTF-8: the byte \xE9 becomes \xC3\xA9, the link address follows
// its words in angle brackets, and the menu, heading, script, share links and footer are gone.
// {base} stands for the part of the address that differs between tests.
const char kText[] =
    "The quay reopened on Monday after a month of repairs, and the caf\xC3\xA9"
    " by the lifeboat station was the first to open its doors.\n"
    "\n"
    "Boats may moor again at the western berths "
    "<{base}/berths.html>, the harbour master said, although the steps stay "
    "closed until June.\n";

// Fills in the first {base} only. A text without the mark makes find return npos, and replace then
// throws std::out_of_range, so pass only texts that hold it.
std::string withBase(std::string text, const std::string& base) {
  const std::string mark = "{base}";
  text.replace(text.find(mark), mark.size(), base);
  return text;
}

class ExtractTest : public ::testing::Test {
 protected:
  // The story is reached through /story but lives two folders down, so its relative link gives a
  // different address depending on which of the two it is resolved against. /gone is deliberately
  // not served here; the failure test expects a 404 for it.
  void SetUp() override {
    Response moved{
        .status = 301, .body = "", .content_type = "text/html", .headers = {}};
    // The target is a bare path, so the client must complete it with the host and port of the
    // first request.
    moved.headers["Location"] = "/2024/05/story.html";
    server_.Serve("/story", moved);
    server_.Serve("/2024/05/story.html",
                  Response{.status = 200,
                           .body = kStory,
                           .content_type = "text/html; charset=windows-1252",
                           .headers = {}});
    // Served with status 200, so a refusal can come only from what was sent, not from an HTTP
    // error.
    server_.Serve("/logo.png", Response{.status = 200,
                                        .body = "\x89PNG\r\n",
                                        .content_type = "image/png",
                                        .headers = {}});
    // Valid HTML whose body is an empty div and a script, so there is no prose to extract.
    server_.Serve("/app", Response{.status = 200,
                                   .body = "<html><body><div id=\"root\"></div>"
                                           "<script src=\"/app.js\"></script>"
                                           "</body></html>",
                                   .content_type = "text/html",
                                   .headers = {}});
  }

  // Takes args by value because the subcommand is put in front of them. The program runs with
  // home_ as its home directory.
  RunResult extract(std::vector<std::string> args) {
    args.insert(args.begin(), "extract");
    RunOptions options;
    options.home = home_.path();
    return RunProgram("gazette", args, options);
  }

  // Without a newline, find gives npos and substr returns the whole text.
  static std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
  }

  // GoogleTest builds a new fixture for each test, so the home directory and the server's request
  // list are not shared between tests.
  TempDir home_;
  LocalServer server_;
};

TEST_F(ExtractTest, FetchedPageAsTextWithLinksResolvedAfterTheRedirect) {
  const RunResult r = extract({server_.url("/story"), "--format", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  // From /2024/05/story.html, "../berths.html" climbs to /2024/berths.html. Resolved against
  // /story it would be /berths.html, and this comparison would fail.
  EXPECT_EQ(r.out, withBase(kText, server_.url("/2024")));
  EXPECT_EQ(r.err, "");
  const auto requests = server_.requests();
  // One request for the redirect and one for its target. This is an ASSERT because requests[1] is
  // read next.
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[1].target, "/2024/05/story.html");
  EXPECT_EQ(requests[1].headers.at("user-agent"), "Tidewell/1.0");
}

TEST_F(ExtractTest, JsonHoldsThePagesFacts) {
  const RunResult r =
      extract({server_.url("/story"), "--json", "--format", "markdown"});
  ASSERT_EQ(r.status, 0) << r.err;
  // ordered_json keeps the keys as printed; plain nlohmann::json would sort them, and the order
  // check at the end would mean nothing.
  const auto json = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(json["url"], server_.url("/2024/05/story.html"));
  // The page's title element also carries "| Harbour Notes", which must not appear here.
  EXPECT_EQ(json["title"], "The quay reopens");
  EXPECT_EQ(json["byline"], "Ann Tide");
  EXPECT_EQ(json["published"], "2024-05-02");
  EXPECT_EQ(json["site"], "Harbour Notes");
  EXPECT_EQ(json["lang"], "en");
  EXPECT_EQ(json["body"],
            "The quay reopened on Monday after a month of repairs, and the "
            "caf\xC3\xA9 by the lifeboat station was the first to open its "
            "doors.\n\nBoats may moor again at the [western berths](" +
                server_.url("/2024/berths.html") +
                "), the harbour master said, although the steps stay closed "
                "until June.");
  // Counts characters of the prose, not bytes of body: 123 in the first paragraph (é counts once)
  // and 111 in the second make 234. The blank line and the link's address are left out, so the
  // port number does not change it.
  EXPECT_EQ(json["length"], 234);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"url", "title", "byline", "published",
                                      "site", "lang", "body", "length"}));
}

TEST_F(ExtractTest, SavedFileResolvedAgainstBase) {
  TempDir dir;
  const std::string path = dir.Write("story.html", kStory);
  const RunResult r = extract(
      {path, "--format", "text", "--base", "https://harbour.example/news/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, withBase(kText, "https://harbour.example"));
}

TEST_F(ExtractTest, FailuresEndWithStatusOneAndSayWhy) {
  TempDir dir;
  struct Case {
    std::string arg;
    std::string error;
  };
  const std::string logo = server_.url("/logo.png");
  const std::string app = server_.url("/app");
  // The first four arguments are addresses and fail under "extract" or "fetch page"; the last two
  // are local paths, a folder and a missing file, and fail under "read page".
  const Case cases[] = {
      {logo, "Error: extract " + logo + ": not an HTML page: image/png"},
      {app, "Error: extract " + app + ": no article found"},
      {server_.url("/gone"), "Error: fetch page: http error: 404 Not Found"},
      {"ftp://harbour.example/story",
       "Error: fetch page: invalid page address "
       "\"ftp://harbour.example/story\": want an http or https address"},
      {dir.path(),
       "Error: read page: read " + dir.path() + ": not a regular file"},
      {dir.Join("none.html"), "Error: read page: open " +
                                  dir.Join("none.html") +
                                  ": no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const RunResult r = extract({c.arg});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the first line of stderr is compared; whatever follows it is not checked here.
    EXPECT_EQ(firstLine(r.err), c.error);
  }
}

}  // namespace
