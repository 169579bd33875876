// repowatch end to end: the built program in a temporary HOME. The GitHub
// address is fixed in the program, so search is run only down its failure
// path here (the github unit tests cover the request and the answers).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

using testsupport::LocalServer;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;

// Runs the built repowatch, and in the last test gazette too, in a temporary home, and compares
// output, error text, exit status and the files left behind with exact expected text. Calls go
// through repowatch() to run(), which points the program at that home; expected error output is
// put together by failure() from a message and one of the usage texts. Each test has its own home,
// but the runs inside one test share it, so a later run sees the configuration and feed list an
// earlier one left. Where a server is needed, LocalServer plays it and its request log shows what
// was fetched, or that nothing was.
const char kSearchUsage[] =
    "Usage:\n"
    "  repowatch search <query> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help              help for search\n"
    "      --language string   Filter by language\n"
    "      --stars int         Minimum stars\n";

// Flags stand in alphabetical order with --help among them, and the descriptions start three
// columns after the longest flag, here --releases. A new longer flag therefore moves every
// description line, not just its own.
const char kRssUsage[] =
    "Usage:\n"
    "  repowatch rss <owner/repo> [flags]\n"
    "\n"
    "Flags:\n"
    "      --commits    Generate commits RSS\n"
    "  -h, --help       help for rss\n"
    "      --releases   Generate releases RSS\n"
    "      --rsshub     Use the RSSHub instance's routes (base_url) instead of "
    "GitHub's own feeds\n";

const char kSubscribeUsage[] =
    "Usage:\n"
    "  repowatch subscribe <owner/repo> [flags]\n"
    "\n"
    "Flags:\n"
    "      --category string   Category for the feed\n"
    "      --commits           Subscribe to commits instead of releases\n"
    "  -h, --help              help for subscribe\n"
    "      --rsshub            Use the RSSHub instance's routes (base_url) "
    "instead of GitHub's own feeds\n";

// What a failing command writes on standard error: the report of the
// command-line layer, then the program's own.
std::string failure(const std::string& message, const std::string& usage) {
  // The usage text already ends in a newline, so the extra one leaves an empty line between it and
  // the second report.
  return "Error: " + message + "\n" + usage + "\n" + "Error: " + message + "\n";
}

// GoogleTest builds a new fixture object for each test, so home_ starts empty every time and no
// test depends on the order of the others.
class RepowatchTest : public ::testing::Test {
 protected:
  // The program is a parameter so that a test can run gazette on the same home after repowatch has
  // changed it.
  RunResult run(const std::string& program,
                const std::vector<std::string>& args,
                std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.home = home_.path();
    options.env = std::move(env);
    return RunProgram(program, args, options);
  }
  RunResult repowatch(const std::vector<std::string>& args,
                      std::map<std::string, std::string> env = {}) {
    return run("repowatch", args, std::move(env));
  }

  // base_url is pasted in as YAML source without quoting. For an empty address pass "\"\"", which
  // writes a quoted empty string; an empty C++ string would leave the key with a null value.
  void writeConfig(const std::string& base_url) {
    home_.Write(kConfigPath, "rsshub:\n    base_url: " + base_url + "\n");
  }

  // Both paths are relative to the home directory, as home_.Write, Read and Exists take them here.
  static constexpr char kConfigPath[] = ".config/tidewell/config.yaml";
  static constexpr char kFeedsPath[] = ".local/share/tidewell/feeds.yaml";

  TempDir home_;
};

// GitHub's own feeds by default; --rsshub gives the instance's routes.
TEST_F(RepowatchTest, RssPrintsTheAskedAddressesReleasesFirst) {
  const std::string releases = "https://github.com/cli/cli/releases.atom";
  const std::string commits = "https://github.com/cli/cli/commits.atom";
  const std::string hub_releases = "https://rsshub.app/github/release/cli/cli";
  const std::string hub_commits = "https://rsshub.app/github/commits/cli/cli";
  // The flags are given in both orders on purpose: releases come before commits in urls whichever
  // flag is typed first.
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> urls;
  } cases[] = {
      {{}, {releases}},
      {{"--releases"}, {releases}},
      {{"--commits"}, {commits}},
      {{"--releases", "--commits"}, {releases, commits}},
      {{"--commits", "--releases"}, {releases, commits}},
      {{"--rsshub"}, {hub_releases}},
      {{"--commits", "--rsshub"}, {hub_commits}},
      {{"--rsshub", "--commits", "--releases"}, {hub_releases, hub_commits}},
  };
  // No configuration is written beforehand, so the rsshub.app addresses show the default base_url.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"rss", "cli/cli"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = repowatch(args);
    std::string expected =
        "{\n"
        "  \"repository\": \"cli/cli\",\n"
        "  \"rss_urls\": [\n";
    for (size_t i = 0; i < c.urls.size(); ++i) {
      expected += "    \"" + c.urls[i] + "\"";
      // JSON allows no comma after the last element: with two addresses the first line ends in a
      // comma and the second does not.
      expected += i + 1 < c.urls.size() ? ",\n" : "\n";
    }
    expected += "  ]\n}\n";
    EXPECT_EQ(r.out, expected) << testing::PrintToString(c.flags);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // The first run created the configuration with its defaults.
  EXPECT_TRUE(home_.Exists(kConfigPath));
}

