#include "rsshub/instance.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/file.h"
#include "rsshub/radar.h"
#include "support/support.h"

namespace rsshub {
namespace {

using testsupport::LocalServer;
using testsupport::Response;

Response jsonResponse(std::string body, int status = 200) {
  return Response{.status = status,
                  .body = std::move(body),
                  .content_type = "application/json",
                  .headers = {}};
}

// A namespace answer in the instance's shape, routes out of path order.
constexpr char kGitHub[] = R"({
  "name": "GitHub", "url": "github.com", "description": "", "lang": "en",
  "categories": ["programming"],
  "routes": {
    "/repos/:user/:type?": {
      "path": "/repos/:user/:type?", "name": "User Repo", "example": "/github/repos/DIYgod",
      "parameters": {"user": "GitHub username",
                     "type": {"description": "Repo type", "default": "all",
                              "options": [{"value": "all", "label": "All"},
                                          {"value": "owner", "label": "Owner"},
                                          {"label": "no value"}, 7]}},
      "categories": ["programming", 5],
      "features": {"requireConfig": false, "requirePuppeteer": false,
                   "antiCrawler": false, "supportBT": false},
      "radar": [{"source": ["github.com/:user"], "target": "/repos/:user"}],
      "maintainers": ["DIYgod"]
    },
    "/issue/:user/:repo/:state?/:labels?": {
      "path": "/issue/:user/:repo/:state?/:labels?", "name": "Repo Issues",
      "example": "/github/issue/vuejs/core/all/wontfix",
      "parameters": {"user": "GitHub username", "repo": "GitHub repo name",
                     "state": {"description": "the state of the issues",
                               "default": "open", "options": [{"value": "open", "label": "Open"}]},
                     "labels": {"description": "labels", "default": null},
                     "count": {"description": "how many", "default": 30}},
      "features": {"requireConfig": [{"name": "GITHUB_ACCESS_TOKEN", "description": "token"}],
                   "requirePuppeteer": true, "antiCrawler": true}
    },
    "/odd": {"name": 5, "example": ["x"], "parameters": "none", "categories": "x",
             "features": {"requireConfig": "yes"}},
    "/skipped": "not a route",
    "/remote": {"name": "Remote", "example": "https://elsewhere.example/feed"}
  }
})";

TEST(ParseNamespaceTest, RoutesInPathOrderWithTheirDetails) {
  auto routes = parseNamespace(kGitHub, "github", "https://rsshub.app");
  ASSERT_THAT(routes, IsOk());
  ASSERT_EQ(routes->size(), 4u);
  EXPECT_EQ(output::ToJson(*routes).Indented(),
            R"([
  {
    "path": "/github/issue/:user/:repo/:state?/:labels?",
    "name": "Repo Issues",
    "example": "/github/issue/vuejs/core/all/wontfix",
    "url": "https://rsshub.app/github/issue/vuejs/core/all/wontfix",
    "parameters": {
      "user": {
        "description": "GitHub username"
      },
      "repo": {
        "description": "GitHub repo name"
      },
      "state": {
        "description": "the state of the issues",
        "default": "open",
        "options": [
          {
            "value": "open",
            "label": "Open"
          }
        ]
      },
      "labels": {
        "description": "labels"
      },
      "count": {
        "description": "how many",
        "default": "30"
      }
    },
    "categories": [],
    "require_config": true,
    "require_browser": true,
    "anti_crawler": true
  },
  {
    "path": "/github/odd",
    "name": "",
    "example": "",
    "url": "",
    "parameters": {},
    "categories": [],
    "require_config": false,
    "require_browser": false,
    "anti_crawler": false
  },
  {
    "path": "/github/remote",
    "name": "Remote",
    "example": "https://elsewhere.example/feed",
    "url": "https://elsewhere.example/feed",
    "parameters": {},
    "categories": [],
    "require_config": false,
    "require_browser": false,
    "anti_crawler": false
  },
  {
    "path": "/github/repos/:user/:type?",
    "name": "User Repo",
    "example": "/github/repos/DIYgod",
    "url": "https://rsshub.app/github/repos/DIYgod",
    "parameters": {
      "user": {
        "description": "GitHub username"
      },
      "type": {
        "description": "Repo type",
        "default": "all",
        "options": [
          {
            "value": "all",
            "label": "All"
          },
          {
            "value": "owner",
            "label": "Owner"
          }
        ]
      }
    },
    "categories": [
      "programming"
    ],
    "require_config": false,
    "require_browser": false,
    "anti_crawler": false
  }
]
)");
}

