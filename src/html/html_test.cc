#include "html/html.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace html {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kBase[] = "https://blog.example/posts/2024/hello.html";

// The conversions, which fail only when libxml2 cannot be loaded.
std::string text(std::string_view html, std::string_view base = {}) {
  base::Result<std::string> out = ToText(html, base);
  EXPECT_THAT(out, IsOk());
  return out ? *out : std::string();
}
std::string markdown(std::string_view html, std::string_view base = {}) {
  base::Result<std::string> out = ToMarkdown(html, base);
  EXPECT_THAT(out, IsOk());
  return out ? *out : std::string();
}

// Each fixture as a feed delivers it, and what both formats make of it.
struct Fixture {
  const char* name;
  std::string html;
  std::string text;
  std::string markdown;
};

const Fixture kFixtures[] = {
    {"headings, paragraphs and entities",
     "<h1>Caf&eacute; &amp; <em>Bar</em></h1>\n<p>First   para,\n  wrapped."
     "</p><h3>Sub&nbsp;head</h3><p>&lt;b&gt; is &quot;bold&quot; &#8211; "
     "&#x1F600;</p>",
     "Café & Bar\n\nFirst para, wrapped.\n\nSub head\n\n<b> is \"bold\" – 😀",
     "# Café & *Bar*\n\nFirst para, wrapped.\n\n### Sub head\n\n\\<b> is "
     "\"bold\" – 😀"},
    {"line breaks and blank-line runs",
     "<p>one<br>two<br/><br>three</p><p></p><p> </p><div><br><br></div>"
     "<p>four</p>\n\n\n<p>five</p>",
     "one\ntwo\n\nthree\n\nfour\n\nfive",
     "one  \ntwo\n\nthree\n\nfour\n\nfive"},
    {"links: relative, absolute, bare, and those a reader cannot follow",
     "<p>See <a href=\"../img/x.png\">the <b>chart</b></a>, <a "
     "href=\"//cdn.example/a\">cdn</a>, <a "
     "href=\"https://x.org/a\">https://x.org/a</a>, <a href=\"/a b(1)\">odd</a>"
     " <a href=\"javascript:alert(1)\">js</a> <a href=\"#top\">top</a> <a "
     "href=\"data:text/html,x\">data</a> <a>none</a>.</p>",
     "See the chart <https://blog.example/posts/img/x.png>, cdn "
     "<https://cdn.example/a>, <https://x.org/a>, odd "
     "<https://blog.example/a b(1)> js top data none.",
     "See [the **chart**](https://blog.example/posts/img/x.png), "
     "[cdn](https://cdn.example/a), <https://x.org/a>, "
     "[odd](https://blog.example/a%20b%281%29) js top data none."},
    {"nested lists, ordered with a start and item values",
     "<ul><li>one</li><li>two<ul><li>two.a</li><li>two.b<ol><li>deep</li></ol>"
     "</li></ul></li><li><p>three</p><p>more</p></li></ul>"
     "<ol start=\"9\"><li>nine</li><li>ten</li><li value=\"20\">twenty</li>"
     "</ol><p>after</p>",
     "- one\n- two\n  - two.a\n  - two.b\n    1. deep\n- three\n\n  more\n\n"
     "9. nine\n10. ten\n20. twenty\n\nafter",
     "- one\n- two\n  - two.a\n  - two.b\n    1. deep\n- three\n\n  more\n\n"
     "9. nine\n10. ten\n20. twenty\n\nafter"},
    {"emphasis, inline code and Markdown's special characters",
     "<p><em>em</em> <strong>strong</strong> <b><i>both</i></b> "
     "<del>gone</del>, <code>a *b* `c`</code>, x<em> spaced </em>y, "
     "2 * 3, [x], snake_case, _under_ and a\\b</p><p># not a heading</p>"
     "<p>1. not a list</p><p>- nor this</p>",
     "em strong both gone, a *b* `c`, x spaced y, 2 * 3, [x], snake_case, "
     "_under_ and a\\b\n\n# not a heading\n\n1. not a list\n\n- nor this",
     "*em* **strong** ***both*** ~~gone~~, `` a *b* `c` ``, x *spaced* y, 2 "
     "\\* "
     "3, \\[x\\], snake_case, \\_under\\_ and a\\\\b\n\n\\# not a heading\n\n"
     "1\\. not a list\n\n\\- nor this"},
    {"preformatted code keeps its lines; fences outgrow backticks inside",
     "<p>Run:</p><pre><code class=\"hljs language-cpp\">\nint main() {\n"
     "\treturn 0;  // ```\n\n\n}\n</code></pre><p>done</p>",
     "Run:\n\n    int main() {\n    \treturn 0;  // ```\n\n\n    }\n\ndone",
     "Run:\n\n````cpp\nint main() {\n\treturn 0;  // ```\n\n\n}\n````\n\n"
     "done"},
    {"block quotes, nested, holding a list",
     "<p>He said:</p><blockquote><p>first</p><blockquote>inner</blockquote>"
     "<ul><li>point</li></ul></blockquote><p>end</p>",
     "He said:\n\n> first\n>\n> > inner\n>\n> - point\n\nend",
     "He said:\n\n> first\n>\n> > inner\n>\n> - point\n\nend"},
    {"images: alt text, tracking pixels, inline data, inside a link",
     "<p><img src=\"pic.jpg\" alt=\"A [big] cat\"> <img src=\"/t.gif\" "
     "width=\"1\" height=\"1\" alt=\"pixel\"> <img src=\"data:image/png;"
     "base64,AAAA\" alt=\"inline\"> <img src=\"n.png\"> <a "
     "href=\"https://x.org/\"><img src=\"logo.png\" alt=\"logo\"></a></p>",
     "[image: A [big] cat] <https://blog.example/posts/2024/pic.jpg> inline "
     "[image] <https://blog.example/posts/2024/n.png> [image: logo] "
     "<https://blog.example/posts/2024/logo.png> <https://x.org/>",
     "![A \\[big\\] cat](https://blog.example/posts/2024/pic.jpg) inline "
     "![](https://blog.example/posts/2024/n.png) "
     "[![logo](https://blog.example/posts/2024/logo.png)](https://x.org/)"},
    {"a data table as rows, a layout table as blocks",
     "<table><caption>Prices</caption><thead><tr><th>Item</th><th>Cost</th>"
     "</tr></thead><tbody><tr><td>a|b</td><td><b>1</b></td></tr><tr><td>c"
     "</td></tr><tr><td></td><td></td></tr></tbody></table>"
     "<table><tr><td><p>Left block</p></td><td><p>Right block</p></td></tr>"
     "</table>",
     "Prices\nItem | Cost\na|b | 1\nc\n\nLeft block\n\nRight block",
     "Prices\n\n| Item | Cost |\n| --- | --- |\n| a\\|b | **1** |\n| c |  |"
     "\n\nLeft block\n\nRight block"},
    {"script, style, comments, head and forms dropped",
     "<html><head><title>Page</title><style>p{color:red}</style></head><body>"
     "<script>alert('x')</script><p>kept<!-- hidden --> text</p><noscript>"
     "shown</noscript><select><option>opt</option></select><svg><text>s"
     "</text></svg></body></html>",
     "kept text\n\nshown", "kept text\n\nshown"},
    {"broken markup still yields its text",
     "<div><p>unclosed <b>bold <i>both</div></p></span>tail<p>next &amp; "
     "&bogus; <unknown>x</unknown>",
     "unclosed bold both\n\ntail\n\nnext & &bogus; x",
     "unclosed **bold *both***\n\ntail\n\nnext & &bogus; x"},
    {"a plain-text body keeps its lines",
     "First line\nsecond  line\r\n\n\n\nNext *para* 1 < 2\n",
     "First line\nsecond line\n\nNext *para* 1 < 2",
     "First line  \nsecond line\n\nNext \\*para\\* 1 \\< 2"},
    {"embedded frames become links",
     "<p>Watch:</p><iframe "
     "src=\"https://video.example/embed/1\"></iframe>",
     "Watch:\n\n<https://video.example/embed/1>",
     "Watch:\n\n<https://video.example/embed/1>"},
    {"nothing to read", " \n<p> </p><!-- c --><script>x</script>", "", ""},
};

