/*
 * Feeds whole pages through Extract and DetectCharset and checks the markup, facts or error that
 * comes back. One page is read from disk by fixture(); the others are built in place, where page()
 * wraps a fragment in navigation and footer links and kParagraphs serves as a ready-made story.
 * The table tests put each row under SCOPED_TRACE, so a failure says which row it came from. A
 * result is checked with ASSERT before its value or its error is read, because it holds just one
 * of the two.
 */
#include "extract/extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/file.h"
#include "support/support.h"

namespace extract {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A missing file is reported with EXPECT because ASSERT needs a function that returns void. The
// caller then gets an empty string, which holds no article, and so fails at its own checks as
// well.
std::string fixture(const std::string& name) {
  auto body =
      base::ReadFile(testsupport::SourcePath("src/extract/testdata/" + name));
  EXPECT_TRUE(body.has_value()) << name;
  return body ? *body : std::string();
}

// A page around `article`: navigation before, links after.
std::string page(const std::string& head, const std::string& article) {
  // `head` goes in unescaped, so a test can hand over a base element or a JSON-LD script. The
  // links on both sides of the main block are clutter that must not reach an article.
  return "<html><head>" + head +
         "</head><body><nav><a href=/>Home</a> <a href=/news>News</a></nav>"
         "<div class=main>" +
         article +
         "</div><div class=footer-links><a href=/a>About</a> "
         "<a href=/b>Contact</a></div></body></html>";
}

// Running text with commas and no links: these two paragraphs are enough to be chosen as an
// article on their own, and tests search the output for words of the first.
const std::string kParagraphs =
    "<p>The council voted on Tuesday to rebuild the old harbour wall, which "
    "storms breached twice last winter, at a cost of four million "
    "pounds.</p><p>Work begins in June, and the quay stays open to fishing "
    "boats throughout, the harbour master said.</p>";

TEST(Extract, NewsPageKeepsTheStoryAndDropsItsSurroundings) {
  auto article =
      Extract(fixture("news.html"), "https://news.example/2024/05/wall.html",
              "text/html; charset=utf-8");
  ASSERT_TRUE(article.has_value()) << article.error().message();
  // Compared whole rather than by substring, so anything let through from the page's surroundings,
  // or a change in spacing or attributes, fails here.
  EXPECT_EQ(article->html,
            "<div><p>The council voted on Tuesday to rebuild the old harbour "
            "wall, which storms breached twice last winter, at a cost of four "
            "million pounds.</p> <p>Work begins in <a "
            "href=\"https://news.example/2024/june\">June</a>, and the quay "
            "stays open to fishing boats throughout, the harbour master said, "
            "although visitors will find the western steps closed.</p> "
            "<figure><img src=\"https://news.example/img/wall.jpg\" "
            "alt=\"The breached wall\"><figcaption>The wall after the "
            "February storm.</figcaption></figure> <p>Residents asked for a "
            "wider walkway, new lighting and benches; the plans include all "
            "three, and a ramp for wheelchairs at the lifeboat station.</p> "
            "<p>The last rebuild, in 1911, took three summers, a crane "
            "borrowed from the navy and, by one account, a great deal of "
            "patience.</p> </div>\n");
  EXPECT_EQ(article->url, "https://news.example/2024/05/wall.html");
  EXPECT_EQ(article->title, "Harbour wall to be rebuilt");
  EXPECT_EQ(article->byline, "Ann Tide");
  EXPECT_EQ(article->published, "2024-05-02T08:30:00Z");
  EXPECT_EQ(article->site, "Harbour Notes");
  EXPECT_EQ(article->lang, "en-GB");
  // Counts text characters, so the tags and addresses in the markup above add nothing to it.
  EXPECT_EQ(article->length, 594U);
}

TEST(Extract, FactsFromJsonLdAndItsBodyWhenTheMarkupHasOnlyATeaser) {
  const std::string body(
      "The council voted on Tuesday to rebuild the old harbour wall.\n\n"
      "Work begins in June, and the quay stays open to fishing boats "
      "throughout, the harbour master said, although visitors will find the "
      "western steps closed for the summer and most of the autumn.\n"
      "Residents asked for a wider walkway & new lighting.");
  // The doubled backslashes leave JSON's own \n escapes in the page, to be turned into line breaks
  // when the JSON is read. The std::string in the middle is needed because two literals cannot be
  // joined with +.
  const std::string json =
      R"(<script type="application/ld+json">{"@context":"https://schema.org",
      "@graph":[{"@type":"WebSite","name":"Harbour Notes"},
      {"@type":"NewsArticle","headline":"Harbour wall to be rebuilt",
      "author":[{"@type":"Person","name":"Ann Tide"},{"name":"Bo Wharf"}],
      "datePublished":"2024-05-02","publisher":{"name":"Harbour Notes"},
      "inLanguage":"en","articleBody":)" +
      std::string("\"") +
      "The council voted on Tuesday to rebuild the old harbour wall.\\n\\n"
      "Work begins in June, and the quay stays open to fishing boats "
      "throughout, the harbour master said, although visitors will find the "
      "western steps closed for the summer and most of the autumn.\\n"
      "Residents asked for a wider walkway & new lighting.\"}]}</script>";
  // The only paragraph in the markup has 38 characters, far fewer than the JSON-LD body, so the
  // article is expected to come from the body.
  auto article =
      Extract(page(json, "<p>The council voted to rebuild the wall.</p>"),
              "https://news.example/wall");
  ASSERT_TRUE(article.has_value()) << article.error().message();
  // A run of line breaks starts one new paragraph: the double break after the first sentence
  // leaves no empty paragraph, and the single break later still splits. The bare & comes out
  // escaped because the body is plain text being turned into HTML.
  EXPECT_EQ(article->html,
            "<p>The council voted on Tuesday to rebuild the old harbour "
            "wall.</p>\n<p>Work begins in June, and the quay stays open to "
            "fishing boats throughout, the harbour master said, although "
            "visitors will find the western steps closed for the summer and "
            "most of the autumn.</p>\n<p>Residents asked for a wider walkway "
            "&amp; new lighting.</p>\n");
  // The page has no title element, author meta or lang attribute, so these five facts can come
  // only from the JSON-LD graph. The second author has no @type and is still listed.
  EXPECT_EQ(article->title, "Harbour wall to be rebuilt");
  EXPECT_EQ(article->byline, "Ann Tide, Bo Wharf");
  EXPECT_EQ(article->published, "2024-05-02");
  EXPECT_EQ(article->site, "Harbour Notes");
  EXPECT_EQ(article->lang, "en");
}

TEST(Extract, MarkedArticleBodyWinsOverALongerBlockElsewhere) {
  std::string sidebar = "<div class=column>";
  // Six paragraphs against the story's two, and placed before it: by amount of text alone the
  // column would win, so the itemprop mark has to decide.
  for (int i = 0; i < 6; ++i) {
    sidebar +=
        "<p>An unrelated column about gardens, roses, weeds, soil and rain, "
        "which goes on for quite a while, longer than the story.</p>";
  }
  sidebar += "</div>";
  auto article = Extract(page("", sidebar + "<div itemprop=\"articleBody\">" +
                                      kParagraphs + "</div>"),
                         "https://news.example/wall");
  ASSERT_TRUE(article.has_value()) << article.error().message();
  EXPECT_THAT(article->html, HasSubstr("harbour wall"));
  EXPECT_THAT(article->html, Not(HasSubstr("gardens")));
}

TEST(Extract, LinksAndImagesResolvedAgainstTheBaseElement) {
  // The base is itself relative: /archive/ is resolved against the page's address, then notes.html
  // against the result, which gives /archive/notes.html and not /2024/notes.html.
  auto article = Extract(
      page("<base href=\"/archive/\">",
           kParagraphs +
               "<p>See <a href=\"notes.html\">the notes</a>, <a "
               "href=\"javascript:alert(1)\">the script</a> and <img "
               "src=\"data:image/gif;base64,R0lGOD\" data-src=\"lazy.jpg\" "
               "alt=\"quay\"><img src=\"/pixel.gif\" width=\"1\" "
               "height=\"1\"><img srcset=\"big.jpg 2x, small.jpg 1x\">.</p>"),
      "https://news.example/2024/wall.html");
  ASSERT_TRUE(article.has_value()) << article.error().message();
  // The link with a javascript: address keeps its words but loses its href. The data: src gives
  // way to data-src, the 1 by 1 image is left out, and the image that has only a srcset gets a
  // plain src from its 2x entry.
  EXPECT_THAT(article->html,
              HasSubstr("<p>See <a "
                        "href=\"https://news.example/archive/notes.html\">the "
                        "notes</a>, <a>the script</a> and <img "
                        "src=\"https://news.example/archive/lazy.jpg\" "
                        "alt=\"quay\"><img "
                        "src=\"https://news.example/archive/big.jpg\">.</p>"));
}

TEST(Extract, LegacyEncodings) {
  // The literal is split after the last \xE9 because a hex escape takes in all hex digits that
  // follow, so the e of "es" would be read as part of it.
  const std::string text =
      "<p>Le caf\xE9 du port ouvre \xE0 six heures, et le march\xE9 aux "
      "poissons suit, comme chaque matin depuis des ann\xE9"
      "es, dit le "
      "patron du quai.</p>";
  struct Case {
    std::string page;
    std::string content_type;
    std::string want;
  };
  // The single byte E9 has to be decoded to the UTF-8 pair C3 A9, while a page already in UTF-8
  // must keep its pair and not have each byte read as a character of its own.
  const Case cases[] = {
      // Declared in the page.
      {"<meta charset=\"windows-1252\">" + text, "", "caf\xC3\xA9"},
      // Declared by the server, which wins over the page.
      {"<meta charset=\"utf-8\">" + text, "text/html; charset=ISO-8859-1",
       "caf\xC3\xA9"},
      // Not declared and not UTF-8.
      {text, "", "caf\xC3\xA9"},
      // Declared Latin-1 but written in UTF-8.
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; "
       "charset=iso-8859-1\"><p>Le caf\xC3\xA9 du port ouvre \xC3\xA0 six "
       "heures, et le march\xC3\xA9 suit, comme chaque matin depuis des "
       "ann\xC3\xA9"
       "es, dit le patron du quai.</p>",
       "", "caf\xC3\xA9"},
      // Shift_JIS named by the server: 日本 in the text.
      {"<p>\x93\xFA\x96\x7B no minato wa asa kara nigiyaka de, sakana mo "
       "fune mo hito mo ooku, ichiba wa itsumo no you ni hiraite iru.</p>",
       "text/html; charset=Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type + " " + c.page.substr(0, 40));
    // An empty address only leaves links as written, and these pages have none.
    auto article = Extract(c.page, "", c.content_type);
    ASSERT_TRUE(article.has_value()) << article.error().message();
    EXPECT_THAT(article->html, HasSubstr(c.want));
  }
}

TEST(DetectCharset, FromMarkHeaderAndPage) {
  struct Case {
    std::string page;
    std::string content_type;
    std::string want;
  };
  // The mark in the first row beats the charset in its header. The UTF-16 row holds three bytes,
  // as a std::string made from a literal stops at the first NUL, so the mark alone settles it. A
  // meta element naming utf-16 yields UTF-8, since one that is readable byte by byte cannot be in
  // UTF-16. In the last two rows a lone E9 overrides the declared UTF-8, but one well-formed C3 A9
  // beside it is enough to keep it.
  const Case cases[] = {
      {"\xEF\xBB\xBF<p>x</p>", "text/html; charset=windows-1251", "UTF-8"},
      {"\xFF\xFE<\0p\0>\0", "", "UTF-16LE"},
      {"<p>x</p>", "text/html; charset=\"KOI8-R\"", "KOI8-R"},
      {"<meta charset='Shift_JIS'><p>x</p>", "", "Shift_JIS"},
      {"<META HTTP-EQUIV=content-type CONTENT='text/html; charset=GB2312'>", "",
       "GBK"},
      {"<meta charset=latin1><p>x</p>", "", "windows-1252"},
      {"<meta charset=utf-16><p>x</p>", "", "UTF-8"},
      {"<p>caf\xC3\xA9</p>", "", "UTF-8"},
      {"<p>caf\xE9</p>", "", "windows-1252"},
      {"<meta charset=windows-1252><p>caf\xC3\xA9</p>", "", "UTF-8"},
      {"<meta charset=utf-8><p>caf\xE9</p>", "", "windows-1252"},
      {"<meta charset=utf-8><p>caf\xE9 caf\xC3\xA9</p>", "", "UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(DetectCharset(c.page, c.content_type), c.want);
  }
}

TEST(Extract, PagesWithoutAnArticle) {
  std::string listing = "<ul>";
  // Thirty headlines of 52 characters make 1,560 characters, plenty by length alone, but all of
  // them sit in links.
  for (int i = 0; i < 30; ++i) {
    listing += "<li><a href=/s" + std::to_string(i) +
               ">A headline of one story among many on the front page</a></li>";
  }
  listing += "</ul>";
  // No Content-Type is passed for these, so even the PNG bytes get past the type check and must
  // fail for want of an article. The explicit length 16 keeps that string's NUL bytes, the first
  // of which would otherwise end it after 8 bytes.
  const std::string cases[] = {
      "",
      "<html><body><div id=root></div><noscript>You need to enable "
      "JavaScript to run this app.</noscript><script src=app.js></script>"
      "</body></html>",
      page("",
           "<p>Subscribe to continue reading.</p><a href=/subscribe>"
           "Subscribe now</a> <a href=/login>Sign in</a>"),
      page("", listing),
      std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 16),
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 60));
    auto article = Extract(c, "https://news.example/");
    // The streamed html is evaluated only when the check fails, which is when there is an article
    // to read.
    ASSERT_FALSE(article.has_value()) << article->html;
    EXPECT_EQ(article.error().message(), "no article found");
    EXPECT_TRUE(article.error().Is(base::ErrorKind::kNotFound));
  }
}