TEST(ParseNamespaceTest, NullEmptyAndBadAnswers) {
  struct Case {
    std::string body;
    std::string error;  // "" for an empty list
  } cases[] = {
      {"null", "not found"},
      {"", "not found"},
      {" \r\n", "not found"},
      {"{}", "not found"},
      {R"({"routes": null})", ""},
      {R"({"routes": {}})", ""},
      {R"({"routes": []})",
       "bad answer: member \"routes\" is array, not an object"},
      {"[]", "bad answer: namespace is array, not an object"},
      {"<!DOCTYPE html><html>",
       "bad answer: parse error at line 1, column 1: syntax error while "
       "parsing value - invalid literal; last read: '<'"},
      {R"({"routes": {"/a": {})",
       "bad answer: parse error at line 1, column 21: syntax error while "
       "parsing object - unexpected end of input; expected '}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto routes = parseNamespace(c.body, "x", "https://rsshub.app");
    if (c.error.empty()) {
      ASSERT_THAT(routes, IsOk());
      EXPECT_THAT(*routes, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(routes, HasError(c.error));
    }
  }
}

// Examples are written for people; their addresses for feed readers.
TEST(ParseNamespaceTest, ExampleAddressesArePercentEncoded) {
  auto routes = parseNamespace(
      R"({"routes": {
        "/keyword/:word": {"example": "/x/keyword/RSS Hub/caf\u00e9?q=a b"},
        "/done/:word": {"example": "/x/done/a%20b/caf%C3%A9"},
        "/remote": {"example": "https://elsewhere.example/\u00e9 x"}}})",
      "x", "https://rsshub.app");
  ASSERT_THAT(routes, IsOk());
  std::vector<std::string> urls;
  for (const InstanceRoute& route : *routes) urls.push_back(route.url);
  EXPECT_THAT(urls,
              ::testing::ElementsAre(
                  "https://rsshub.app/x/done/a%20b/caf%C3%A9",
                  "https://rsshub.app/x/keyword/RSS%20Hub/caf%C3%A9?q=a%20b",
                  "https://elsewhere.example/%C3%A9%20x"));
  EXPECT_EQ((*routes)[1].example, "/x/keyword/RSS Hub/caf\u00e9?q=a b");
}