TEST(ConvertTest, FixturesInBothFormats) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(text(f.html, kBase), f.text);
    EXPECT_EQ(markdown(f.html, kBase), f.markdown);
  }
}

TEST(ConvertTest, WithoutBaseLinksStayAsWritten) {
  EXPECT_EQ(text("<a href=\"/x\">x</a>"), "x </x>");
  EXPECT_EQ(markdown("<a href=\"/x\">x</a>"), "[x](/x)");
}

TEST(ConvertTest, InvalidUtf8AndControlBytesDoNotDerailTheText) {
  // One bad byte must not make the parser read everything as Latin-1.
  EXPECT_EQ(text("<p>caf\xC3\xA9 \xFF ok</p>"), "café \xEF\xBF\xBD ok");
  EXPECT_EQ(text(std::string("<p>a\0b</p>", 10)).substr(0, 1), "a");
}

TEST(ConvertTest, DeepNestingKeepsTheTextAroundIt) {
  std::string deep = "<p>before</p>";
  for (int i = 0; i < 10000; ++i) deep += "<div><b>";
  deep += "inside";
  for (int i = 0; i < 10000; ++i) deep += "</b></div>";
  deep += "<p>after</p>";
  for (const std::string& out : {text(deep), markdown(deep)}) {
    EXPECT_THAT(out, ::testing::StartsWith("before\n\n"));
    EXPECT_THAT(out, HasSubstr("inside"));
    EXPECT_THAT(out, ::testing::EndsWith("\n\nafter"));
  }
  std::string lists;
  for (int i = 0; i < 5000; ++i) lists += "<ul><li>x";
  EXPECT_THAT(markdown(lists), ::testing::StartsWith("- x\n  - x\n"));
}

