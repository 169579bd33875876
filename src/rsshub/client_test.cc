#include "rsshub/client.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/time.h"
#include "http/client.h"
#include "storage/sqlite.h"
#include "support/support.h"

namespace rsshub {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testsupport::LocalServer;
using testsupport::Response;

constexpr char kListPath[] = "/repos/DIYgod/RSSHub/contents/lib/routes";

Response jsonResponse(std::string body, int status = 200) {
  return Response{.status = status,
                  .body = std::move(body),
                  .content_type = "application/json",
                  .headers = {}};
}

std::string listing(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = "[";
  for (const auto& [name, type] : entries) {
    if (out.size() > 1) out += ",";
    out += R"({"name":")" + name + R"(","path":"lib/routes/)" + name +
           R"(","sha":"abc","size":0,"type":")" + type + R"("})";
  }
  return out + "]";
}

std::vector<std::string> pathsOf(
    const std::optional<std::vector<storage::Route>>& routes) {
  std::vector<std::string> paths;
  if (routes) {
    for (const auto& r : *routes) paths.push_back(r.path);
  }
  return paths;
}

class RouteClientTest : public ::testing::Test {
 protected:
  // A client on a fresh cache whose GitHub API is the local server.
  Client makeClient(std::string base_url = "https://rsshub.example",
                    std::string external_api = "") {
    auto store = storage::New(db_path_);
    EXPECT_THAT(store, IsOk());
    config::Config cfg;
    cfg.rsshub.base_url = std::move(base_url);
    cfg.rsshub.external_api = std::move(external_api);
    return Client(std::move(*store), cfg, server_.url());
  }

  std::vector<std::string> cachedPaths() {
    auto store = storage::New(db_path_);
    EXPECT_THAT(store, IsOk());
    auto all = store->SearchRoutes("");
    EXPECT_THAT(all, IsOk());
    return all ? pathsOf(*all) : std::vector<std::string>{};
  }

  testsupport::TempDir dir_;
  std::string db_path_ = dir_.Join("data/routes.db");
  LocalServer server_;
};

TEST_F(RouteClientTest, SyncSavesOneRoutePerFolder) {
  server_.Serve(kListPath, jsonResponse(listing({{"github", "dir"},
                                                 {"index.ts", "file"},
                                                 {"bilibili", "dir"},
                                                 {"link", "symlink"},
                                                 {"Odd", "Dir"}})));
  Client client = makeClient();
  auto count = client.Sync();
  ASSERT_THAT(count, IsOk());
  EXPECT_EQ(*count, 2);

  auto github = client.GetRoute("/github");
  ASSERT_THAT(github, IsOk());
  EXPECT_EQ(github->path, "/github");
  EXPECT_EQ(github->name, "github");
  EXPECT_EQ(github->description, "RSSHub route for github");
  EXPECT_EQ(github->example, "https://rsshub.example/github");
  EXPECT_THAT(cachedPaths(), ElementsAre("/bilibili", "/github"));

  // One plain GET: the client's own User-Agent, no token of ours.
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, kListPath);
  EXPECT_EQ(requests[0].headers["user-agent"], http::DefaultUserAgent());
  EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
}

TEST(ParseRouteListTest, ReadsOnlyTheEntriesOwnMembers) {
  // Members of nested objects share the names of the ones we read.
  auto entries = parseRouteList(R"([
    {"_links": {"name": "no", "type": "file", "path": "no"}, "name": "a",
     "extra": [{"type": "file"}], "type": "dir", "path": "lib/routes/a"},
    {"name": null, "type": "dir"},
    {}
  ])");
  ASSERT_THAT(entries, IsOk());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "a");
  EXPECT_EQ((*entries)[0].type, "dir");
  EXPECT_EQ((*entries)[0].path, "lib/routes/a");
  EXPECT_EQ((*entries)[1].name, "");
  EXPECT_EQ((*entries)[1].type, "dir");
  EXPECT_EQ((*entries)[2].type, "");
}

TEST_F(RouteClientTest, SecondSyncCountsAgainAndKeepsIdentity) {
  server_.Serve(kListPath, jsonResponse(listing({{"a", "dir"}, {"b", "dir"}})));
  Client client = makeClient();
  ASSERT_THAT(client.Sync(), IsOk());
  auto before = client.GetRoute("/b");
  ASSERT_THAT(before, IsOk());

  auto again = client.Sync();
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(*again, 2);
  auto after = client.GetRoute("/b");
  ASSERT_THAT(after, IsOk());
  EXPECT_EQ(after->id, before->id);
  EXPECT_EQ(after->created_at, before->created_at);
}

