#include "opml/opml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "support/support.h"

namespace opml {

bool operator==(const Subscription& a, const Subscription& b) {
  return a.name == b.name && a.url == b.url && a.category == b.category;
}
bool operator==(const Skipped& a, const Skipped& b) {
  return a.name == b.name && a.url == b.url && a.reason == b.reason;
}
void PrintTo(const Subscription& s, std::ostream* os) {
  *os << "{" << s.name << ", " << s.url << ", " << s.category << "}";
}
void PrintTo(const Skipped& s, std::ostream* os) {
  *os << "{" << s.name << ", " << s.url << ", " << s.reason << "}";
}

namespace {

using ::testing::ElementsAre;

TEST(OpmlParseTest, OutlinesBecomeSubscriptionsUnderTheirParentsText) {
  const char text[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<opml version="2.0">
  <head><title>mine</title></head>
  <body>
    <outline type="rss" title="Top" text="ignored" xmlUrl="https://a.example/top.xml"/>
    <outline text="tech" title="Technology">
      <outline type="rss" text="By text only" xmlUrl=" https://a.example/1 "/>
      <outline type="rss" title="Fish &amp; &lt;Chips&gt; &#233;" xmlUrl="https://a.example/2?x=1&amp;y=2"/>
      <outline text="Nested">
        <outline title="Deep" xmlUrl="https://a.example/3"/>
      </outline>
      <outline type="link" text="No feed" url="https://a.example/page"/>
      <outline title="Again" xmlUrl="https://a.example/1"/>
    </outline>
    <outline title="Categories only by title">
      <outline xmlUrl="https://a.example/unnamed"/>
    </outline>
    <outline text="  spread
      over   lines " xmlUrl="https://a.example/4"/>
  </body>
</opml>)";
  base::Result<Document> doc = Parse(text);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_THAT(
      doc->subscriptions,
      ElementsAre(
          Subscription{"Top", "https://a.example/top.xml", ""},
          Subscription{"By text only", "https://a.example/1", "tech"},
          Subscription{"Fish & <Chips> \xc3\xa9", "https://a.example/2?x=1&y=2",
                       "tech"},
          Subscription{"Deep", "https://a.example/3", "Nested"},
          Subscription{"https://a.example/unnamed", "https://a.example/unnamed",
                       "Categories only by title"},
          Subscription{"spread over lines", "https://a.example/4", ""}));
  EXPECT_THAT(doc->skipped, ElementsAre(Skipped{"No feed", "", "no xmlUrl"},
                                        Skipped{"Again", "https://a.example/1",
                                                "repeated in the file"}));
}

TEST(OpmlParseTest, OpmlOneWithoutHeadAndEmptyBody) {
  base::Result<Document> doc = Parse("<opml version=\"1.0\"><body/></opml>");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_TRUE(doc->subscriptions.empty());
  EXPECT_TRUE(doc->skipped.empty());
}

std::string nested(int depth) {
  std::string text = "<opml><body>\n";
  for (int i = 0; i < depth; ++i) text += "<outline text=\"c\">\n";
  text += "<outline xmlUrl=\"https://a.example/deep\"/>\n";
  for (int i = 0; i < depth; ++i) text += "</outline>";
  return text + "</body></opml>";
}

TEST(OpmlParseTest, BadDocumentsAreClearErrors) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", "not XML: Document is empty (line 1)"},
      {"just some words",
       "not XML: Start tag expected, '<' not found (line 1)"},
      {"<opml><body>\n<outline xmlUrl=\"x\">\n</body></opml>",
       "not XML: Opening and ending tag mismatch: outline line 2 and body "
       "(line 3)"},
      {"<rss version=\"2.0\"><channel/></rss>",
       "not OPML: the root element is <rss>"},
      {"<opml version=\"2.0\"><head/></opml>", "not OPML: no body element"},
      {"<opml><body><outline xmlUrl=\"&undefined;\"/></body></opml>",
       "not XML: Entity 'undefined' not defined (line 1)"},
      // A declared entity is neither expanded nor taken for text.
      {"<!DOCTYPE opml [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>\n"
       "<opml><body>\n<outline title=\"&b;\" xmlUrl=\"https://a.example/\"/>"
       "</body></opml>",
       "entity references are not supported (line 3)"},
      {nested(kMaxDepth), "outlines nest deeper than 32 levels (line 34)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    base::Result<Document> doc = Parse(c.text);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), c.want);
    EXPECT_TRUE(doc.error().Is(base::ErrorKind::kInvalid));
  }
  base::Result<Document> deepest = Parse(nested(kMaxDepth - 1));
  ASSERT_TRUE(deepest) << deepest.error().message();
  EXPECT_EQ(deepest->subscriptions.size(), 1u);
}

#if !defined(_WIN32)
// A file is checked before it is read: a device, a FIFO or a file past the
// bound is refused at once.
TEST(OpmlLoadTest, ReadsOnlyRegularFilesWithinTheBound) {
  testsupport::TempDir dir;
  const std::string fifo = dir.Join("list.opml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_THAT(Load(fifo), HasError("read " + fifo + ": not a regular file"));
  EXPECT_THAT(Load("/dev/zero"),
              HasError("read /dev/zero: not a regular file"));
  const std::string big = dir.Join("big.opml");
  const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{5} << 30), 0);  // sparse: 5 GiB
  ::close(fd);
  EXPECT_THAT(Load(big),
              HasError("read " + big + ": larger than 67108864 bytes"));
  const std::string ok = dir.Write(
      "ok.opml",
      R"(<opml version="2.0"><body><outline text="A" xmlUrl="http://a/"/>)"
      R"(</body></opml>)");
  auto loaded = Load(ok);
  ASSERT_THAT(loaded, IsOk());
  ASSERT_EQ(loaded->subscriptions.size(), 1u);
  EXPECT_EQ(loaded->subscriptions[0].url, "http://a/");
}
#endif