TEST(ConvertTest, EntityFloodIsDecoded) {
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += "&amp;&lt;&#0;&#xD800;&bogus;";
  const std::string out = text("<p>" + flood + "</p>");
  EXPECT_THAT(out, ::testing::StartsWith("&<"));
  EXPECT_THAT(out, Not(HasSubstr("&amp;")));
}

TEST(PlainTitleTest, DecodesEntitiesAndDropsOnlyRealTags) {
  struct Case {
    const char* title;
    const char* want;
  } cases[] = {
      {"Plain   title\n", "Plain title"},
      {"Tom &amp; Jerry &#8211; &#x1F600;", "Tom & Jerry – 😀"},
      {"<b>Bold</b> and <em>em</em>", "Bold and em"},
      {"Why x<y and a < b > c", "Why x<y and a < b > c"},
      {"AT&T &bogus; &", "AT&T &bogus; &"},
      {"&lt;script&gt; &#0;", "<script> \xEF\xBF\xBD"},
      {"line<br/>break<p class=\"x\">para</p><!-- c -->", "line break para"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(PlainTitle(c.title), c.want);
  }
}

TEST(CutTest, CutsOnAWordBoundaryAndCountsWhatIsLeftOut) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string kept;
    std::size_t omitted;
  } cases[] = {
      {"short", 10, "short", 0},
      {"exactly ten", 11, "exactly ten", 0},
      {"the quick brown fox", 12, "the quick", 10},
      {"the quick brown fox", 10, "the quick", 10},  // limit ends a word
      {"the quick\n\nbrown", 11, "the quick", 7},
      {"supercalifragilistic word", 8, "supercal", 17},  // no blank to go to
      {"ab cdefghijklmnop", 10, "ab cdefghi", 7},        // blank too far back
      {"çà va très bien", 9, "çà va", 10},               // counts characters
      {"", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Cut cut = CutAtWord(c.text, c.max);
    EXPECT_EQ(cut.text, c.kept);
    EXPECT_EQ(cut.omitted, c.omitted);
  }
  EXPECT_EQ(OmittedNote(1), "[\u2026 1 more character]");
  EXPECT_EQ(OmittedNote(512), "[\u2026 512 more characters]");
}

