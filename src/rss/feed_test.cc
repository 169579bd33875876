#include "rss/feed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "rss/internal.h"
#include "support/support.h"

namespace rss {
namespace {

using testsupport::SourcePath;

struct WantItem {
  std::string title, link, content, description;
  std::string published;  // RFC 3339, empty when absent
};

struct FixtureCase {
  std::string file;
  FeedType type;
  std::string title;
  std::vector<WantItem> items;
};

std::string readFixture(const std::string& name) {
  auto body = base::ReadFile(SourcePath("src/rss/testdata/" + name));
  EXPECT_TRUE(body.has_value()) << name;
  return body.value_or("");
}

std::string published(const Item& item) {
  return item.published ? base::FormatRFC3339(*item.published) : "";
}

// Every fixture with every mapped field of every entry.
const FixtureCase kFixtures[] = {
    {"rss20.xml",
     FeedType::kRSS,
     "Harbour & Tide News",
     {
         {"Tides <rising> & falling", "https://news.example.org/tides",
          "<p>Full <em>story</em> &amp; details</p>",
          "Short <b>summary</b> & more", "2024-03-05T09:30:00+01:00"},
         {"Permalink only", "https://news.example.org/permalink", "",
          "Escaped <i>markup</i> stays markup", "2024-03-04T23:30:00.5-05:00"},
         {"Not a permalink", "", "", "", ""},
     }},
    {"rss091.xml",
     FeedType::kRSS,
     "Old\u00a0School",
     {
         {"First\u00a0item\u2026 \u00a9 1999", "http://old.example.com/1", "",
          "Caf\u00e9 \u2014 \"quoted\"", ""},
         {"Second", "http://old.example.com/2", "", "", ""},
     }},
    {"rss092.xml",
     FeedType::kRSS,
     "Ninety-two",
     {{"With enclosure", "http://ninety.example.com/a", "",
       "Only a description", "2002-09-07T00:00:01Z"}}},
    {"rss090.xml",
     FeedType::kRSS,
     "Ninety",
     {{"Zero-nine item", "http://ninety.example.net/item", "", "", ""}}},
    {"rss10.xml",
     FeedType::kRSS,
     "RDF Site",
     {
         {"RDF item", "http://rdf.example.org/a", "<p>RDF content</p>",
          "RDF description", "2024-03-05T09:30:00Z"},
         {"Dublin title", "http://rdf.example.org/b", "", "Dublin description",
          "2024-01-02T03:04:05+05:30"},
         {"Issued", "http://rdf.example.org/c", "", "", "2024-02-29T00:00:00Z"},
     }},
    {"atom10.xml",
     FeedType::kAtom,
     "Atom Example",
     {
         {"Fish &amp; Chips", "https://atom.example.org/1",
          "<p>Escaped <b>HTML</b></p>", "Plain summary",
          "2024-03-05T09:30:00+01:00"},
         {"XHTML entry", "https://atom.example.org/2",
          "<p>Real <a href=\"https://x.example/?a=1&amp;b=2\">markup</a> "
          "&lt;kept&gt;</p><br/>",
          "", "2024-03-07T12:00:00.123456789-08:00"},
         {"No alternate", "https://atom.example.org/3.mp3", "",
          "Sum <i>mary</i>", ""},
     }},
    {"atom03.xml",
     FeedType::kAtom,
     "Atom Zero Three",
     {
         {"Escaped", "http://atom03.example.org/1", "<p>escaped</p>",
          "Zero-three summary", "2003-12-13T08:29:29-04:00"},
         {"Inline XML", "http://atom03.example.org/2", "<p>inline</p>", "",
          "2003-12-14T18:30:02Z"},
         {"Base64", "http://atom03.example.org/3", "<p>base64</p>", "",
          "2003-12-15T00:00:00Z"},
     }},
    {"jsonfeed11.json",
     FeedType::kJSON,
     "JSON Feed",
     {
         {"HTML and text", "https://json.example.org/1", "<p>html</p>",
          "JSON summary", "2024-03-05T09:30:00+01:00"},
         {"", "https://elsewhere.example.org/2", "only text", "",
          "2024-03-06T09:30:00Z"},
         {"", "", "text after empty html", "", ""},
     }},
    {"jsonfeed10.json",
     FeedType::kJSON,
     "One",
     {{"Version one", "https://one.example.org/a", "<b>one</b>", "",
       "2010-02-07T14:04:00-05:00"}}},
    {"odd-prefixes.xml",
     FeedType::kRSS,
     "Odd prefixes",
     {
         {"Title from Dublin Core", "https://odd.example.org/1",
          "Content with an odd prefix", "Description from Dublin Core",
          "2024-03-05T09:30:00Z"},
         {"Undeclared prefixes", "https://odd.example.org/2",
          "Undeclared content prefix", "", "2024-03-05T09:30:00-03:00"},
         {"Modified only", "", "", "", "2024-03-08T08:00:00Z"},
     }},
    {"iso-8859-1.xml",
     FeedType::kRSS,
     "ISO-8859-1",
     {{"Caf\u00e9 cr\u00e8me", "http://enc.example.org/1", "",
       "\u00dcbersicht - na\u00efve", ""}}},
    {"windows-1252.xml",
     FeedType::kRSS,
     "windows-1252",
     {{"\u201cSmart\u201d quotes", "http://enc.example.org/1", "",
       "Price: 5 \u20ac", ""}}},
    {"utf-16le.xml",
     FeedType::kRSS,
     "UTF-16",
     {{"Gr\u00fc\u00dfe aus \u6771\u4eac", "http://enc.example.org/1", "",
       "Emoji \U0001F389 ok", ""}}},
    {"utf-16be.xml",
     FeedType::kRSS,
     "UTF-16",
     {{"Big endian", "http://enc.example.org/1", "", "\u00df without BOM",
       ""}}},
    {"gb2312.xml",
     FeedType::kRSS,
     "GB2312",
     {{"\u4e2d\u6587\u6807\u9898", "http://enc.example.org/1", "",
       "\u7b80\u4f53\u4e2d\u6587\u63cf\u8ff0", ""}}},
    {"broken.xml",
     FeedType::kRSS,
     "Broken",
     {
         {"Tom & Jerry\u00a0\u2014 AT&T &unknown; \u00a9 \u263a",
          "http://broken.example.org/1?a=1&b=2", "", "Ends badly <b>bold</b>",
          ""},
         {"Second starts before first ends", "http://broken.example.org/2", "",
          "", ""},
         {"Third", "http://broken.example.org/3", "", "",
          "2024-03-06T01:02:03-08:00"},
     }},
};

TEST(ParseFeedTest, Fixtures) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    auto feed = ParseFeed(readFixture(c.file));
    ASSERT_THAT(feed, IsOk());
    EXPECT_EQ(feed->type, c.type);
    EXPECT_EQ(feed->title, c.title);
    ASSERT_EQ(feed->items.size(), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i + 1));
      const Item& got = feed->items[i];
      const WantItem& want = c.items[i];
      EXPECT_EQ(got.title, want.title);
      EXPECT_EQ(got.link, want.link);
      EXPECT_EQ(got.content, want.content);
      EXPECT_EQ(got.description, want.description);
      EXPECT_EQ(published(got), want.published);
    }
  }
}