TEST_F(RepowatchTest, RssTakesBaseURLAndRepositoryAsTheyAre) {
  // Lends its address to base_url and should receive nothing; its request log is checked at the
  // end of the test.
  LocalServer server;
  struct Case {
    std::string base_url;
    std::string repository;
    std::string flag;
    std::string repository_json;
    std::string url_json;
  } cases[] = {
      {"\"\"", "cli/cli", "--rsshub", "cli/cli", "/github/release/cli/cli"},
      {server.url() + "/", "Owner/Repo", "--rsshub", "Owner/Repo",
       server.url() + "//github/release/Owner/Repo"},
      {server.url(), "no-slash", "--rsshub", "no-slash",
       server.url() + "/github/release/no-slash"},
      {server.url(), "a/b/c&<d>", "--rsshub", "a/b/c\\u0026\\u003cd\\u003e",
       server.url() + "/github/release/a/b/c\\u0026\\u003cd\\u003e"},
      // GitHub's addresses leave base_url out.
      {server.url() + "/", "Owner/Repo", "--releases", "Owner/Repo",
       "https://github.com/Owner/Repo/releases.atom"},
      {"\"\"", "no-slash", "--releases", "no-slash",
       "https://github.com/no-slash/releases.atom"},
      {server.url(), "a/b/c&<d>", "--releases", "a/b/c\\u0026\\u003cd\\u003e",
       "https://github.com/a/b/c\\u0026\\u003cd\\u003e/releases.atom"},
  };
  for (const Case& c : cases) {
    // Written anew for each row, so no row runs with the base_url of the one before.
    writeConfig(c.base_url);
    RunResult r = repowatch({"rss", c.repository, c.flag});
    EXPECT_EQ(r.out,
              "{\n"
              "  \"repository\": \"" +
                  c.repository_json +
                  "\",\n"
                  "  \"rss_urls\": [\n"
                  "    \"" +
                  c.url_json +
                  "\"\n"
                  "  ]\n"
                  "}\n")
        << c.base_url << " " << c.repository << " " << c.flag;
    EXPECT_EQ(r.status, 0);
  }
  // The addresses are only printed, never fetched.
  EXPECT_THAT(server.requests(), testing::IsEmpty());
}

TEST_F(RepowatchTest, SubscribeCreatesTheListAndAddsTheReleasesFeed) {
  RunResult r = repowatch({"subscribe", "cli/cli"});
  EXPECT_EQ(r.out, "\u2713 Subscribed to cli/cli releases\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The whole file is compared, which pins the order of the keys, the sync block written for a new
  // list, and the empty category written as "" rather than left out.
  EXPECT_EQ(home_.Read(kFeedsPath),
            "sync:\n"
            "    enabled: false\n"
            "    interval: \"\"\n"
            "    jitter: 0\n"
            "    on_startup: false\n"
            "    concurrency: 0\n"
            "feeds:\n"
            "    - name: cli/cli (releases)\n"
            "      url: https://github.com/cli/cli/releases.atom\n"
            "      category: \"\"\n"
            "      tags:\n"
            "        - github\n"
            "        - releases\n");
  EXPECT_TRUE(home_.Exists(kConfigPath));
  // The content folder is made by subscribing, before any article has been synced.
  EXPECT_TRUE(home_.Exists(".local/share/tidewell/content"));
}

TEST_F(RepowatchTest, SubscribeTwiceFailsAndTheOtherKindIsASecondFeed) {
  writeConfig("http://127.0.0.1:1200");
  home_.Write(kFeedsPath,
              "sync:\n"
              "    enabled: true\n"
              "    interval: 30m\n"
              "    jitter: 10\n"
              "    on_startup: true\n"
              "    concurrency: 5\n"
              "feeds:\n"
              "    - name: Blog\n"
              "      url: https://example.com/feed.xml\n"
              "      category: tech\n");
  // An assertion that stops the test, because the duplicate check and both file comparisons below
  // mean nothing without this first subscription.
  ASSERT_EQ(repowatch({"subscribe", "cli/cli", "--rsshub"}).status, 0);
  const std::string after_first = home_.Read(kFeedsPath);

  // A different category does not make it a different feed: the same repository and kind still
  // count as a duplicate.
  RunResult again =
      repowatch({"subscribe", "cli/cli", "--rsshub", "--category", "other"});
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, failure("feed already exists: cli/cli (releases)",
                               kSubscribeUsage));
  EXPECT_EQ(again.status, 1);
  // The refused call must leave the list byte for byte as it was, so the category "other" appears
  // nowhere.
  EXPECT_EQ(home_.Read(kFeedsPath), after_first);

  RunResult commits = repowatch(
      {"subscribe", "cli/cli", "--commits", "--rsshub", "--category", "dev"});
  EXPECT_EQ(commits.out, "\u2713 Subscribed to cli/cli commits\n");
  EXPECT_EQ(commits.status, 0);
  // New feeds are appended in the order they were subscribed. The sync settings and the Blog entry
  // come through the rewrites unchanged, and Blog, which has no tags, gains no tags key.
  EXPECT_EQ(home_.Read(kFeedsPath),
            "sync:\n"
            "    enabled: true\n"
            "    interval: 30m\n"
            "    jitter: 10\n"
            "    on_startup: true\n"
            "    concurrency: 5\n"
            "feeds:\n"
            "    - name: Blog\n"
            "      url: https://example.com/feed.xml\n"
            "      category: tech\n"
            "    - name: cli/cli (releases)\n"
            "      url: http://127.0.0.1:1200/github/release/cli/cli\n"
            "      category: \"\"\n"
            "      tags:\n"
            "        - github\n"
            "        - releases\n"
            "    - name: cli/cli (commits)\n"
            "      url: http://127.0.0.1:1200/github/commits/cli/cli\n"
            "      category: dev\n"
            "      tags:\n"
            "        - github\n"
            "        - commits\n");
}