// A limit inside a table row or a fenced code block (in a quote or list
// too) cuts before the row or the whole block; elsewhere as CutAtWord.
TEST(CutMarkdownTest, NeverLeavesHalfARowOrBlock) {
  const std::string text =
      "Intro words here.\n"  // 0..17
      "\n"                   // 18
      "| a | b |\n"          // 19..28
      "| --- | --- |\n"      // 29..42
      "| one | two |\n"      // 43..56
      "\n"                   // 57
      "> ```go\n"            // 58..65
      "> x := 1\n"           // 66..74
      "> ```\n"              // 75..80
      "\n"                   // 81
      "- ````\n"             // 82..88
      "  y ``` z\n"          // 89..98
      "  ````\n"             // 99..105
      "\n"                   // 106
      "The end of it.";      // 107..120
  struct Case {
    std::size_t max;
    std::string kept;
    CutBefore before;
  };
  const std::size_t total = text.size();
  const Case cases[] = {
      {10, "Intro", CutBefore::kNothing},
      {20, "Intro words here.", CutBefore::kTableRow},
      {28, "Intro words here.\n\n| a | b |", CutBefore::kNothing},
      {50, "Intro words here.\n\n| a | b |\n| --- | --- |",
       CutBefore::kTableRow},
      {58, text.substr(0, 56), CutBefore::kNothing},
      {70, text.substr(0, 56), CutBefore::kCodeBlock},
      {80, text.substr(0, 80), CutBefore::kNothing},
      {95, text.substr(0, 80), CutBefore::kCodeBlock},
      {104, text.substr(0, 80), CutBefore::kCodeBlock},
      {110, text.substr(0, 110), CutBefore::kNothing},
      {total, text, CutBefore::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    Cut cut = CutMarkdown(text, c.max);
    EXPECT_EQ(cut.text, c.kept);
    EXPECT_EQ(cut.omitted, total - c.kept.size());
    EXPECT_EQ(cut.before, c.before);
  }
  // A block left open, and one at the very start.
  EXPECT_EQ(CutMarkdown("ab\n\n```\ncode", 8).text, "ab");
  const Cut first = CutMarkdown("```\ncode\n```\nafter", 6);
  EXPECT_EQ(first.text, "");
  EXPECT_EQ(first.omitted, 18u);
  EXPECT_EQ(first.before, CutBefore::kCodeBlock);
  EXPECT_EQ(OmittedNote(19, CutBefore::kCodeBlock),
            "[\u2026 19 more characters: cut before a code block]");
  EXPECT_EQ(OmittedNote(1, CutBefore::kTableRow),
            "[\u2026 1 more character: cut before a table row]");
}

TEST(RenderBodyTest, FormatsAndCut) {
  const std::string body = "<p>Hello <b>there</b>, reader of many words.</p>";
  EXPECT_EQ(RenderBody(body, Format::kHtml, kBase, 0)->text, body);
  EXPECT_EQ(RenderBody(body, Format::kText, kBase, 0)->text,
            "Hello there, reader of many words.");
  base::Result<Body> cut = RenderBody(body, Format::kMarkdown, kBase, 20);
  ASSERT_THAT(cut, IsOk());
  EXPECT_EQ(cut->text, "Hello **there**,\n\n[\u2026 22 more characters]");
  EXPECT_EQ(cut->omitted, 22u);
  // Markdown is not cut inside a table row; the note says so.
  cut = RenderBody(
      "<p>Prices</p><table><tr><th>Item</th><th>Price</th></tr>"
      "<tr><td>Tea</td><td>2</td></tr></table>",
      Format::kMarkdown, kBase, 40);
  ASSERT_THAT(cut, IsOk());
  EXPECT_EQ(cut->text,
            "Prices\n\n| Item | Price |\n| --- | --- |\n\n"
            "[\u2026 12 more characters: cut before a table row]");
  EXPECT_EQ(cut->cut_before, CutBefore::kTableRow);
  // The stored bytes can be cut too, for a reader who wants them short.
  EXPECT_EQ(RenderBody(body, Format::kHtml, kBase, 10)->text,
            "<p>Hello\n\n[\u2026 40 more characters]");
}

TEST(FormatTest, ParsesTheThreeNames) {
  EXPECT_EQ(*ParseFormat("html"), Format::kHtml);
  EXPECT_EQ(*ParseFormat("text"), Format::kText);
  EXPECT_EQ(*ParseFormat("markdown"), Format::kMarkdown);
  EXPECT_THAT(ParseFormat("md"),
              HasError("invalid format \"md\" (want html, text or markdown)"));
  EXPECT_EQ(FormatName(Format::kMarkdown), "markdown");
}

TEST(FeedLinksTest, AlternateFeedsResolvedAgainstThePage) {
  const std::string page = R"html(<!DOCTYPE html>
<html><head>
<title>Blog</title>
<link rel="alternate" type="application/rss+xml" title="  All
  posts " href="/feed.xml">
<link rel="stylesheet alternate" type="text/css" href="/dark.css">
<LINK REL="Alternate" TYPE="Application/Atom+XML; charset=utf-8" href="atom.xml?a=1&amp;b=2" title="Atom &amp; more">
<link rel="alternate" type="application/feed+json" href="//cdn.example/feed.json">
<link rel="alternate" type="application/json" href="https://other.example/api.json">
<link rel="alternate" type="application/rss+xml" href="/feed.xml" title="again">
<link rel="alternate" type="application/rss+xml" href="javascript:alert(1)">
<link rel="alternate" type="application/rss+xml" href="  ">
<link rel="alternate" href="/no-type.xml">
<link rel="alternate" hreflang="de" type="text/html" href="/de/">
<link rel="icon" type="application/rss+xml" href="/not-alternate.xml">
</head><body><p>Text <link rel=alternate type=application/rss+xml href=late.rss></body></html>
)html";
  auto links = FeedLinks(page, kBase);
  ASSERT_THAT(links, IsOk());
  EXPECT_THAT(
      *links,
      ::testing::ElementsAre(
          FeedLink{"https://blog.example/feed.xml", "All posts",
                   "application/rss+xml"},
          FeedLink{"https://blog.example/posts/2024/atom.xml?a=1&b=2",
                   "Atom & more", "application/atom+xml"},
          FeedLink{"https://cdn.example/feed.json", "",
                   "application/feed+json"},
          FeedLink{"https://other.example/api.json", "", "application/json"},
          FeedLink{"https://blog.example/posts/2024/late.rss", "",
                   "application/rss+xml"}));
}