// Everything ParseXML found in a document, or its error.
std::string describe(const base::Result<Feed>& feed) {
  if (!feed) return "error: " + feed.error().message();
  std::string out =
      feed->title + "|" + std::to_string(static_cast<int>(feed->type)) + "\n";
  for (const Item& item : feed->items) {
    out += item.title + "|" + item.link + "|" + item.content + "|" +
           item.description + "|" + published(item) + "\n";
  }
  return out;
}

// The plain reader must read exactly what libxml2 reads, and give up on
// what it does not handle; the well-formed fixtures must be among what it
// reads, or the quick path would quietly never run.
TEST(PlainXmlTest, ReadsWhatLibxml2ReadsOrGivesUp) {
  struct Case {
    std::string name, body;
    bool plain;
  };
  std::vector<Case> cases;
  for (const char* name : {"rss090.xml", "rss092.xml", "rss10.xml", "rss20.xml",
                           "atom03.xml", "atom10.xml", "utf-16le.xml"}) {
    cases.push_back({name, readFixture(name), true});
  }
  for (const char* name :
       {"broken.xml", "iso-8859-1.xml", "windows-1252.xml", "rss091.xml"}) {
    cases.push_back({name, readFixture(name), false});
  }
  const Case inline_cases[] = {
      {"namespaces, xhtml, empty elements",
       "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
       "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:x=\"urn:x\">"
       "<title>T</title><entry><title type=\"xhtml\">"
       "<div xmlns=\"http://www.w3.org/1999/xhtml\"><b x:a=\"1\" "
       "xml:lang=\"en\">A &amp; B</b><br/></div></title>"
       "<link rel=\"alternate\" href=\"https://e.org/1?a=1&amp;b=2\"/>"
       "<x:y/><updated>2024-01-02T03:04:05Z</updated></entry></feed>",
       true},
      {"references, sections, comments, instructions",
       "<?xml-stylesheet href=\"s.xsl\"?><!-- c --><rss><channel><item>"
       "<title>&#x3C;T&#233;&lt;&gt;&quot;&apos; caf\xc3\xa9</title>"
       "<link>https://e.org/?a=1&amp;b=2</link><description>"
       "<![CDATA[<p>x</p>]]> and <!-- c --> more<?pi x?>\tend</description>"
       "<guid isPermaLink='false'\n a=\"x\ty\">g</guid>"
       "</item></channel></rss>\n<!-- after -->\n",
       true},
      {"HTML entities and stray ampersands, as a strict parser gets them",
       "<rss><channel><title>A&nbsp;&hellip; AT&T &unknown; &#; &#x;</title>"
       "<item><title>Tom & Jerry&copy;&amp;</title>"
       "<link>https://e.org/?a=1&b=2&amp;c=&eacute;</link><description>"
       "<![CDATA[& &nbsp;]]>&mdash;<!-- &nbsp; & --></description>"
       "</item></channel></rss>",
       true},
      {"the same in attribute values",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry>"
       "<link href=\"https://e.org/?a=1&b=2&nbsp;&amp;c&lt;\"/>"
       "<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
       "<a title='&AElig; & &#38;'>x&amp;y</a></div></content>"
       "</entry></feed>",
       true},
      {"a reference kept as written that XML does not take",
       "<rss><channel><title>&#X41;</title></channel></rss>", false},
      {"not a feed", "<html><body/></html>", true},
      {"carriage return",
       "<rss><channel><item><title>a\r\nb</title>"
       "</item></channel></rss>",
       false},
      {"document type", "<!DOCTYPE rss><rss><channel/></rss>", false},
      {"undeclared prefix",
       "<rss><channel><item><dc:date>2024-01-01</dc:date></item></channel>"
       "</rss>",
       false},
      {"mismatched end tag",
       "<rss><channel><item><title>a</item></channel></rss>", false},
      {"unclosed", "<rss><channel><item><title>a</title>", false},
      {"other encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel/></rss>",
       false},
      {"invalid UTF-8", "<rss><channel><title>\xff</title></channel></rss>",
       false},
      {"character XML forbids",
       "<rss><channel><title>&#1;</title></channel></rss>", false},
      {"text after the root", "<rss><channel/></rss>x", false},
  };
  cases.insert(cases.end(), std::begin(inline_cases), std::end(inline_cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = internal::ParseXMLWith(c.body, internal::XmlReader::kPlain);
    auto libxml2 =
        internal::ParseXMLWith(c.body, internal::XmlReader::kLibxml2);
    bool read = plain || plain.error().message() != "plain reader gave up";
    EXPECT_EQ(read, c.plain);
    if (read) {
      EXPECT_EQ(describe(plain), describe(libxml2));
    }
    EXPECT_EQ(describe(ParseFeed(c.body)), describe(libxml2));
  }
}

// Atom 1.0 content of a media type that is neither text nor XML is base64;
// what is no base64 text is kept as it came, and Atom 0.3 goes by its mode.
TEST(ParseFeedTest, AtomContentOfOtherMediaTypesIsDecoded) {
  struct Case {
    std::string name, ns, content, want;
  };
  const std::string atom10 = "http://www.w3.org/2005/Atom";
  const std::string atom03 = "http://purl.org/atom/ns#";
  // "<p>caf\u00e9 & more</p>" in base64, wrapped as encoders wrap it.
  const std::string encoded = "PHA+Y2Fmw6kgJiBtb3JlPC9wPg==";
  const std::string decoded = "<p>caf\u00e9 & more</p>";
  const Case cases[] = {
      {"octet-stream", atom10,
       "<content type=\"application/octet-stream\">\n  PHA+Y2Fmw6kg\n"
       "  JiBtb3JlPC9wPg==\n</content>",
       decoded},
      {"parameters and case", atom10,
       "<content type=\" Application/PDF; x=1\">" + encoded + "</content>",
       decoded},
      {"no padding", atom10,
       "<content type=\"image/png\">PHA+Y2Fmw6kgJiBtb3JlPC9wPg</content>",
       decoded},
      {"text media type", atom10,
       "<content type=\"text/plain\">" + encoded + "</content>", encoded},
      {"XML media type", atom10,
       "<content type=\"application/atom+xml\">" + encoded + "</content>",
       encoded},
      {"html", atom10, "<content type=\"html\">" + encoded + "</content>",
       encoded},
      {"no type", atom10, "<content>" + encoded + "</content>", encoded},
      {"malformed base64", atom10,
       "<content type=\"application/octet-stream\">not base64!</content>",
       "not base64!"},
      {"a stray character left over", atom10,
       "<content type=\"application/octet-stream\">PHA+Y</content>", "PHA+Y"},
      {"padding inside", atom10,
       "<content type=\"application/octet-stream\">PH==A+Yg</content>",
       "PH==A+Yg"},
      {"child elements", atom10,
       "<content type=\"application/octet-stream\"><b>x</b></content>",
       "<b>x</b>"},
      {"Atom 0.3 without a mode", atom03,
       "<content type=\"application/octet-stream\">" + encoded + "</content>",
       encoded},
      {"Atom 0.3 mode base64", atom03,
       "<content type=\"text/html\" mode=\"base64\">" + encoded + "</content>",
       decoded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = "<feed xmlns=\"" + c.ns +
                             "\"><entry><title>T</title>" + c.content +
                             "</entry></feed>";
    for (const auto reader :
         {internal::XmlReader::kPlain, internal::XmlReader::kLibxml2}) {
      auto feed = internal::ParseXMLWith(body, reader);
      ASSERT_THAT(feed, IsOk());
      ASSERT_EQ(feed->items.size(), 1u);
      EXPECT_EQ(feed->items[0].content, c.want);
    }
  }
}

TEST(ParseFeedTest, OtherDocumentsAreNotFeeds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "Failed to detect feed type"},
      {"   \n", "Failed to detect feed type"},
      {"just text", "Failed to detect feed type"},
      {"<!DOCTYPE "
       "html><html><head><title>x</title></head><body>hi</body></html>",
       "Failed to detect feed type"},
      {"<?xml version=\"1.0\"?><opml version=\"2.0\"><body/></opml>",
       "Failed to detect feed type"},
      {"{\"items\": []}", "Failed to detect feed type"},
      {"{not json", "Failed to detect feed type"},
      {"[1, 2]", "Failed to detect feed type"},
      {"{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [",
       "parse json feed: parse error at line 1, column 59: syntax error while "
       "parsing value "
       "- unexpected end of input; expected '[', '{', or a literal"},
      // Nesting bombs are refused before any value is built.
      {std::string(1000000, '['), "Failed to detect feed type"},
      {"{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": " +
           std::string(1000000, '['),
       "parse json feed: invalid JSON: nested deeper than 64 levels"},
  };
  for (const auto& [body, message] : cases) {
    EXPECT_THAT(ParseFeed(body), HasError(message)) << body;
  }
}

