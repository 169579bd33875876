// scout routes and match end to end: the built program against local servers
// standing in for an RSSHub instance and for web pages; then the road from a
// matched page to its articles in gazette.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

const char kRoutesUsage[] =
    "Usage:\n"
    "  scout routes <namespace> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for routes\n";

const char kMatchUsage[] =
    "Usage:\n"
    "  scout match <page-address> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help      help for match\n"
    "      --refresh   Ask the instance for its radar rules even when kept "
    "ones are fresh\n";

std::string failure(const std::string& message, const std::string& usage) {
  return "Error: " + message + "\n" + usage + "\n" + "Error: " + message + "\n";
}

Response typed(std::string body, std::string type, int status = 200) {
  return Response{.status = status,
                  .body = std::move(body),
                  .content_type = std::move(type),
                  .headers = {}};
}

std::vector<std::string> targetsOf(const LocalServer& server) {
  std::vector<std::string> targets;
  for (const auto& r : server.requests()) targets.push_back(r.target);
  return targets;
}

// The instance's rules: pages of the local "site" at /blog/<section> have a
// route /local/blog/<section>; the host is matched without its port.
constexpr char kRules[] = R"({
  "127.0.0.1": {
    "_name": "Local",
    ".": [
      {"title": "Blog section", "docs": "https://docs.example/local",
       "source": ["/blog/:section", "/blog/:section/:post"],
       "target": "/local/blog/:section"},
      {"title": "No source", "target": "/local/all"},
      {"title": "Needs a post", "source": ["/blog/:section"],
       "target": "/local/post/:post"},
      {"title": "Elsewhere", "source": ["/blog/:section"],
       "target": "https://elsewhere.example/:section"},
      {"title": "Climbs", "source": ["/blog/:section"],
       "target": "/local/../admin/:section"}
    ]
  }
})";

constexpr char kBlogPage[] = R"html(<!DOCTYPE html>
<html><head><title>News</title>
<link rel="alternate" type="application/atom+xml" title="News (Atom)" href="../feeds/news.atom">
<link rel="stylesheet" href="/style.css">
</head><body><h1>News</h1></body></html>
)html";

constexpr char kAtom[] = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>News</title>
  <id>urn:local:news</id>
  <updated>2024-05-02T10:00:00Z</updated>
  <entry>
    <title>Second story</title>
    <id>urn:local:news:2</id>
    <link href="http://127.0.0.1/blog/news/2"/>
    <updated>2024-05-02T10:00:00Z</updated>
    <summary>Two</summary>
  </entry>
  <entry>
    <title>First story</title>
    <id>urn:local:news:1</id>
    <link href="http://127.0.0.1/blog/news/1"/>
    <updated>2024-05-01T09:00:00Z</updated>
    <summary>One</summary>
  </entry>
</feed>
)";

class ScoutDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Serve("/api/radar/rules", typed(kRules, "application/json"));
    server_.Serve("/blog/news", typed(kBlogPage, "text/html; charset=utf-8"));
    server_.Serve("/feeds/news.atom", typed(kAtom, "application/atom+xml"));
    // The trailing "/" of the configured address is not doubled.
    writeConfig(server_.url() + "/");
  }

  void writeConfig(const std::string& base_url) {
    home_.Write(".config/tidewell/config.yaml",
                "rsshub:\n    base_url: " + base_url + "\n");
  }

  RunResult run(const std::string& program,
                const std::vector<std::string>& args) {
    RunOptions options;
    options.home = home_.path();
    return RunProgram(program, args, options);
  }

  // The list that match prints for the news page of `server_`.
  std::string newsMatches() const {
    return "[\n"
           "  {\n"
           "    \"url\": \"" +
           server_.url("/local/blog/news") +
           "\",\n"
           "    \"title\": \"Blog section\",\n"
           "    \"source\": \"radar\"\n"
           "  },\n"
           "  {\n"
           "    \"url\": \"" +
           server_.url("/feeds/news.atom") +
           "\",\n"
           "    \"title\": \"News (Atom)\",\n"
           "    \"source\": \"page\"\n"
           "  }\n"
           "]\n";
  }

  TempDir home_;
  LocalServer server_;
};