TEST(FeedLinksTest, BaseElementEncodingsAndPagesWithoutFeeds) {
  // <base> counts for links before it too.
  auto based = FeedLinks(
      R"(<head><link rel="alternate" type="application/rss+xml" href="f.xml">)"
      R"(<base href="https://static.example/x/"></head>)",
      kBase);
  ASSERT_THAT(based, IsOk());
  ASSERT_EQ(based->size(), 1u);
  EXPECT_EQ((*based)[0].url, "https://static.example/x/f.xml");

  // A scheme written in capitals comes out in lower case.
  auto capital = FeedLinks(
      R"(<head><base href="httPs://cdn.example/x/">)"
      R"(<link rel="alternate" type="application/rss+xml" href="f.xml">)",
      kBase);
  ASSERT_THAT(capital, IsOk());
  ASSERT_EQ(capital->size(), 1u);
  EXPECT_EQ((*capital)[0].url, "https://cdn.example/x/f.xml");

  // A Latin-1 page named by its server: the title comes out as UTF-8.
  auto latin = FeedLinks(
      "<link rel=alternate type=application/rss+xml href=/f title=\"Caf\xe9\">",
      kBase, "ISO-8859-1");
  ASSERT_THAT(latin, IsOk());
  ASSERT_EQ(latin->size(), 1u);
  EXPECT_EQ((*latin)[0].title, "Caf\u00e9");

  for (const char* page :
       {"", "{\"not\": \"html\"}", "\x89PNG\r\n\x1a\n\0\0",
        "<html><head><link rel=alternate></head></html>",
        "<div><div><div><div><div><div><div><div><div><div>"}) {
    SCOPED_TRACE(page);
    auto none = FeedLinks(page, kBase);
    ASSERT_THAT(none, IsOk());
    EXPECT_THAT(*none, ::testing::IsEmpty());
  }
  // Nesting far beyond any real page.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  deep += R"(<link rel="alternate" type="application/rss+xml" href="/d">)";
  EXPECT_THAT(FeedLinks(deep, kBase), IsOk());
}

}  // namespace
}  // namespace html