TEST(ParseFeedTest, EmptyAndTruncatedFeedsKeepWhatTheyHold) {
  auto empty = ParseFeed(
      "<rss version=\"2.0\"><channel><title>T</title></channel></rss>");
  ASSERT_THAT(empty, IsOk());
  EXPECT_TRUE(empty->items.empty());

  auto unclosed = ParseFeed(
      "<rss><channel><item><title>One<item><title>Two</title><description>"
      "<b>bold</b></description></item></channel></rss>");
  ASSERT_THAT(unclosed, IsOk());
  ASSERT_EQ(unclosed->items.size(), 2u);
  EXPECT_EQ(unclosed->items[0].title, "One");
  EXPECT_EQ(unclosed->items[1].title, "Two");
  EXPECT_EQ(unclosed->items[1].description, "<b>bold</b>");

  auto cut = ParseFeed(
      "<feed "
      "xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>Whole</title></"
      "entry>"
      "<entry><title>Cut off in the mid");
  ASSERT_THAT(cut, IsOk());
  ASSERT_EQ(cut->items.size(), 2u);
  EXPECT_EQ(cut->items[0].title, "Whole");
  EXPECT_EQ(cut->items[1].title, "Cut off in the mid");
}

TEST(ParseFeedTest, ExternalEntitiesAreNeverRead) {
  testsupport::TempDir dir;
  std::string secret = dir.Write("secret.txt", "do not read");
  std::string body =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file://" +
      secret +
      "\">]><rss><channel><item><title>a&x;b</title></item></channel></rss>";
  auto feed = ParseFeed(body);
  ASSERT_THAT(feed, IsOk());
  ASSERT_EQ(feed->items.size(), 1u);
  EXPECT_EQ(feed->items[0].title, "a&x;b");
}