TEST_F(RouteClientTest, SyncJoinsBaseUrlAsIs) {
  server_.Serve(kListPath, jsonResponse(listing({{"github", "dir"}})));
  Client client = makeClient("https://rsshub.example/");
  ASSERT_THAT(client.Sync(), IsOk());
  auto github = client.GetRoute("github");
  ASSERT_THAT(github, IsOk());
  EXPECT_EQ(github->example, "https://rsshub.example//github");
}

TEST_F(RouteClientTest, SyncWithoutFoldersSavesNothing) {
  for (const char* body :
       {"[]", R"([{"name":"index.ts","type":"file"}])", R"([{"name":"x"}])"}) {
    server_.Serve(kListPath, jsonResponse(body));
    Client client = makeClient();
    auto count = client.Sync();
    ASSERT_THAT(count, IsOk()) << body;
    EXPECT_EQ(*count, 0) << body;
  }
  EXPECT_THAT(cachedPaths(), ElementsAre());
}

TEST_F(RouteClientTest, SyncFailuresLeaveCacheAlone) {
  struct Case {
    Response response;
    std::string error;
  } cases[] = {
      {jsonResponse(R"({"message":"API rate limit exceeded"})", 403),
       "fetch route list: github API returned 403"},
      {jsonResponse("[]", 404), "fetch route list: github API returned 404"},
      {jsonResponse("oops", 500), "fetch route list: github API returned 500"},
      {jsonResponse("not json"),
       "fetch route list: parse error at line 1, column 2: syntax error while "
       "parsing value - invalid literal; last read: 'no'"},
      {jsonResponse(R"([{"name":"a","type":"dir"})"),
       "fetch route list: parse error at line 1, column 27: syntax error while "
       "parsing array - unexpected end of input; expected ']'"},
      {jsonResponse(R"({"name":"routes","type":"dir"})"),
       "fetch route list: listing is object, not an array"},
      {jsonResponse(R"([{"name":"a","type":"dir"}, 7])"),
       "fetch route list: listing entry 1: number, not an object"},
      {jsonResponse(R"([{"name":["a"],"type":"dir"}])"),
       "fetch route list: listing entry 0: member \"name\" is array, not a "
       "string"},
      {jsonResponse(
           R"([{"name":"a","type":"dir"},{"name":"b","type":{"k":1}}])"),
       "fetch route list: listing entry 1: member \"type\" is object, not a "
       "string"},
      {jsonResponse(R"([{"name":"a","type":"dir","size":false}, "x"])"),
       "fetch route list: listing entry 1: string, not an object"},
      {jsonResponse(R"("routes")"),
       "fetch route list: listing is string, not an array"},
      {jsonResponse(""),
       "fetch route list: parse error at line 1, column 1: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a "
       "literal"},
  };
  {
    auto store = storage::New(db_path_);
    ASSERT_THAT(store, IsOk());
    storage::Route kept;
    kept.path = "/kept";
    kept.name = "kept";
    ASSERT_THAT(store->SaveRoute(kept), IsOk());
  }
  for (const auto& c : cases) {
    server_.Serve(kListPath, c.response);
    Client client = makeClient();
    EXPECT_THAT(client.Sync(), HasError(c.error));
  }
  EXPECT_THAT(cachedPaths(), ElementsAre("/kept"));
}

constexpr char kLibPath[] = "/repos/DIYgod/RSSHub/contents/lib";
constexpr char kRoutesSha[] = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// A listing of `count` folders r0000, r0001, ..., as the contents endpoint
// gives the first of them in name order.
std::string folders(int count) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < count; ++i) {
    entries.emplace_back(fmt::format("r{:04}", i), "dir");
  }
  return listing(entries);
}

std::string libListing(const std::string& routes_sha) {
  return R"([{"name":"config.ts","path":"lib/config.ts","sha":"11","type":"file"},)"
         R"({"name":"routes","path":"lib/routes","sha":")" +
         routes_sha + R"(","type":"dir"}])";
}

// A git tree of lib/routes with `count` folders and one file.
std::string gitTree(int count, const char* truncated = "false") {
  std::string tree = R"({"sha":"4b82","url":"x","tree":[)";
  for (int i = 0; i < count; ++i) {
    tree += fmt::format(
        R"({{"path":"r{:04}","mode":"040000","type":"tree","sha":"{}"}},)", i,
        i);
  }
  tree += R"({"path":"index.ts","mode":"100644","type":"blob","sha":"9"},)";
  tree += R"({"path":"vendor","mode":"160000","type":"commit","sha":"8"}],)";
  return tree + R"("truncated":)" + truncated + "}";
}

