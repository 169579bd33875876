/*
 * Checks rule matching from the smallest step up: a pattern against a path, captures into a route
 * path, whole page addresses against rules, and last the index that splits rules by domain.
 * Captures join the first two steps: an optional name that matched nothing is captured as "", and
 * filling treats "" as no value. Most tests are a table of cases and a loop over it, so a new case
 * is usually one more row. Whole addresses run against two rule sets, the small kRules below and a
 * JSON file read from the source tree. The tests share no changing state, so their order does not
 * matter.
 */
#include "rsshub/radar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "support/support.h"

namespace rsshub {
namespace {

using ::testing::ElementsAre;

// Some rows pin down how a pattern is read before it is matched. In "/:id%7B.+%7D" the encoded
// braces count as braces, so the name may take "a/b". In "/news/:id.html" the name cannot stop at
// "2024", because ".05.html" is not ".html", so it grows to "2024.05". "/news/?classid=22" fits
// "/news?classid=22#top" because the "/" before the query is dropped and the fragment is not asked
// for.
TEST(MatchPatternTest, NamesOptionalSegmentsAndRest) {
  struct Case {
    std::string pattern;
    std::string path;
    // nullopt means the page does not fit, while an empty Captures means it fits and the pattern
    // has no names; "/" on "/" gives the second, "/" on "/a" the first. The pairs are compared in
    // order, so a row lists them as the pattern does.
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
      // A whole "/*" segment may be absent.
      {"/blog/*path", "/blog", Captures{{"path", ""}}},
      {"/*", "/anything/at/all", Captures{{"*", "anything/at/all"}}},
      {"/*", "/", Captures{{"*", ""}}},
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
      {"/search?q=:q", "/search?q=", std::nullopt},
      {"/search?q=:q&sort=new", "/search?page=2&sort=new&q=rss",
       Captures{{"q", "rss"}}},
      {"/search?q=:q&sort=new", "/search?q=rss&sort=old", std::nullopt},
      {"/news/?classid=22", "/news/?classid=22", Captures{}},
      {"/news/?classid=22", "/news?classid=22#top", Captures{}},
      {"/news/?classid=22", "/news/?classid=23", std::nullopt},
      // A fragment in the pattern is matched; without one it is ignored.
      {"/#/channel/:id", "/#/channel/42", Captures{{"id", "42"}}},
      {"/#/channel/:id", "/", std::nullopt},
      {"/#/", "/", Captures{}},
      {"/channel/:id", "/channel/42#/other", Captures{{"id", "42"}}},
      // Runs of segments; "*" anywhere, the longest that fits.
      {"/:category*", "/news/world", Captures{{"category", "news/world"}}},
      {"/:category*", "/", Captures{{"category", ""}}},
      {"/:category+", "/", std::nullopt},
      {"/:category+/feed", "/a/b/feed", Captures{{"category", "a/b"}}},
      {"/articles/:type/*.html", "/articles/web/2024/05/1.html",
       Captures{{"type", "web"}, {"*", "2024/05/1"}}},
      {"/*/:category", "/en/world/asia",
       Captures{{"*", "en/world"}, {"category", "asia"}}},
      {"/podcast/column/:category/*/:id", "/podcast/column/c/x/y/42",
       Captures{{"category", "c"}, {"*", "x/y"}, {"id", "42"}}},
      {"/:id%7B.+%7D", "/a/b", Captures{{"id", "a/b"}}},
      {"/:id{[^/]+}", "/a", Captures{{"id", "a"}}},
      {"/:id{[^/]+}", "/a/b", std::nullopt},
      {"/:id{\\d+}", "/1", std::nullopt},
      // Optional parts: all absent on "/", or inside a segment.
      {"/:category?/:topic?", "/", Captures{{"category", ""}, {"topic", ""}}},
      {"/:category?/:topic?", "/linux",
       Captures{{"category", "linux"}, {"topic", ""}}},
      {"/jzxx/:category?.htm", "/jzxx/tz.htm", Captures{{"category", "tz"}}},
      {"/jzxx/:category?.htm", "/jzxx/.htm", Captures{{"category", ""}}},
      // Raw and percent-encoded non-ASCII are the same path.
      {"/topic/%E4%BA%BA", "/topic/\xe4\xba\xba", Captures{}},
      {"/topic/\xe4\xba\xba", "/topic/%e4%ba%ba", Captures{}},
      {"/topic/:t", "/topic/\xe4\xba\xba", Captures{{"t", "%E4%BA%BA"}}},
      {"/~user", "/%7Euser", Captures{}},
      {"", "/", std::nullopt},
      {"/caf\xc3\xa9/:x", "/caf\xc3\xa9/1", Captures{{"x", "1"}}},
      // Paths compare as written, case included.
      {"/Docs/:page", "/docs/a", std::nullopt},
  };
  for (const Case& c : cases) {
    // The pattern and path are added to a failure's message; without them a failed row could not
    // be told from its neighbours, since the rows share one EXPECT_EQ.
    SCOPED_TRACE(c.pattern + " ~ " + c.path);
    EXPECT_EQ(MatchPattern(c.pattern, c.path), c.want);
  }
}

// No time is measured here. A matcher that tried the splits one by one would show up as a test
// that does not finish, so a sudden slowdown of this test is itself a failure to look into.
TEST(MatchPatternTest, HostileSizesEndQuickly) {
  // Many names in one long segment: the memo keeps this polynomial.
  std::string pattern = "/";
  // Fifteen names stand side by side with nothing between them, so the 1,000 letters can be shared
  // out among them in a huge number of ways. The page has no "!", so none of those ways can
  // succeed and the search cannot stop early.
  for (int i = 0; i < 15; ++i) pattern += ":p" + std::to_string(i);
  pattern += "!";
  // The page is 1,001 bytes, just under the limit of 1,024, so it is really searched and not
  // turned away for its length.
  EXPECT_EQ(MatchPattern(pattern, "/" + std::string(1000, 'a')), std::nullopt);
  // Runs that may take "/" too, each against every end.
  std::string runs = "/";
  // In a pattern "*a" is a run named "a", not a run followed by the letter, so this builds fifteen
  // runs in a row.
  for (int i = 0; i < 15; ++i) runs += "*a";
  EXPECT_EQ(MatchPattern(runs + "!", "/" + std::string(1000, 'a')),
            std::nullopt);
  // Without the "!" the same pattern fits the same page. This shows that the nullopt above comes
  // from the missing "!" and not from one of the size limits.
  EXPECT_NE(MatchPattern(runs, "/" + std::string(1000, 'a')), std::nullopt);
  // Past the limits nothing fits, not even what would.
  std::string many = "/";
  std::string fits = "/";
  for (int i = 0; i < 40; ++i) {
    // Forty names with a "-" after each make far more than 32 parts, while the page built beside
    // it is only 81 bytes. Each name could take one "a", so the limit on parts is the only reason
    // for no fit.
    many += ":p" + std::to_string(i) + "-";
    fits += "a-";
  }
  EXPECT_EQ(MatchPattern(many, fits), std::nullopt);
  // The same pattern is tried on both sides of the length limit: 5,001 bytes fit nothing, 1,001
  // bytes fit. The exact edge at 1,024 is not tested.
  EXPECT_EQ(MatchPattern("/*rest", "/" + std::string(5000, 'a')), std::nullopt);
  EXPECT_NE(MatchPattern("/*rest", "/" + std::string(1000, 'a')), std::nullopt);
}

TEST(FillTargetTest, FillsNamesAndDropsMissingOptionalSegments) {
  // "tab" is present but empty, as MatchPattern leaves an absent optional name, and "missing" in
  // the rows below is not in the list at all. Both must act alike: dropped with their "/" when
  // optional, nullopt when required.
  const Captures captures = {{"user", "vuejs"}, {"repo", "core"}, {"tab", ""}};
  // An expression in braces may itself hold "/" and "?", as in the npm row, so the braces have to
  // be read as one piece before the target is split into segments. The expression is not checked
  // against the value. A "?" after plain text, as in "daily_total?limit=5", starts a query and is
  // kept.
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
      // A route's "*" needs a value; a bare one in a pattern gives it.
      {"/x/*", std::nullopt},
      {"/npm/package/:user{(@[a-z0-9-~][a-z0-9-._~]*/)?[a-z]*}",
       "/npm/package/vuejs"},
      {"/81/:user{.+}?", "/81/vuejs"},
      {"/81/:missing{.+}?", "/81"},
      {"/81/:missing{.+}", std::nullopt},
      {"/list/:user?/:missing?/:repo", "/list/vuejs/core"},
      {"/rank/daily_total?limit=5", "/rank/daily_total?limit=5"},
      {"/caf\xc3\xa9/:user", "/caf%C3%A9/vuejs"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // An empty target gives an empty string, not nullopt, so refusing such a rule is left to
    // MatchRadar; the "Empty target" rule in kRules covers that.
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
      {"title": "Climbs", "source": ["/:user/:repo/climb"], "target": "/github/../admin/:user"},
      {"title": "Climbs by value", "source": ["/:user/:repo/tree"], "target": "/github/:user/:repo"},
      {"title": "On the instance", "source": ["/:user/:repo/stars"],
       "target": "https://rsshub.app/github/stars/:user/:repo"},
      {"title": "Elsewhere by a prefix", "source": ["/:user/:repo/stars"],
       "target": "https://rsshub.app.example/github/stars/:user/:repo"},
      "not a rule",
      {"source": ["/:user/:repo/wiki"], "target": "/github/wiki/:user/:repo"}
    ],
    "gist": [{"title": "Gists", "source": ["/:user"], "target": "/github/gist/:user"}]
  },
  "example.com": {"_name": "Example", "www": null, ".": {"not": "a list"}},
  "nulls.org": null
})";