TEST(ParseDateTest, FormsFromTheWild) {
  const std::pair<std::string, std::string> cases[] = {
      // RFC 822 / 1123 and relatives
      {"Tue, 05 Mar 2024 09:30:00 +0100", "2024-03-05T09:30:00+01:00"},
      {"05 Mar 2024 09:30:00 +0100", "2024-03-05T09:30:00+01:00"},
      {"Tue, 5 Mar 2024 09:30 GMT", "2024-03-05T09:30:00Z"},
      {"Tue, 05 Mar 24 09:30:00 EST", "2024-03-05T09:30:00-05:00"},
      {"Sat, 07 Sep 02 00:00:01 UT", "2002-09-07T00:00:01Z"},
      {"Thu, 01 Jan 70 00:00:00 UTC", "1970-01-01T00:00:00Z"},
      {"Mon, 01 Jan 49 00:00:00 Z", "2049-01-01T00:00:00Z"},
      {"Fri, 01 Jan 99 00:00:00 EDT", "1999-01-01T00:00:00-04:00"},
      {"Wed, 06 Mar 2024 01:02:03 CST", "2024-03-06T01:02:03-06:00"},
      {"Wed, 06 Mar 2024 01:02:03 CDT", "2024-03-06T01:02:03-05:00"},
      {"Wed, 06 Mar 2024 01:02:03 MST", "2024-03-06T01:02:03-07:00"},
      {"Wed, 06 Mar 2024 01:02:03 MDT", "2024-03-06T01:02:03-06:00"},
      {"Wed, 06 Mar 2024 01:02:03 PST", "2024-03-06T01:02:03-08:00"},
      {"Wed, 06 Mar 2024 01:02:03 pdt", "2024-03-06T01:02:03-07:00"},
      {"Wed, 06 Mar 2024 01:02:03 A", "2024-03-06T01:02:03+01:00"},
      {"Wed, 06 Mar 2024 01:02:03 M", "2024-03-06T01:02:03+12:00"},
      {"Wed, 06 Mar 2024 01:02:03 N", "2024-03-06T01:02:03-01:00"},
      {"Wed, 06 Mar 2024 01:02:03 Y", "2024-03-06T01:02:03-12:00"},
      {"Wed, 06 Mar 2024 01:02:03 -0330", "2024-03-06T01:02:03-03:30"},
      {"Wed, 06 Mar 2024 01:02:03 +05:45", "2024-03-06T01:02:03+05:45"},
      {"Wed, 06 Mar 2024 01:02:03 +0000 (UTC)", "2024-03-06T01:02:03Z"},
      {"Wed, 06 Mar 2024 01:02:03", "2024-03-06T01:02:03Z"},
      {"Wednesday, 06 March 2024 01:02:03 GMT", "2024-03-06T01:02:03Z"},
      {"Thurs, 7 Mar 2024 1:02:03 PM CET", "2024-03-07T13:02:03+01:00"},
      {"Wed Mar  6 01:02:03 PST 2024", "2024-03-06T01:02:03-08:00"},
      {"06-Mar-2024 01:02:03 +0200", "2024-03-06T01:02:03+02:00"},
      {"Mar 6, 2024", "2024-03-06T00:00:00Z"},
      {"Wed, 06 Mar 2024 01:02:03 XYZT", "2024-03-06T01:02:03Z"},
      // RFC 3339 / ISO 8601
      {"2024-03-05T09:30:00Z", "2024-03-05T09:30:00Z"},
      {"2024-03-05t09:30:00z", "2024-03-05T09:30:00Z"},
      {"2024-03-05T09:30:00.123Z", "2024-03-05T09:30:00.123Z"},
      {"2024-03-05T09:30:00,5+01:00", "2024-03-05T09:30:00.5+01:00"},
      {"2024-03-05T09:30:00.1234567891-05:00",
       "2024-03-05T09:30:00.123456789-05:00"},
      {"2024-03-05T09:30:00+0100", "2024-03-05T09:30:00+01:00"},
      {"2024-03-05T09:30:00+01", "2024-03-05T09:30:00+01:00"},
      {"2024-03-05T09:30", "2024-03-05T09:30:00Z"},
      {"2024-03-05 09:30:00 -07:00", "2024-03-05T09:30:00-07:00"},
      {"2024-03-05 09:30:00 UTC", "2024-03-05T09:30:00Z"},
      {"2024-03-05", "2024-03-05T00:00:00Z"},
      {"  2024-02-29\n", "2024-02-29T00:00:00Z"},
  };
  for (const auto& [text, want] : cases) {
    auto time = ParseDate(text);
    ASSERT_TRUE(time.has_value()) << text;
    EXPECT_EQ(base::FormatRFC3339(*time), want) << text;
  }
}