TEST(OpmlWriteTest, CategoriesAsParentsInFirstAppearanceOrder) {
  const std::vector<Subscription> subscriptions = {
      {"Alpha", "https://a.example/1", "tech"},
      {"Loose", "https://a.example/2", ""},
      {"Fish & \"Chips\" <x>", "https://a.example/3?a=1&b=2", "food"},
      {"Beta", "https://a.example/4", "tech"},
  };
  EXPECT_EQ(Write(subscriptions, "gazette subscriptions"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<opml version=\"2.0\">\n"
            "  <head>\n"
            "    <title>gazette subscriptions</title>\n"
            "  </head>\n"
            "  <body>\n"
            "    <outline text=\"tech\" title=\"tech\">\n"
            "      <outline type=\"rss\" text=\"Alpha\" title=\"Alpha\" "
            "xmlUrl=\"https://a.example/1\"/>\n"
            "      <outline type=\"rss\" text=\"Beta\" title=\"Beta\" "
            "xmlUrl=\"https://a.example/4\"/>\n"
            "    </outline>\n"
            "    <outline type=\"rss\" text=\"Loose\" title=\"Loose\" "
            "xmlUrl=\"https://a.example/2\"/>\n"
            "    <outline text=\"food\" title=\"food\">\n"
            "      <outline type=\"rss\" text=\"Fish &amp; &quot;Chips&quot; "
            "&lt;x&gt;\" title=\"Fish &amp; &quot;Chips&quot; &lt;x&gt;\" "
            "xmlUrl=\"https://a.example/3?a=1&amp;b=2\"/>\n"
            "    </outline>\n"
            "  </body>\n"
            "</opml>\n");
  EXPECT_EQ(Write({}, "none"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<opml version=\"2.0\">\n"
            "  <head>\n"
            "    <title>none</title>\n"
            "  </head>\n"
            "  <body>\n"
            "  </body>\n"
            "</opml>\n");
}

TEST(OpmlWriteTest, WhatIsWrittenParsesBackTheSame) {
  const std::vector<Subscription> subscriptions = {
      {"Caf\xc3\xa9 \xe2\x80\x94 news", "https://a.example/1", "tech"},
      {"Loose", "https://a.example/2", ""},
      {"Odd \x01 control", "https://a.example/3?a=1&b=2", "Food & drink"},
  };
  base::Result<Document> back = Parse(Write(subscriptions, "t"));
  ASSERT_TRUE(back) << back.error().message();
  // Control characters, which XML cannot carry, are dropped; the blanks
  // around them collapse.
  EXPECT_THAT(
      back->subscriptions,
      ElementsAre(subscriptions[0], subscriptions[1],
                  Subscription{"Odd control", "https://a.example/3?a=1&b=2",
                               "Food & drink"}));
  EXPECT_TRUE(back->skipped.empty());
}

}  // namespace
}  // namespace opml