TEST(InstanceTest, AsksTheNamespaceAndNamesTheInstanceInErrors) {
  LocalServer server;
  server.Serve("/api/namespace/github", jsonResponse(kGitHub));
  server.Serve("/api/namespace/gov/sh",
               jsonResponse(R"({"routes": {"/news": {"name": "News"}}})"));
  server.Serve("/api/namespace/nothing", jsonResponse("null"));
  server.Serve("/api/namespace/empty", jsonResponse(""));
  server.Serve("/api/namespace/bare", jsonResponse("{}"));
  server.Serve("/api/namespace/limited", jsonResponse("{}", 429));
  server.Serve("/api/namespace/refused", jsonResponse("{}", 403));
  server.Serve("/api/namespace/broken", jsonResponse("{}", 500));
  server.Serve("/api/namespace/html", Response{.status = 200,
                                               .body = "<html></html>",
                                               .content_type = "text/html",
                                               .headers = {}});
  const http::Client http;
  // The configured address may end in "/".
  const Instance instance(server.url() + "/", http);
  EXPECT_EQ(instance.base(), server.url());

  auto github = instance.NamespaceRoutes("github");
  ASSERT_THAT(github, IsOk());
  EXPECT_EQ(github->size(), 4u);
  auto nested = instance.NamespaceRoutes("/gov/sh/");
  ASSERT_THAT(nested, IsOk());
  ASSERT_EQ(nested->size(), 1u);
  EXPECT_EQ((*nested)[0].path, "/gov/sh/news");
  EXPECT_EQ((*nested)[0].url, "");

  const std::string on = " on " + server.url() + ": ";
  struct Case {
    std::string name_space;
    std::string error;
  } cases[] = {
      {"nothing", "namespace \"nothing\" not found on " + server.url()},
      {"empty", "namespace \"empty\" not found on " + server.url()},
      {"bare", "namespace \"bare\" not found on " + server.url()},
      {"unknown", "namespace \"unknown\" not found on " + server.url()},
      {"limited", "namespace \"limited\"" + on +
                      "rate limited, try again later (429 Too Many Requests)"},
      {"refused", "namespace \"refused\"" + on +
                      "the instance refused the request (403 Forbidden)"},
      {"broken", "namespace \"broken\"" + on +
                     "the instance answered 500 Internal Server Error"},
      {"html", "namespace \"html\"" + on +
                   "bad answer: parse error at line 1, column 1: syntax error "
                   "while parsing value - invalid literal; last read: '<'"},
      {"", "namespace \"\"" + on + "empty namespace"},
      {"//", "namespace \"//\"" + on + "empty namespace"},
      {"gov/../admin", "namespace \"gov/../admin\"" + on +
                           "invalid namespace \"gov/../admin\""},
      {"a//b", "namespace \"a//b\"" + on + "invalid namespace \"a//b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_space);
    EXPECT_THAT(instance.NamespaceRoutes(c.name_space), HasError(c.error));
  }
  // Odd characters reach the instance as one escaped path segment.
  (void)instance.NamespaceRoutes("a b?c#d");
  EXPECT_EQ(server.requests().back().target, "/api/namespace/a%20b%3Fc%23d");
}

TEST(InstanceTest, UnreachableOrUnconfigured) {
  testsupport::RefusedPort refused;
  const http::Client http;
  const std::string base = "http://127.0.0.1:" + std::to_string(refused.port());
  auto routes = Instance(base, http).NamespaceRoutes("github");
  ASSERT_FALSE(routes);
  EXPECT_THAT(
      routes.error().message(),
      ::testing::StartsWith("namespace \"github\" on " + base + ": get \"" +
                            base + "/api/namespace/github\": "));
  EXPECT_THAT(Instance("/", http).RadarRules(),
              HasError("rsshub base_url in config.yaml is empty"));
  EXPECT_THAT(Instance("", http).NamespaceRoutes("github"),
              HasError("rsshub base_url in config.yaml is empty"));
}

TEST(RadarCacheTest, KeptForOneInstanceAndAWhile) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("data/radar-rules.cache");
  const base::Time saved = base::Time::FromUnix(1'700'000'000);
  const std::chrono::seconds day(86400);
  auto rules = RadarIndex::Parse(R"({"a.com": {".": []}, "b.com": {}})");
  ASSERT_THAT(rules, IsOk());
  EXPECT_EQ(ReadRadarCache(path, "https://rsshub.app", saved, day),
            std::nullopt);
  ASSERT_THAT(WriteRadarCache(path, "https://rsshub.app", saved, *rules),
              IsOk());
  struct Case {
    std::string instance;
    int64_t later;
    bool kept;
  } cases[] = {
      {"https://rsshub.app", 0, true},      {"https://rsshub.app", 86399, true},
      {"https://rsshub.app", 86400, false}, {"https://rsshub.app", -1, false},
      {"https://other.example", 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance + " " + std::to_string(c.later));
    auto kept = ReadRadarCache(
        path, c.instance, base::Time::FromUnix(1'700'000'000 + c.later), day);
    ASSERT_EQ(kept.has_value(), c.kept);
    if (kept) {
      EXPECT_EQ(kept->Serialize(), rules->Serialize());
    }
  }
}

// A kept file that is not whole and unchanged is never taken for rules.
TEST(RadarCacheTest, DamagedFilesAreNotRules) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("radar-rules.cache");
  const base::Time saved = base::Time::FromUnix(1'700'000'000);
  const std::chrono::seconds day(86400);
  auto rules = RadarIndex::Parse(R"({"a.com": {".": []}, "b.com": {}})");
  ASSERT_THAT(rules, IsOk());
  ASSERT_THAT(WriteRadarCache(path, "x", saved, *rules), IsOk());
  const std::string whole = dir.Read("radar-rules.cache");
  EXPECT_THAT(whole, ::testing::StartsWith(
                         "tidewell radar rules 2\n1700000000\nx\n24 "));
  EXPECT_THAT(whole, ::testing::EndsWith("\na.com\t{\".\":[]}\nb.com\t{}\n"));
  std::string garbled = whole;
  garbled[garbled.size() - 4] = '[';
  std::string swapped = whole;
  std::swap(swapped[swapped.size() - 3], swapped[swapped.size() - 2]);
  const std::string empty = "tidewell radar rules 2\n1700000000\nx\n0 ";
  for (const std::string& damaged : {
           std::string(),
           whole.substr(0, whole.size() - 1),
           garbled,
           swapped,
           whole + "c.com\t{}\n",
           "tidewell radar rules 1" + whole.substr(whole.find('\n')),
           empty + "0\n",
           empty + "\n",
           std::string("tidewell radar rules 2\nsoon\nx\n0 cbf29ce484222325\n"),
       }) {
    SCOPED_TRACE(damaged);
    dir.Write("radar-rules.cache", damaged);
    EXPECT_EQ(ReadRadarCache(path, "x", saved, day), std::nullopt);
  }
  // Empty rules, whole (the checksum of nothing), are rules.
  dir.Write("radar-rules.cache", empty + "cbf29ce484222325\n");
  auto none = ReadRadarCache(path, "x", saved, day);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->size(), 0U);

  // Neither a folder nor a FIFO in its place is read (nor waited for).
  ASSERT_THAT(base::RemoveFile(path), IsOk());
  ASSERT_THAT(base::MakeDirs(path), IsOk());
  EXPECT_EQ(ReadRadarCache(path, "x", saved, day), std::nullopt);
#ifndef _WIN32
  const std::string fifo = dir.Join("fifo.cache");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(ReadRadarCache(fifo, "x", saved, day), std::nullopt);
#endif
}

}  // namespace
}  // namespace rsshub
