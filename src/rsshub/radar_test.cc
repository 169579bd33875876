#include "rsshub/radar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace rsshub {
namespace {

using ::testing::ElementsAre;

TEST(MatchPatternTest, NamesOptionalSegmentsAndRest) {
  struct Case {
    std::string pattern;
    std::string path;
    std::optional<Captures> want;
  } cases[] = {
      {"/:user/:repo/issues", "/vuejs/core/issues",
       Captures{{"user", "vuejs"}, {"repo", "core"}}},
      {"/:user/:repo/issues", "/vuejs/core/issues/",
       Captures{{"user", "vuejs"}, {"repo", "core"}}},
      {"/:user/:repo/issues/", "/vuejs/core/issues",
       Captures{{"user", "vuejs"}, {"repo", "core"}}},
      {"/:user/:repo/issues", "/vuejs/core/pulls", std::nullopt},
      {"/:user/:repo/issues", "/vuejs//issues", std::nullopt},
      {"/:user/:repo", "/vuejs/core/issues", std::nullopt},
      {"/:user/:repo?", "/vuejs", Captures{{"user", "vuejs"}, {"repo", ""}}},
      {"/:user/:repo?", "/vuejs/core",
       Captures{{"user", "vuejs"}, {"repo", "core"}}},
      {"/:user/:repo?/:tab?", "/vuejs/core",
       Captures{{"user", "vuejs"}, {"repo", "core"}, {"tab", ""}}},
      {"/blog/*path", "/blog/2024/05/post", Captures{{"path", "2024/05/post"}}},
      {"/blog/*path", "/blog", std::nullopt},
      {"/*", "/anything/at/all", Captures{}},
      {"/*", "/", Captures{}},
      {"/", "/", Captures{}},
      {"/", "/a", std::nullopt},
      // A name inside a segment takes the shortest run before what follows.
      {"/news/:id.html", "/news/2024.05.html", Captures{{"id", "2024.05"}}},
      {"/item-:id", "/item-42", Captures{{"id", "42"}}},
      {"/item-:id", "/item-", std::nullopt},
      // Unusual characters are literal; ":" without a name too.
      {"/a+b/(x)/[y]", "/a+b/(x)/[y]", Captures{}},
      {"/a:/:b", "/a:/c", Captures{{"b", "c"}}},
      {"/search?q=:q", "/search", std::nullopt},
      {"", "/", std::nullopt},
      {"/caf\xc3\xa9/:x", "/caf\xc3\xa9/1", Captures{{"x", "1"}}},
      // Paths compare as written, case included.
      {"/Docs/:page", "/docs/a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " ~ " + c.path);
    EXPECT_EQ(MatchPattern(c.pattern, c.path), c.want);
  }
}

TEST(MatchPatternTest, HostileSizesEndQuickly) {
  // Many names in one long segment: the memo keeps this polynomial.
  std::string pattern = "/";
  for (int i = 0; i < 15; ++i) pattern += ":p" + std::to_string(i);
  pattern += "!";
  EXPECT_EQ(MatchPattern(pattern, "/" + std::string(1000, 'a')), std::nullopt);
  // Past the limits nothing fits, not even what would.
  std::string many = "/";
  std::string fits = "/";
  for (int i = 0; i < 40; ++i) {
    many += ":p" + std::to_string(i) + "-";
    fits += "a-";
  }
  EXPECT_EQ(MatchPattern(many, fits), std::nullopt);
  EXPECT_EQ(MatchPattern("/*rest", "/" + std::string(5000, 'a')), std::nullopt);
  EXPECT_NE(MatchPattern("/*rest", "/" + std::string(1000, 'a')), std::nullopt);
}

TEST(FillTargetTest, FillsNamesAndDropsMissingOptionalSegments) {
  const Captures captures = {{"user", "vuejs"}, {"repo", "core"}, {"tab", ""}};
  struct Case {
    std::string target;
    std::optional<std::string> want;
  } cases[] = {
      {"/github/issue/:user/:repo", "/github/issue/vuejs/core"},
      {"/github/issue/:user/:repo/:state?", "/github/issue/vuejs/core"},
      {"/github/:user/:tab?/:repo", "/github/vuejs/core"},
      {"/github/:user/:missing", std::nullopt},
      {"/github/:tab", std::nullopt},
      {"https://github.com/:user/:repo/releases.atom",
       "https://github.com/vuejs/core/releases.atom"},
      {"/x/*", "/x/*"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(FillTarget(c.target, captures), c.want);
  }
}

// Rules in the instance's shape: by domain, then subdomain.
constexpr char kRules[] = R"({
  "github.com": {
    "_name": "GitHub",
    ".": [
      {"title": "Repo Issues", "docs": "https://docs.rsshub.app/routes/programming",
       "source": ["/:user/:repo/issues", "/:user/:repo/issues/:id", "/:user/:repo"],
       "target": "/github/issue/:user/:repo"},
      {"title": "User Repositories", "source": "/:user", "target": "/github/repos/:user"},
      {"title": "Releases", "source": ["/:user/:repo/releases"],
       "target": "https://github.com/:user/:repo/releases.atom"},
      {"title": "No source", "target": "/github/none"},
      {"title": "Function target", "source": ["/:user/:repo"]},
      {"title": "Empty target", "source": ["/:user/:repo"], "target": ""},
      {"title": "Odd members", "source": [7, null, {"a": 1}], "target": 5},
      {"title": "Unfillable", "source": ["/:user/:repo"], "target": "/github/:branch"},
      {"title": "Same address", "source": ["/:user/:repo"], "target": "/github/issue/:user/:repo"},
      {"title": "Relative", "source": ["/:user/:repo"], "target": "github/x"},
      "not a rule",
      {"source": ["/:user/:repo/wiki"], "target": "/github/wiki/:user/:repo"}
    ],
    "gist": [{"title": "Gists", "source": ["/:user"], "target": "/github/gist/:user"}]
  },
  "example.com": {"_name": "Example", "www": null, ".": {"not": "a list"}},
  "nulls.org": null
})";

TEST(MatchRadarTest, DomainSubdomainAndPath) {
  struct Case {
    std::string page;
    std::vector<RadarMatch> want;
  } cases[] = {
      {"https://github.com/vuejs/core/issues?q=is%3Aopen#top",
       {{"https://rsshub.app/github/issue/vuejs/core", "Repo Issues"}}},
      {"https://github.com/vuejs/core",
       {{"https://rsshub.app/github/issue/vuejs/core", "Repo Issues"}}},
      {"https://WWW.GitHub.com./vuejs/core/releases/",
       {{"https://github.com/vuejs/core/releases.atom", "Releases"}}},
      {"http://github.com/vuejs",
       {{"https://rsshub.app/github/repos/vuejs", "User Repositories"}}},
      {"https://gist.github.com/octocat",
       {{"https://rsshub.app/github/gist/octocat", "Gists"}}},
      {"https://github.com/vuejs/core/wiki",
       {{"https://rsshub.app/github/wiki/vuejs/core", "GitHub"}}},
      {"https://api.github.com/vuejs", {}},
      {"https://github.com/", {}},
      {"https://example.com/a", {}},
      {"https://www.example.com/a", {}},
      {"https://nulls.org/a", {}},
      {"https://unknown.test/a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // A trailing "/" on the instance address is not doubled.
    auto matches = MatchRadar(kRules, c.page, "https://rsshub.app/");
    ASSERT_THAT(matches, IsOk());
    EXPECT_EQ(*matches, c.want);
  }
}

TEST(MatchRadarTest, BadRulesAndAddresses) {
  struct Case {
    std::string rules;
    std::string page;
    std::string error;
  } cases[] = {
      {"[]", "https://github.com/a", "radar rules are array, not an object"},
      {"null", "https://github.com/a", "radar rules are null, not an object"},
      {R"({"github.com": )", "https://github.com/a",
       "parse error at line 1, column 16: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"{}", "github.com/a",
       "invalid page address \"github.com/a\": want an http or https address"},
      {"{}", "ftp://github.com/a",
       "invalid page address \"ftp://github.com/a\": want an http or https "
       "address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules + " " + c.page);
    EXPECT_THAT(MatchRadar(c.rules, c.page, "https://rsshub.app"),
                HasError(c.error));
  }
}

}  // namespace
}  // namespace rsshub