// Only an owner/repo name becomes a feed address: nothing climbs out of the
// repository's path or adds a query.
TEST_F(RepowatchTest, SubscribeRefusesWhatIsNoRepositoryName) {
  // The first name has a single slash like a real one but consists of dots, the second carries a
  // query and a fragment, and the third has one part too many.
  for (const std::string bad : {"../..", "owner/repo?x=1#f", "a/b/c"}) {
    SCOPED_TRACE(bad);
    RunResult r = repowatch({"subscribe", bad});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              failure("invalid repository \"" + bad + "\": expected owner/repo",
                      kSubscribeUsage));
    EXPECT_EQ(r.status, 1);
    // The name is checked before the list is saved, so a refusal does not even create an empty
    // feeds.yaml.
    EXPECT_FALSE(home_.Exists(kFeedsPath));
  }
}

TEST_F(RepowatchTest, WrongArgumentCountsFailBeforeAnythingIsTouched) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    const char* usage;
  } cases[] = {
      {{"search"}, "accepts 1 arg(s), received 0", kSearchUsage},
      {{"search", "a", "b"}, "accepts 1 arg(s), received 2", kSearchUsage},
      {{"rss"}, "accepts 1 arg(s), received 0", kRssUsage},
      {{"rss", "a/b", "c/d"}, "accepts 1 arg(s), received 2", kRssUsage},
      {{"subscribe"}, "accepts 1 arg(s), received 0", kSubscribeUsage},
      {{"subscribe", "a/b", "c/d", "e"},
       "accepts 1 arg(s), received 3",
       kSubscribeUsage},
  };
  for (const Case& c : cases) {
    RunResult r = repowatch(c.args);
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, failure(c.message, c.usage)) << c.args[0];
    EXPECT_EQ(r.status, 1) << c.args[0];
  }
  // Loading the configuration would create config.yaml, so the missing folders show that the
  // arguments are counted first.
  EXPECT_FALSE(home_.Exists(".config"));
  EXPECT_FALSE(home_.Exists(".local"));

  RunResult r = repowatch({"frob"});
  EXPECT_EQ(r.out, "");
  // An unknown command gets a hint in place of a usage text, so failure() does not fit and the
  // output is spelled out.
  EXPECT_EQ(r.err,
            "Error: unknown command \"frob\" for \"repowatch\"\n"
            "Run 'repowatch --help' for usage.\n"
            "Error: unknown command \"frob\" for \"repowatch\"\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(RepowatchTest, VersionIgnoresArgumentsAndTouchesNothing) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"version"},
        std::vector<std::string>{"version", "extra", "--", "args"}}) {
    RunResult r = repowatch(args);
    EXPECT_EQ(r.out, "repowatch 0.1.0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // Other commands create config.yaml when it is missing; version must work without loading it.
  EXPECT_FALSE(home_.Exists(".config"));
  EXPECT_FALSE(home_.Exists(".local"));
}

TEST_F(RepowatchTest, BrokenConfigurationFailsEveryCommandThatLoadsIt) {
  home_.Write(kConfigPath, "rsshub: [\n");
  const std::string message =
      "parse config: yaml: line 2: did not find expected node content";
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      {{"search", "cli"}, kSearchUsage},
      {{"rss", "cli/cli"}, kRssUsage},
      {{"subscribe", "cli/cli"}, kSubscribeUsage},
  };
  for (const Case& c : cases) {
    RunResult r = repowatch(c.args);
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, failure(message, c.usage)) << c.args[0];
    EXPECT_EQ(r.status, 1) << c.args[0];
  }
  // Subscribe stops at the configuration, before it gets as far as writing the feed list.
  EXPECT_FALSE(home_.Exists(kFeedsPath));
}