// Forms that fell back to the current time before: reduced ISO 8601
// precision, time-zone database names of the Etc area, and an offset
// written after GMT or UTC.
TEST(ParseDateTest, WilderForms) {
  const std::pair<std::string, std::string> cases[] = {
      {"2003", "2003-01-01T00:00:00Z"},
      {"2003-12", "2003-12-01T00:00:00Z"},
      {" 1999-02 ", "1999-02-01T00:00:00Z"},
      {"Thu, 01 Jan 2004 19:48:21 Etc/GMT", "2004-01-01T19:48:21Z"},
      {"Thu, 01 Jan 2004 19:48:21 Etc/UTC", "2004-01-01T19:48:21Z"},
      {"Thu, 01 Jan 2004 19:48:21 etc/zulu", "2004-01-01T19:48:21Z"},
      {"Thu, 01 Jan 2004 19:48:21 Etc/GMT0", "2004-01-01T19:48:21Z"},
      {"Thu, 01 Jan 2004 19:48:21 Etc/GMT+5", "2004-01-01T19:48:21-05:00"},
      {"Thu, 01 Jan 2004 19:48:21 Etc/GMT-14", "2004-01-01T19:48:21+14:00"},
      {"Thu, 01 Jan 2004 19:48:21 GMT+05:00", "2004-01-01T19:48:21+05:00"},
      {"Thu, 01 Jan 2004 19:48:21 GMT-08:00", "2004-01-01T19:48:21-08:00"},
      {"Thu, 01 Jan 2004 19:48:21 GMT-0330", "2004-01-01T19:48:21-03:30"},
      {"Thu, 01 Jan 2004 19:48:21 UTC+1", "2004-01-01T19:48:21+01:00"},
      {"Thu, 01 Jan 2004 19:48:21 GMT+00:00 (GMT)", "2004-01-01T19:48:21Z"},
  };
  for (const auto& [text, want] : cases) {
    auto time = ParseDate(text);
    ASSERT_TRUE(time.has_value()) << text;
    EXPECT_EQ(base::FormatRFC3339(*time), want) << text;
  }
  for (const char* text : {"20031", "2003-1", "2003-13", "2003-00",
                           "Thu, 01 Jan 2004 19:48:21 Etc/GMT+15",
                           "Thu, 01 Jan 2004 19:48:21 Etc/Nowhere",
                           "Thu, 01 Jan 2004 19:48:21 GMT+123"}) {
    EXPECT_EQ(ParseDate(text), std::nullopt) << text;
  }
}