TEST_F(RouteClientTest, ListingAtTheCapIsCompletedFromTheGitTree) {
  server_.Serve(kListPath, jsonResponse(folders(1000)));
  server_.Serve(kLibPath, jsonResponse(libListing(kRoutesSha)));
  server_.Serve(std::string("/repos/DIYgod/RSSHub/git/trees/") + kRoutesSha,
                jsonResponse(gitTree(1900)));
  Client client = makeClient();
  auto count = client.Sync();
  ASSERT_THAT(count, IsOk());
  EXPECT_EQ(*count, 1900);
  // A folder past the cap is saved exactly as a listed one is.
  auto last = client.GetRoute("r1899");
  ASSERT_THAT(last, IsOk());
  EXPECT_EQ(last->name, "r1899");
  EXPECT_EQ(last->description, "RSSHub route for r1899");
  EXPECT_EQ(last->example, "https://rsshub.example/r1899");
  EXPECT_THAT(client.GetRoute("index.ts"),
              HasError("no route with path \"/index.ts\""));
  EXPECT_THAT(client.GetRoute("vendor"),
              HasError("no route with path \"/vendor\""));

  std::vector<std::string> targets;
  for (const auto& r : server_.requests()) targets.push_back(r.target);
  EXPECT_THAT(
      targets,
      ElementsAre(kListPath, kLibPath,
                  std::string("/repos/DIYgod/RSSHub/git/trees/") + kRoutesSha));

  // Under the cap the listing is the whole folder: one request.
  server_.Serve(kListPath, jsonResponse(folders(999)));
  auto under = makeClient().Sync();
  ASSERT_THAT(under, IsOk());
  EXPECT_EQ(*under, 999);
  EXPECT_EQ(server_.requests().size(), 4u);
}

TEST_F(RouteClientTest, FailedCompletionSavesNothing) {
  const std::string trees =
      std::string("/repos/DIYgod/RSSHub/git/trees/") + kRoutesSha;
  const std::string context =
      "fetch route list: complete the 1000-entry listing from the git tree: ";
  struct Case {
    Response lib;
    Response tree;
    std::string error;
  } cases[] = {
      {jsonResponse("{}", 403), jsonResponse(gitTree(3)),
       "github API returned 403"},
      {jsonResponse(libListing(kRoutesSha)), jsonResponse("", 404),
       "github API returned 404"},
      {jsonResponse(libListing(kRoutesSha)), jsonResponse(gitTree(3, "true")),
       "tree is truncated: the API left entries out"},
      {jsonResponse(libListing(kRoutesSha)), jsonResponse(gitTree(3, "\"no\"")),
       "member \"truncated\" is string, not a boolean"},
      {jsonResponse(libListing(kRoutesSha)),
       jsonResponse(R"({"tree":[{"path":"a","type":"tree"},{"path":1}]})"),
       "tree entry 1: want an object with texts \"path\" and \"type\""},
      {jsonResponse(libListing(kRoutesSha)), jsonResponse(R"({"tree":null})"),
       "member \"tree\" is null, not an array"},
      {jsonResponse(libListing(kRoutesSha)), jsonResponse("[1,"),
       "parse error at line 1, column 4: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {jsonResponse(R"([{"name":"routes","type":"file","sha":"ab"}])"),
       jsonResponse(gitTree(3)), "listing has no folder \"routes\""},
      {jsonResponse(libListing("../../x")), jsonResponse(gitTree(3)),
       "folder \"routes\" has no valid sha"},
      {jsonResponse(R"({"name":"routes"})"), jsonResponse(gitTree(3)),
       "listing is object, not an array"},
  };
  server_.Serve(kListPath, jsonResponse(folders(1000)));
  for (const Case& c : cases) {
    server_.Serve(kLibPath, c.lib);
    server_.Serve(trees, c.tree);
    EXPECT_THAT(makeClient().Sync(), HasError(context + c.error));
  }
  EXPECT_THAT(cachedPaths(), ElementsAre());
}