// GitHub cannot be reached from here. The proxy from the environment is a
// plain web server that answers the tunnel request with 400: that shows the
// failure path, that the proxy variables are obeyed, and that the token stays
// out of every message.
TEST_F(RepowatchTest, SearchReportsTheTransportFailureWithoutTheToken) {
  LocalServer proxy;
  RunResult r = repowatch(
      {"search", "machine learning", "--language", "c++", "--stars", "10"},
      {{"HTTPS_PROXY", proxy.url()}, {"GITHUB_TOKEN", "ghp_secret123"}});
  // The blank in the query becomes +, and c++ becomes c%2B%2B so that its plus signs are not read
  // as blanks. The + between the terms and the : and > of the qualifiers stay as they are. The 400
  // at the end is the local server's answer to the tunnel request.
  const std::string message =
      "get \"https://api.github.com/search/repositories?q=machine+learning"
      "+language:c%2B%2B+stars:>10&sort=stars&order=desc\": "
      "CONNECT tunnel failed, response 400";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, failure(message, kSearchUsage));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(home_.Exists(kConfigPath));
  // The exact match on standard error already rules the token out there; this covers the
  // configuration file that the run created.
  EXPECT_EQ(home_.Read(kConfigPath).find("ghp_secret123"), std::string::npos);
}

// The road of an article: repowatch subscribes a repository's releases, then
// gazette syncs them from a local server standing in for the RSSHub
// instance and lists them.
TEST_F(RepowatchTest, SubscribedReleasesAreSyncedAndListedByGazette) {
  LocalServer rsshub;
  // The newer release comes first in the feed, so the listing below can show that its numbers do
  // not follow feed order.
  rsshub.Serve(
      "/github/release/acme/widget",
      testsupport::Response{.status = 200,
                            .body = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0">
  <channel>
    <title>acme/widget releases</title>
    <link>https://github.com/acme/widget/releases</link>
    <item>
      <title>v1.1.0</title>
      <link>https://github.com/acme/widget/releases/tag/v1.1.0</link>
      <description>Faster &lt;b&gt;widgets&lt;/b&gt;</description>
      <pubDate>Tue, 02 Apr 2024 09:30:00 +0000</pubDate>
    </item>
    <item>
      <title>v1.0.0</title>
      <link>https://github.com/acme/widget/releases/tag/v1.0.0</link>
      <description>First release</description>
      <pubDate>Fri, 01 Mar 2024 12:00:00 +0000</pubDate>
    </item>
  </channel>
</rss>
)",
                            .content_type = "application/rss+xml",
                            .headers = {}});
  // Must come before subscribe, which builds the feed address from base_url and stores it in
  // feeds.yaml, where gazette finds it.
  writeConfig(rsshub.url());

  RunResult sub = repowatch({"subscribe", "acme/widget", "--rsshub"});
  ASSERT_EQ(sub.out, "\u2713 Subscribed to acme/widget releases\n");
  ASSERT_EQ(sub.status, 0);

  RunResult sync = run("gazette", {"sync"});
  EXPECT_EQ(sync.out,
            "Syncing acme/widget (releases)... 2 new articles\n"
            "\n"
            "Total: 2 new articles\n");
  EXPECT_EQ(sync.err, "");
  EXPECT_EQ(sync.status, 0);
  std::vector<testsupport::Request> requests = rsshub.requests();
  // One request in all means that subscribe fetched nothing and sync fetched the feed once. It is
  // an assertion that stops the test because requests[0] is read next.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/github/release/acme/widget");
  EXPECT_EQ(requests[0].headers["user-agent"], "Tidewell/1.0");

  RunResult articles = run("gazette", {"articles"});
  // v1.0.0 of 1 March is number 1 although the server sent it second. The dates are the pubDate
  // values of the feed, cut to the day.
  EXPECT_EQ(articles.out,
            "[1] v1.0.0\n"
            "    acme/widget (releases) | 2024-03-01\n"
            "\n"
            "[2] v1.1.0\n"
            "    acme/widget (releases) | 2024-04-02\n"
            "\n");
  EXPECT_EQ(articles.err, "");
  EXPECT_EQ(articles.status, 0);
}

}  // namespace
