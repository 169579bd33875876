// scout end to end: the built program against a prepared routes.db in a
// temporary HOME. Syncing a listing needs the GitHub address, which the
// program does not take from outside; the rsshub unit tests cover it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http/client.h"
#include "storage/sqlite.h"
#include "storage/storage.h"
#include "support/support.h"

namespace {

using testsupport::LocalServer;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;

const char kSearchUsage[] =
    "Usage:\n"
    "  scout search <query> [flags]\n"
    "\n"
    "Flags:\n"
    "      --external   Also search external API\n"
    "  -h, --help       help for search\n";

const char kInfoUsage[] =
    "Usage:\n"
    "  scout info <route-path> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for info\n";

const char kSyncUsage[] =
    "Usage:\n"
    "  scout sync [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for sync\n";

// What a failing command writes on standard error: the report of the
// command-line layer, then the program's own.
std::string failure(const std::string& message, const std::string& usage) {
  return "Error: " + message + "\n" + usage + "\n" + "Error: " + message + "\n";
}

class ScoutTest : public ::testing::Test {
 protected:
  std::string dataDir() const { return home_.Join(".local/share/tidewell"); }
  std::string dbPath() const { return dataDir() + "/routes.db"; }

  RunResult scout(const std::vector<std::string>& args,
                  std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.home = home_.path();
    options.env = std::move(env);
    return RunProgram("scout", args, options);
  }

  // A cache with fixed ids and creation times.
  void prepareCache() {
    auto store = storage::New(dbPath());
    ASSERT_THAT(store, IsOk());
    struct Row {
      const char* name;
      const char* description;
      const char* example;
    } rows[] = {
        {"github", "RSSHub route for github", "https://rsshub.app/github"},
        {"bilibili", "RSSHub route for bilibili",
         "https://rsshub.app/bilibili"},
        {"gitlab", "Repos <and> \"issues\"",
         "https://rsshub.app/gitlab?a=1&b=2"},
    };
    for (const Row& row : rows) {
      storage::Route route;
      route.path = std::string("/") + row.name;
      route.name = row.name;
      route.description = row.description;
      route.example = row.example;
      ASSERT_THAT(store->SaveRoute(route), IsOk());
    }
    ASSERT_THAT(store->Close(), IsOk());
    auto db = storage::sqlite::Database::Open(dbPath());
    ASSERT_THAT(db, IsOk());
    ASSERT_THAT(
        db->Exec("UPDATE routes SET created_at = '2025-01-31 08:05:09'"),
        IsOk());
  }

  void writeConfig(const std::string& external_api) {
    home_.Write(".config/tidewell/config.yaml",
                "rsshub:\n"
                "    base_url: https://rsshub.app\n"
                "    sync_interval_minutes: 60\n"
                "    external_api: " +
                    external_api + "\n");
  }