TEST_F(RouteClientTest, SyncTransportFailure) {
  std::string dead_url;
  {
    LocalServer gone;
    dead_url = gone.url();
  }
  auto store = storage::New(db_path_);
  ASSERT_THAT(store, IsOk());
  Client client(std::move(*store), config::Config{}, dead_url);
  auto synced = client.Sync();
  ASSERT_FALSE(synced);
  // curl names the milliseconds it tried for, which differ from run to run.
  // (Prefix and suffix rather than a regular expression: GoogleTest's own
  // on Windows has no bracket expressions.)
  EXPECT_THAT(synced.error().message(),
              ::testing::AllOf(
                  ::testing::StartsWith("fetch route list: get \"" + dead_url +
                                        kListPath +
                                        "\": Failed to connect to 127.0.0.1 "
                                        "port "),
                  ::testing::EndsWith(" ms: Couldn't connect to server")));
}

TEST_F(RouteClientTest, SyncWaitsForAnotherProcessOrFailsSayingSo) {
  // A reader holding its lock keeps the sync from committing. The sync waits
  // for it up to the busy time-out; past it, the sync fails and saves
  // nothing, instead of reporting what it only attempted.
  server_.Serve(kListPath, jsonResponse(listing({{"a", "dir"}, {"b", "dir"}})));
  auto store = storage::New(db_path_, std::chrono::milliseconds(200));
  ASSERT_THAT(store, IsOk());
  Client client(std::move(*store), config::Config{}, server_.url());
  auto reader = storage::sqlite::Database::Open(db_path_);
  ASSERT_THAT(reader, IsOk());
  ASSERT_THAT(reader->Exec("BEGIN"), IsOk());
  ASSERT_THAT(reader->Exec("SELECT count(*) FROM routes"), IsOk());
  EXPECT_THAT(client.Sync(), HasError("save routes: database is locked"));
  ASSERT_THAT(reader->Exec("COMMIT"), IsOk());
  EXPECT_THAT(cachedPaths(), ElementsAre());

  // A reader that finishes within the time-out only delays the sync.
  ASSERT_THAT(reader->Exec("BEGIN"), IsOk());
  ASSERT_THAT(reader->Exec("SELECT count(*) FROM routes"), IsOk());
  Client patient = makeClient();
  std::thread finish([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_THAT(reader->Exec("COMMIT"), IsOk());
  });
  auto count = patient.Sync();
  finish.join();
  ASSERT_THAT(count, IsOk());
  EXPECT_EQ(*count, 2);
  EXPECT_THAT(cachedPaths(), ElementsAre("/a", "/b"));
}

TEST_F(RouteClientTest, GetRouteAddsLeadingSlash) {
  Client client = makeClient();
  {
    auto store = storage::New(db_path_);
    ASSERT_THAT(store, IsOk());
    for (const char* path : {"/github", "/"}) {
      storage::Route r;
      r.path = path;
      r.name = path;
      ASSERT_THAT(store->SaveRoute(r), IsOk());
    }
  }
  for (const char* arg : {"github", "/github"}) {
    auto got = client.GetRoute(arg);
    ASSERT_THAT(got, IsOk()) << arg;
    EXPECT_EQ(got->path, "/github");
  }
  auto root = client.GetRoute("");
  ASSERT_THAT(root, IsOk());
  EXPECT_EQ(root->path, "/");
  EXPECT_THAT(client.GetRoute("GitHub"),
              HasError("no route with path \"/GitHub\""));
}

class SearchTest : public RouteClientTest {
 protected:
  void SetUp() override {
    auto store = storage::New(db_path_);
    ASSERT_THAT(store, IsOk());
    for (const char* name : {"github", "gitlab"}) {
      storage::Route r;
      r.path = std::string("/") + name;
      r.name = name;
      ASSERT_THAT(store->SaveRoute(r), IsOk());
    }
  }

  std::vector<std::string> search(const std::string& query, bool external) {
    Client client = makeClient("https://rsshub.example", server_.url("/api"));
    auto found = client.Search(query, external);
    EXPECT_THAT(found, IsOk());
    return found ? pathsOf(*found) : std::vector<std::string>{};
  }
};

TEST_F(SearchTest, LocalOnlyUnlessAskedAndConfigured) {
  server_.Serve("/api/search", jsonResponse(R"([{"path":"/ext"}])"));
  EXPECT_THAT(search("git", false), ElementsAre("/github", "/gitlab"));

  Client unconfigured = makeClient();
  auto found = unconfigured.Search("git", true);
  ASSERT_THAT(found, IsOk());
  EXPECT_THAT(pathsOf(*found), ElementsAre("/github", "/gitlab"));
  EXPECT_TRUE(server_.requests().empty());

  auto none = unconfigured.Search("nothing", true);
  ASSERT_THAT(none, IsOk());
  EXPECT_FALSE(none->has_value());
}