TEST(ParseDateTest, UnreadableIsAbsent) {
  const std::string cases[] = {
      "",
      "yesterday",
      "2024-02-30",
      "2023-02-29T00:00:00Z",
      "2024-13-01",
      "2024-03-05T25:00:00Z",
      "2024-03-05T09:60:00Z",
      "2024-03-05T09:30:00+25:00",
      "2024-03-05T09:30:00 nonsense here",
      "Wed, 32 Mar 2024 01:02:03 GMT",
      "Wed, 06 Foo 2024 01:02:03 GMT",
      "06/03/2024",
      "Wed, 06 Mar 2024 13:02:03 PM",
      "1709631000",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(ParseDate(text), std::nullopt) << text;
  }
}

TEST(PrepareXMLTest, RewritesOnlyWhatAStrictParserRejects) {
  const std::pair<std::string, std::string> cases[] = {
      {"<a>&amp;&lt;&#38;&#x26;</a>", "<a>&amp;&lt;&#38;&#x26;</a>"},
      {"<a>&nbsp;&hellip;</a>", "<a>&#160;&#8230;</a>"},
      {"<a>Q&A & &unknown; &#xZZ; &</a>",
       "<a>Q&amp;A &amp; &amp;unknown; &amp;#xZZ; &amp;</a>"},
      {"<a href=\"?a=1&b=2\"/>", "<a href=\"?a=1&amp;b=2\"/>"},
      {"<a><![CDATA[& &nbsp;]]>&</a>", "<a><![CDATA[& &nbsp;]]>&amp;</a>"},
      {"<!-- & --><?pi & ?><a/>", "<!-- & --><?pi & ?><a/>"},
      {"<!DOCTYPE a [<!ENTITY e \"&#38;\">]><a>&e;</a>",
       "<!DOCTYPE a [<!ENTITY e \"&#38;\">]><a>&amp;e;</a>"},
      {"<!DOCTYPE a [ <!ENTITY e \"x\"> ]\n><a>&</a>",
       "<!DOCTYPE a [ <!ENTITY e \"x\"> ]\n><a>&amp;</a>"},
      {"\xEF\xBB\xBF \n<a/>", "<a/>"},
      {"junk<a/>", "<a/>"},
  };
  for (const auto& [in, want] : cases) {
    std::string storage;
    EXPECT_EQ(internal::PrepareXML(in, storage), want) << in;
  }
}