  TempDir home_;
};

const char kGithubJSON[] =
    "{\n"
    "  \"id\": 1,\n"
    "  \"path\": \"/github\",\n"
    "  \"name\": \"github\",\n"
    "  \"description\": \"RSSHub route for github\",\n"
    "  \"example\": \"https://rsshub.app/github\",\n"
    "  \"created_at\": \"2025-01-31T08:05:09Z\"\n"
    "}\n";

TEST_F(ScoutTest, SearchPrintsMatchesByName) {
  prepareCache();
  RunResult r = scout({"search", "GIT"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "[\n"
            "  {\n"
            "    \"id\": 1,\n"
            "    \"path\": \"/github\",\n"
            "    \"name\": \"github\",\n"
            "    \"description\": \"RSSHub route for github\",\n"
            "    \"example\": \"https://rsshub.app/github\",\n"
            "    \"created_at\": \"2025-01-31T08:05:09Z\"\n"
            "  },\n"
            "  {\n"
            "    \"id\": 3,\n"
            "    \"path\": \"/gitlab\",\n"
            "    \"name\": \"gitlab\",\n"
            "    \"description\": \"Repos \\u003cand\\u003e \\\"issues\\\"\",\n"
            "    \"example\": \"https://rsshub.app/gitlab?a=1\\u0026b=2\",\n"
            "    \"created_at\": \"2025-01-31T08:05:09Z\"\n"
            "  }\n"
            "]\n");
}

TEST_F(ScoutTest, SearchWithoutMatchPrintsNull) {
  prepareCache();
  for (const char* query : {"nothing", "' OR 1=1 --"}) {
    RunResult r = scout({"search", query});
    EXPECT_EQ(r.out, "null\n") << query;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(ScoutTest, SearchOnFirstRunCreatesConfigAndCache) {
  RunResult r = scout({"search", "github"});
  EXPECT_EQ(r.out, "null\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(home_.Exists(".config/tidewell/config.yaml"));
  EXPECT_TRUE(home_.Exists(".local/share/tidewell/routes.db"));
}

TEST_F(ScoutTest, ExternalFlag) {
  prepareCache();
  RunResult plain = scout({"search", "bili"});
  ASSERT_EQ(plain.status, 0);

  // Without an external API configured the flag changes nothing.
  RunResult flagged = scout({"search", "--external", "bili"});
  EXPECT_EQ(flagged.out, plain.out);
  EXPECT_EQ(flagged.status, 0);

  LocalServer server;
  testsupport::Response answer;
  answer.body = R"({"routes":[{"path":"/ext","name":"ext",)"
                R"("description":"from afar","example":""}]})";
  answer.content_type = "application/json";
  server.Serve("/search", answer);
  writeConfig(server.url());
  RunResult external = scout({"search", "bili", "--external"});
  EXPECT_EQ(external.err, "");
  EXPECT_EQ(external.status, 0);
  EXPECT_EQ(external.out,
            "[\n"
            "  {\n"
            "    \"id\": 2,\n"
            "    \"path\": \"/bilibili\",\n"
            "    \"name\": \"bilibili\",\n"
            "    \"description\": \"RSSHub route for bilibili\",\n"
            "    \"example\": \"https://rsshub.app/bilibili\",\n"
            "    \"created_at\": \"2025-01-31T08:05:09Z\"\n"
            "  },\n"
            "  {\n"
            "    \"id\": 0,\n"
            "    \"path\": \"/ext\",\n"
            "    \"name\": \"ext\",\n"
            "    \"description\": \"from afar\",\n"
            "    \"example\": \"\",\n"
            "    \"created_at\": \"0001-01-01T00:00:00Z\"\n"
            "  }\n"
            "]\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/search?q=bili");

  // A failing service is ignored.
  testsupport::Response unavailable;
  unavailable.status = 503;
  server.Serve("/search", unavailable);
  RunResult failed = scout({"search", "bili", "--external"});
  EXPECT_EQ(failed.out, plain.out);
  EXPECT_EQ(failed.err, "");
  EXPECT_EQ(failed.status, 0);
}

TEST_F(ScoutTest, InfoWithAndWithoutSlash) {
  prepareCache();
  for (const char* arg : {"github", "/github"}) {
    RunResult r = scout({"info", arg});
    EXPECT_EQ(r.out, kGithubJSON) << arg;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(ScoutTest, InfoOfUnknownRoute) {
  prepareCache();
  for (const char* arg : {"nothing", "/GitHub", ""}) {
    RunResult r = scout({"info", arg});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              failure(std::string("route not found: ") + arg, kInfoUsage))
        << arg;
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(ScoutTest, VersionTouchesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"version"},
        std::vector<std::string>{"version", "extra", "words"}}) {
    RunResult r = scout(args);
    EXPECT_EQ(r.out, "scout 0.1.0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_FALSE(home_.Exists(".config"));
  EXPECT_FALSE(home_.Exists(".local"));
}

TEST_F(ScoutTest, ArgumentErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"search"}, failure("accepts 1 arg(s), received 0", kSearchUsage)},
      {{"search", "a", "b"},
       failure("accepts 1 arg(s), received 2", kSearchUsage)},
      {{"info"}, failure("accepts 1 arg(s), received 0", kInfoUsage)},
      {{"info", "a", "b"}, failure("accepts 1 arg(s), received 2", kInfoUsage)},
      {{"search", "--bogus", "x"},
       failure("unknown flag: --bogus", kSearchUsage)},
      {{"search", "--external=maybe", "x"},
       failure("invalid argument \"maybe\" for \"--external\" flag: "
               "parsing \"maybe\": not true or false",
               kSearchUsage)},
      {{"frobnicate"},
       "Error: unknown command \"frobnicate\" for \"scout\"\n"
       "Run 'scout --help' for usage.\n"
       "Error: unknown command \"frobnicate\" for \"scout\"\n"},
  };
  for (const Case& c : cases) {
    RunResult r = scout(c.args);
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, 1) << c.args[0];
  }
  // Nothing ran: no settings, no cache.
  EXPECT_FALSE(home_.Exists(".local"));
}

TEST_F(ScoutTest, RootWithoutCommandPrintsHelp) {
  RunResult r = scout({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      "scout searches RSS sources from RSSHub routes and external APIs.\n"
      "\n"
      "Usage:\n"
      "  scout [command]\n"
      "\n"
      "Available Commands:\n"
      "  completion  Generate the autocompletion script for the specified "
      "shell\n"
      "  help        Help about any command\n"
      "  info        Get route details\n"
      "  match       List the feeds that fit a web page\n"
      "  routes      List a namespace's routes on the RSSHub instance\n"
      "  search      Search RSS sources\n"
      "  sync        Sync RSSHub routes manually\n"
      "  version     Print version\n"
      "\n"
      "Flags:\n"
      "  -h, --help      help for scout\n"
      "  -V, --version   version for scout\n"
      "\n"
      "Use \"scout [command] --help\" for more information about a command.\n");
}

TEST_F(ScoutTest, BrokenCacheFailsAndStaysIntact) {
  const std::string junk(2048, 'j');
  home_.Write(".local/share/tidewell/routes.db", junk);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"search", "x"},
        std::vector<std::string>{"info", "x"},
        std::vector<std::string>{"sync"}}) {
    RunResult r = scout(args);
    const char* usage = args[0] == "search" ? kSearchUsage
                        : args[0] == "info" ? kInfoUsage
                                            : kSyncUsage;
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, failure("create tables: file is not a database", usage))
        << args[0];
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(home_.Read(".local/share/tidewell/routes.db"), junk);
}

TEST_F(ScoutTest, LockedCacheFails) {
  prepareCache();
  auto other = storage::sqlite::Database::Open(dbPath());
  ASSERT_THAT(other, IsOk());
  ASSERT_THAT(other->Exec("BEGIN EXCLUSIVE"), IsOk());
  RunResult r = scout({"search", "git"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, failure("create tables: database is locked", kSearchUsage));
  EXPECT_EQ(r.status, 1);
}

TEST_F(ScoutTest, DataFolderThatCannotBeCreated) {
  home_.Write(".local/share", "a file where a folder belongs");
  RunResult r = scout({"search", "x"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            failure("mkdir " + home_.Join(".local/share") + ": not a directory",
                    kSearchUsage));
  EXPECT_EQ(r.status, 1);
}

TEST_F(ScoutTest, SyncFailurePrintsStartLineThenError) {
  // The GitHub address is fixed; a proxy that refuses every tunnel makes the
  // listing request fail the same way everywhere, with or without network.
  LocalServer proxy;
  http::Options options;
  options.timeout = std::chrono::seconds(30);
  options.proxy =
      [&](const http::Url&) -> base::Result<std::optional<std::string>> {
    return proxy.url();
  };
  http::Client probe(options);
  auto expected = probe.Get(
      "https://api.github.com/repos/DIYgod/RSSHub/contents/lib/routes");
  ASSERT_FALSE(expected);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"sync"},
        std::vector<std::string>{"sync", "extra", "words"}}) {
    RunResult r = scout(args, {{"HTTPS_PROXY", proxy.url()}});
    EXPECT_EQ(r.out, "Syncing RSSHub routes...\n");
    EXPECT_EQ(r.err, failure("fetch route list: " + expected.error().message(),
                             kSyncUsage));
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