TEST_F(ScoutDiscoveryTest, RoutesPrintsTheNamespaceFromTheInstance) {
  server_.Serve("/api/namespace/local", typed(R"({
    "name": "Local", "url": "127.0.0.1", "categories": ["blog"],
    "routes": {
      "/blog/:section/:limit?": {
        "path": "/blog/:section/:limit?", "name": "Blog section",
        "example": "/local/blog/news",
        "parameters": {"section": "Section name",
                       "limit": {"description": "Entries", "default": "20"}},
        "categories": ["blog"],
        "features": {"requireConfig": false, "requirePuppeteer": false,
                     "antiCrawler": true}
      }
    }
  })",
                                              "application/json"));
  RunResult r = run("scout", {"routes", "local"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "[\n"
            "  {\n"
            "    \"path\": \"/local/blog/:section/:limit?\",\n"
            "    \"name\": \"Blog section\",\n"
            "    \"example\": \"/local/blog/news\",\n"
            "    \"url\": \"" +
                server_.url("/local/blog/news") +
                "\",\n"
                "    \"parameters\": {\n"
                "      \"section\": {\n"
                "        \"description\": \"Section name\"\n"
                "      },\n"
                "      \"limit\": {\n"
                "        \"description\": \"Entries\",\n"
                "        \"default\": \"20\"\n"
                "      }\n"
                "    },\n"
                "    \"categories\": [\n"
                "      \"blog\"\n"
                "    ],\n"
                "    \"require_config\": false,\n"
                "    \"require_browser\": false,\n"
                "    \"anti_crawler\": true\n"
                "  }\n"
                "]\n");
  EXPECT_THAT(targetsOf(server_),
              ::testing::ElementsAre("/api/namespace/local"));
}