class FetchFeedTest : public ::testing::Test {
 protected:
  testsupport::TempHome home_;
  testsupport::LocalServer server_;
  http::Client client_;
};

TEST_F(FetchFeedTest, SendsUserAgentAndParses) {
  server_.Serve("/feed", {200, readFixture("rss20.xml"), "text/html", {}});
  auto feed = FetchFeed(client_, server_.url("/feed"));
  ASSERT_THAT(feed, IsOk());
  EXPECT_EQ(feed->items.size(), 3u);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].headers["user-agent"], "Tidewell/1.0");

  Parser parser(std::make_shared<http::Client>());
  auto again = parser.ParseURL(server_.url("/feed"));
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(again->title, "Harbour & Tide News");
}

TEST_F(FetchFeedTest, StatusOutside2xxFails) {
  const std::pair<int, std::string> cases[] = {
      {404, "http error: 404 Not Found"},
      {500, "http error: 500 Internal Server Error"},
      {410, "http error: 410 Gone"},
      {302, "http error: 302 Found"},  // a redirect without a Location
      {299, ""},
  };
  for (const auto& [status, message] : cases) {
    std::string path = "/s" + std::to_string(status);
    server_.Serve(path,
                  {status, readFixture("rss20.xml"), "application/xml", {}});
    if (status == 299) {
      // 299 is a success: the body is parsed.
      EXPECT_THAT(FetchFeed(client_, server_.url(path)), IsOk());
      continue;
    }
    EXPECT_THAT(FetchFeed(client_, server_.url(path)), HasError(message));
  }
  server_.Serve(
      "/page",
      {200, "<html><body>not a feed</body></html>", "application/rss+xml", {}});
  EXPECT_THAT(FetchFeed(client_, server_.url("/page")),
              HasError("Failed to detect feed type"));
}

}  // namespace
}  // namespace rss