TEST_F(SearchTest, ExternalRoutesFollowLocalOnes) {
  server_.Serve("/api/search", jsonResponse(R"([
                  {"path": "/zeta", "name": "zeta", "description": "z",
                   "example": "https://x.example/zeta", "id": 7,
                   "created_at": "2024-03-05T10:30:00+01:00", "extra": true},
                  {"path": "/alpha", "name": "alpha"}
                ])"));
  Client client = makeClient("https://rsshub.example", server_.url("/api"));
  auto found = client.Search("git", true);
  ASSERT_THAT(found, IsOk());
  ASSERT_TRUE(found->has_value());
  EXPECT_THAT(pathsOf(*found),
              ElementsAre("/github", "/gitlab", "/zeta", "/alpha"));
  const storage::Route& zeta = (**found)[2];
  EXPECT_EQ(zeta.id, 7);
  EXPECT_EQ(zeta.name, "zeta");
  EXPECT_EQ(zeta.description, "z");
  EXPECT_EQ(zeta.example, "https://x.example/zeta");
  EXPECT_EQ(base::FormatRFC3339(zeta.created_at), "2024-03-05T09:30:00Z");
  const storage::Route& alpha = (**found)[3];
  EXPECT_EQ(alpha.id, 0);
  EXPECT_TRUE(alpha.created_at.IsZero());
}

TEST_F(SearchTest, ExternalAnswerShapes) {
  struct Case {
    Response response;
    std::vector<std::string> paths;
  } cases[] = {
      {jsonResponse(R"({"routes":[{"path":"/ext"}],"total":1})"),
       {"/github", "/gitlab", "/ext"}},
      {jsonResponse("[]"), {"/github", "/gitlab"}},
      {jsonResponse(R"({"routes":[]})"), {"/github", "/gitlab"}},
      // Every failure leaves the local matches alone.
      {jsonResponse(R"([{"path":"/ext"}])", 500), {"/github", "/gitlab"}},
      {jsonResponse(R"([{"path":"/ext"}])", 201), {"/github", "/gitlab"}},
      {jsonResponse(R"([{"path":"/ext"}])", 404), {"/github", "/gitlab"}},
      {jsonResponse("<html>busy</html>"), {"/github", "/gitlab"}},
      {jsonResponse(R"({"results":[{"path":"/ext"}]})"),
       {"/github", "/gitlab"}},
      {jsonResponse(R"({"routes":{"path":"/ext"}})"), {"/github", "/gitlab"}},
      {jsonResponse(R"("routes")"), {"/github", "/gitlab"}},
      {jsonResponse(R"([{"path":"/ext"}, "x"])"), {"/github", "/gitlab"}},
      {jsonResponse(R"([{"path":5}])"), {"/github", "/gitlab"}},
      {jsonResponse(R"([{"path":"/ext","id":1.5}])"), {"/github", "/gitlab"}},
      {jsonResponse(R"([{"path":"/ext","created_at":"yesterday"}])"),
       {"/github", "/gitlab"}},
      {jsonResponse(R"([{"path":"/ext"})"), {"/github", "/gitlab"}},
  };
  for (const auto& c : cases) {
    server_.Serve("/api/search", c.response);
    EXPECT_THAT(search("git", true), ElementsAreArray(c.paths))
        << c.response.status << " " << c.response.body;
  }
}

TEST_F(SearchTest, ExternalAloneOrNothing) {
  server_.Serve("/api/search", jsonResponse(R"([{"path":"/ext"}])"));
  EXPECT_THAT(search("nomatch", true), ElementsAre("/ext"));

  server_.Serve("/api/search", jsonResponse("[]"));
  Client client = makeClient("https://rsshub.example", server_.url("/api"));
  auto found = client.Search("nomatch", true);
  ASSERT_THAT(found, IsOk());
  EXPECT_FALSE(found->has_value());

  std::string dead_url;
  {
    LocalServer gone;
    dead_url = gone.url();
  }
  Client unreachable = makeClient("https://rsshub.example", dead_url);
  auto local = unreachable.Search("git", true);
  ASSERT_THAT(local, IsOk());
  EXPECT_THAT(pathsOf(*local), ElementsAre("/github", "/gitlab"));
}

TEST_F(SearchTest, QueryReachesExternalServiceWhole) {
  server_.Serve("/api/search", jsonResponse("[]"));
  search("a b&c#d=e%f+g/\xc3\xa9", true);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/api/search?q=a+b%26c%23d%3De%25f%2Bg%2F%C3%A9");
  EXPECT_EQ(requests[0].headers["user-agent"], http::DefaultUserAgent());
}

}  // namespace
}  // namespace rsshub