// Dot segments must be matched as they stand in the page address. If "/vuejs/%2e%2E/tree" were
// resolved first, it would become "/tree" and wrongly give the feed of a user named "tree". Left
// alone, "%2e%2E" decodes to "..", is captured as the repo, and the filled path "/github/vuejs/.."
// is refused.
TEST(MatchRadarTest, DomainSubdomainAndPath) {
  struct Case {
    std::string page;
    // For "/vuejs/core" two rules fill to the same address, and the first keeps its place and
    // title, "Repo Issues". The wiki rule has no title of its own, so the domain's "_name",
    // "GitHub", stands in.
    std::vector<RadarMatch> want;
  } cases[] = {
      {"https://github.com/vuejs/core/issues?q=is%3Aopen#top",
       {{"https://rsshub.app/github/issue/vuejs/core", "Repo Issues"}}},
      {"https://github.com/vuejs/core",
       {{"https://rsshub.app/github/issue/vuejs/core", "Repo Issues"}}},
      // A full address to another host is no feed of the instance.
      {"https://WWW.GitHub.com./vuejs/core/releases/", {}},
      {"https://github.com/vuejs/core/stars",
       {{"https://rsshub.app/github/stars/vuejs/core", "On the instance"}}},
      // A route path that climbs out of its place is never given.
      {"https://github.com/vuejs/core/climb", {}},
      {"https://github.com/vuejs/%2e%2E/tree", {}},
      {"https://github.com/vuejs/./tree", {}},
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
    // ASSERT leaves the whole test on an error, because the next line reads the value, which an
    // error result does not have. The later rows are then not run.
    ASSERT_THAT(matches, IsOk());
    EXPECT_EQ(*matches, c.want);
  }
}