TEST(Extract, TypesOtherThanHtmlAreRefused) {
  // The page itself holds a good story, so the type alone causes the refusal. The message gives
  // the type in lower case and without its parameter.
  auto article = Extract(page("", kParagraphs), "", "Image/PNG; q=1");
  ASSERT_FALSE(article.has_value());
  EXPECT_EQ(article.error().message(), "not an HTML page: image/png");
  EXPECT_TRUE(article.error().Is(base::ErrorKind::kInvalid));
  EXPECT_TRUE(IsHtmlType("application/xhtml+xml"));
  EXPECT_TRUE(IsHtmlType(""));
}

TEST(Extract, DeepNestingAndHugePagesEndWithTheirArticle) {
  std::string deep;
  // The divs are never closed, so the markup nests 100,000 levels deep and a walk that recursed
  // once per level could exhaust the stack. At 5 bytes each they take 500,000 bytes, well under
  // kMaxPageBytes, so this page is not cut.
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += kParagraphs;
  auto nested = Extract(deep, "");
  ASSERT_TRUE(nested.has_value()) << nested.error().message();
  EXPECT_THAT(nested->html, HasSubstr("<p>The council voted on Tuesday"));

  std::string huge = page("", kParagraphs);
  // Stops just past the limit of 4,194,304 bytes, after roughly 85,600 lines of 49 bytes. The
  // story comes first, so it survives the cut, which falls in the last filler line.
  while (huge.size() <= kMaxPageBytes) {
    huge += "<p>Filler line after the story, far below it.</p>";
  }
  auto cut = Extract(huge, "");
  ASSERT_TRUE(cut.has_value()) << cut.error().message();
  EXPECT_THAT(cut->html, HasSubstr("<p>The council voted on Tuesday"));
}

}  // namespace
}  // namespace extract