TEST_F(ScoutDiscoveryTest, RoutesErrorsNameTheInstance) {
  server_.Serve("/api/namespace/gone", typed("null", "application/json"));
  server_.Serve("/api/namespace/empty", typed("", "application/json"));
  server_.Serve("/api/namespace/busy", typed("slow down", "text/plain", 429));
  server_.Serve("/api/namespace/cut",
                typed(R"({"routes": {"/a": )", "application/json"));
  const std::string on = " on " + server_.url() + ": ";
  struct Case {
    std::string name_space;
    std::string message;
  } cases[] = {
      {"gone", "namespace \"gone\" not found on " + server_.url()},
      {"nope", "namespace \"nope\" not found on " + server_.url()},
      {"empty", "namespace \"empty\" not found on " + server_.url()},
      {"busy", "namespace \"busy\"" + on +
                   "rate limited, try again later (429 Too Many Requests)"},
      {"cut", "namespace \"cut\"" + on +
                  "bad answer: parse error at line 1, column 19: syntax error "
                  "while parsing value - unexpected end of input; expected "
                  "'[', '{', or a literal"},
  };
  for (const Case& c : cases) {
    RunResult r = run("scout", {"routes", c.name_space});
    EXPECT_EQ(r.out, "") << c.name_space;
    EXPECT_EQ(r.err, failure(c.message, kRoutesUsage)) << c.name_space;
    EXPECT_EQ(r.status, 1) << c.name_space;
  }

  testsupport::RefusedPort refused;
  const std::string dead = "http://127.0.0.1:" + std::to_string(refused.port());
  writeConfig(dead);
  RunResult r = run("scout", {"routes", "github"});
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::StartsWith(
                         "Error: namespace \"github\" on " + dead + ": get \"" +
                         dead + "/api/namespace/github\": Failed to connect"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(ScoutDiscoveryTest, MatchListsRadarThenPageFeedsAndKeepsTheRules) {
  const std::string page = server_.url("/blog/news");
  RunResult first = run("scout", {"match", page});
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, newsMatches());
  EXPECT_TRUE(home_.Exists(".local/share/tidewell/radar-rules.cache"));

  // The rules are kept: the second run asks for the page alone, unless
  // told to refresh.
  RunResult second = run("scout", {"match", page + "?ref=home#top"});
  EXPECT_EQ(second.out, newsMatches());
  RunResult refreshed = run("scout", {"match", "--refresh", page});
  EXPECT_EQ(refreshed.out, newsMatches());
  EXPECT_THAT(targetsOf(server_),
              ::testing::ElementsAre("/api/radar/rules", "/blog/news",
                                     "/blog/news?ref=home", "/api/radar/rules",
                                     "/blog/news"));
}

TEST_F(ScoutDiscoveryTest, MatchWithoutFeedsAndWithPagesThatFail) {
  server_.Serve("/about", typed("<html><head></head></html>", "text/html"));
  server_.Serve("/blog/image", typed("\x89PNG\r\n", "image/png"));
  server_.Serve("/blog/huge", typed(std::string(6 << 20, ' ') + R"(
<link rel="alternate" type="application/rss+xml" href="/late.xml">)",
                                    "text/html"));
  // Neither radar nor page: an empty list, success.
  RunResult none = run("scout", {"match", server_.url("/about")});
  EXPECT_EQ(none.out, "[]\n");
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(none.status, 0);

  // Not HTML, or past what is read of a page: the radar's feeds alone.
  for (const char* path : {"/blog/image", "/blog/huge"}) {
    RunResult r = run("scout", {"match", server_.url(path)});
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_EQ(r.out,
              "[\n"
              "  {\n"
              "    \"url\": \"" +
                  server_.url(std::string("/local/blog/") + (path + 6)) +
                  "\",\n"
                  "    \"title\": \"Blog section\",\n"
                  "    \"source\": \"radar\"\n"
                  "  }\n"
                  "]\n")
        << path;
  }

  // A page that cannot be fetched: its error after the radar's feeds.
  RunResult missing = run("scout", {"match", server_.url("/blog/missing")});
  EXPECT_EQ(missing.out,
            "[\n"
            "  {\n"
            "    \"url\": \"" +
                server_.url("/local/blog/missing") +
                "\",\n"
                "    \"title\": \"Blog section\",\n"
                "    \"source\": \"radar\"\n"
                "  }\n"
                "]\n");
  EXPECT_EQ(missing.err, failure("read page: " + server_.url("/blog/missing") +
                                     " answered 404 Not Found",
                                 kMatchUsage));
  EXPECT_EQ(missing.status, 1);

  RunResult bad = run("scout", {"match", "example.com/page"});
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, failure("invalid page address \"example.com/page\": want "
                             "an http or https address",
                             kMatchUsage));
  EXPECT_EQ(bad.status, 1);
}

TEST_F(ScoutDiscoveryTest, MatchResolvesLinksWhereARedirectLanded) {
  LocalServer other;
  other.Serve("/moved/news", typed(kBlogPage, "text/html"));
  server_.Serve("/old",
                Response{.status = 301,
                         .body = "",
                         .content_type = "text/html",
                         .headers = {{"Location", other.url("/moved/news")}}});
  RunResult r = run("scout", {"match", server_.url("/old")});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "[\n"
            "  {\n"
            "    \"url\": \"" +
                other.url("/feeds/news.atom") +
                "\",\n"
                "    \"title\": \"News (Atom)\",\n"
                "    \"source\": \"page\"\n"
                "  }\n"
                "]\n");
}