// Each row breaks only one input, so the error can come from one place: bad rules go with a good
// page address, and bad addresses with the valid empty rules "{}". The cut-off row is 15
// characters long, which is why the parser reports the end of input at column 16.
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
      {std::string(100000, '[') + std::string(100000, ']'),
       "https://github.com/a", "radar rules nest deeper than 32 levels"},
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

// Rules of a real instance (RSSHub's /api/radar/rules, MIT-licensed data;
// see testdata/README.md), one or two per kind of pattern and route path.
TEST(MatchRadarTest, RealRules) {
  // The rules are read from the source tree at run time, so the test needs that tree to be present
  // where it runs.
  auto rules = base::ReadFile(
      testsupport::SourcePath("src/rsshub/testdata/radar-rules.json"));
  ASSERT_THAT(rules, IsOk());
  // The file is parsed once and the index used for every row, which also covers the MatchRadar
  // overload that takes an index; the tests above go through the one that takes JSON text.
  auto index = RadarIndex::Parse(*rules);
  ASSERT_THAT(index, IsOk());
  const std::string feed = "https://rsshub.app";
  struct Case {
    std::string page;
    // Route paths without the instance address, in rule order. An empty list means that no rule
    // may give a feed for the page.
    std::vector<std::string> want;
  } cases[] = {
      // The page's fragment and query.
      {"https://m.21jingji.com/#/channel/investment",
       {"/21caijing/channel/%E6%8A%95%E8%B5%84%E9%80%9A"}},
      {"https://m.21jingji.com/", {}},
      {"https://www.maoyan.com/films?showType=1", {"/maoyan/hot"}},
      {"https://maoyan.com/films?showType=2", {}},
      {"https://www.asianfanfics.com/browse/text_search?q=idol&page=2",
       {"/asianfanfics/text-search/idol"}},
      // Expressions in route paths.
      {"https://www.npmjs.com/package/react", {"/npm/package/react"}},
      {"https://81rc.81.cn/sy", {"/81/81rc/sy"}},
      // "*" with more pattern after it, and runs of segments.
      {"https://freebuf.com/articles/web/395000.html",
       {"/freebuf/articles/web"}},
      {"https://www.cgtn.com/podcast/column/culture/ep/1/42",
       {"/cgtn/podcast/culture/42"}},
      {"https://www.lorientlejour.com/en/category/Liban",
       {"/lorientlejour/Liban"}},
      {"https://abc.net.au/news/world", {"/abc/news/world"}},
      // All optional: the bare domain; inside a segment.
      {"https://phoronix.com/", {"/phoronix"}},
      {"https://phoronix.com/linux", {"/phoronix/linux"}},
      {"https://ee.xjtu.edu.cn/jzxx/tz.htm", {"/xjtu/ee/jzxx/tz"}},
      // Rules listed under "www" serve the bare domain.
      {"https://12306.cn/mormhweb/1/42/index_fl.html", {"/12306/zxdt/42"}},
      // Raw non-ASCII against a percent-encoded pattern.
      {"https://top.aibase.com/topic/\xe4\xba\xba\xe5\xb7\xa5\xe6\x99\xba"
       "\xe8\x83\xbd",
       {"/aibase/topic/%E4%BA%BA%E5%B7%A5%E6%99%BA%E8%83%BD"}},
      // Routes that need what the page does not give: no feed.
      {"https://www.12306.cn/", {}},
      {"https://cn.nikkei.com/china/economy", {}},
      {"https://xn--fiqs8s.example/", {}},
      {"https://\xe4\xb8\xad\xe5\x9b\xbd.example/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    auto matches = MatchRadar(*index, c.page, feed);
    ASSERT_THAT(matches, IsOk());
    std::vector<std::string> got;
    // Only addresses are compared here, so titles in the data file can change without breaking the
    // test.
    for (const RadarMatch& m : *matches) got.push_back(m.url);
    std::vector<std::string> want;
    for (const std::string& path : c.want) want.push_back(feed + path);
    EXPECT_EQ(got, want);
  }
}

// The domains are given out of order, and two of them must vanish: "skipped.com" because its rules
// are a list, and "bad\tkey" because the JSON escape becomes a real tab, which would be taken for
// the end of the domain on its line.
TEST(RadarIndexTest, SplitsByDomainAndReadsBackWhatItWrote) {
  auto index = RadarIndex::Parse(
      R"({"b.com": {".": []}, "a.com": {"_name": "A\n\u00e9"},)"
      R"( "bad\tkey": {}, "skipped.com": [1], "c.com": {}})");
  ASSERT_THAT(index, IsOk());
  EXPECT_EQ(index->Serialize(),
            "a.com\t{\"_name\":\"A\\n\u00e9\"}\n"
            "b.com\t{\".\":[]}\n"
            "c.com\t{}\n");
  EXPECT_EQ(index->Find("b.com"), R"({".":[]})");
  // A domain left out by Parse looks the same as one that was never listed: both give an empty
  // view, not an error.
  EXPECT_EQ(index->Find("skipped.com"), "");
  EXPECT_EQ(index->Find("d.com"), "");
  auto again = RadarIndex::Deserialize(index->Serialize());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Serialize(), index->Serialize());
  EXPECT_EQ(again->Find("c.com"), "{}");
  // Empty text is a valid index with no domains, the same text that a default RadarIndex
  // serializes to.
  EXPECT_TRUE(RadarIndex::Deserialize("").has_value());
  // In turn: no line break at the end, no tab, an empty domain, domains out of order, and a domain
  // listed twice. Order must be strictly rising, so equal neighbours are refused too.
  // ReadRadarCache returns what Deserialize gives, so such text in a cache file also counts as no
  // cache.
  for (const char* damaged :
       {"a.com\t{}", "a.com{}\n", "\t{}\n", "b.com\t{}\na.com\t{}\n",
        "a.com\t{}\na.com\t{}\n"}) {
    EXPECT_FALSE(RadarIndex::Deserialize(damaged).has_value()) << damaged;
  }
}

}  // namespace
}  // namespace rsshub