TEST_F(ScoutDiscoveryTest, MatchReportsRulesThatCannotBeHadAfterThePage) {
  server_.Serve("/api/radar/rules", typed("[1, 2]", "application/json"));
  RunResult r = run("scout", {"match", server_.url("/blog/news")});
  EXPECT_EQ(r.out,
            "[\n"
            "  {\n"
            "    \"url\": \"" +
                server_.url("/feeds/news.atom") +
                "\",\n"
                "    \"title\": \"News (Atom)\",\n"
                "    \"source\": \"page\"\n"
                "  }\n"
                "]\n");
  EXPECT_EQ(r.err, failure("radar rules of " + server_.url() +
                               ": bad answer: radar rules are array, not an "
                               "object",
                           kMatchUsage));
  EXPECT_EQ(r.status, 1);
  // A bad answer is not kept.
  EXPECT_FALSE(home_.Exists(".local/share/tidewell/radar-rules.cache"));
}

// Kept rules that are not whole, or not a file, are asked for again.
TEST_F(ScoutDiscoveryTest, MatchFetchesDamagedRulesAgain) {
  const std::string page = server_.url("/blog/news");
  const std::string cache = ".local/share/tidewell/radar-rules.cache";
  ASSERT_EQ(run("scout", {"match", page}).out, newsMatches());
  const std::string whole = home_.Read(cache);
  struct Case {
    std::string name;
    std::string content;  // "" for a folder in its place
  } cases[] = {
      {"cut short", whole.substr(0, whole.size() - 10)},
      {"garbled", whole.substr(0, whole.size() - 3) + "]]\n"},
      {"a folder", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home_.Join(cache));
    if (c.content.empty()) {
      std::filesystem::create_directories(home_.Join(cache));
    } else {
      home_.Write(cache, c.content);
    }
    const std::size_t asked = server_.requests().size();
    RunResult r = run("scout", {"match", page});
    EXPECT_EQ(r.out, newsMatches());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> targets = targetsOf(server_);
    targets.erase(targets.begin(), targets.begin() + asked);
    EXPECT_THAT(targets,
                ::testing::ElementsAre("/api/radar/rules", "/blog/news"));
    // A file is written whole again (with its new time); a folder in the
    // way stays.
    if (!c.content.empty()) {
      const std::string again = home_.Read(cache);
      EXPECT_EQ(again.substr(again.find("\nhttp")),
                whole.substr(whole.find("\nhttp")));
    }
  }
}

TEST_F(ScoutDiscoveryTest, MatchSaysWhichPartsFailed) {
  server_.Serve("/api/radar/rules", typed("[1, 2]", "application/json"));
  RunResult r = run("scout", {"match", server_.url("/blog/missing")});
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.err, "Error: radar rules of " + server_.url() +
                       ": bad answer: radar rules are array, not an object\n" +
                       failure("read page: " + server_.url("/blog/missing") +
                                   " answered 404 Not Found",
                               kMatchUsage));
  EXPECT_EQ(r.status, 1);
}

// The whole road: find a page's feed, subscribe, sync, read the list.
TEST_F(ScoutDiscoveryTest, MatchedFeedIsAddedSyncedAndListed) {
  RunResult match = run("scout", {"match", server_.url("/blog/news")});
  ASSERT_EQ(match.status, 0);
  ASSERT_EQ(match.out, newsMatches());

  RunResult add =
      run("gazette", {"add", "News", server_.url("/feeds/news.atom")});
  EXPECT_EQ(add.out, "Added feed: News\n");
  EXPECT_EQ(add.status, 0);

  RunResult sync = run("gazette", {"sync"});
  EXPECT_EQ(sync.out,
            "Syncing News... 2 new articles\n"
            "\n"
            "Total: 2 new articles\n");
  EXPECT_EQ(sync.err, "");
  EXPECT_EQ(sync.status, 0);

  RunResult articles = run("gazette", {"articles"});
  EXPECT_EQ(articles.out,
            "[1] First story\n"
            "    News | 2024-05-01\n"
            "\n"
            "[2] Second story\n"
            "    News | 2024-05-02\n"
            "\n");
  EXPECT_EQ(articles.status, 0);
}

}  // namespace
