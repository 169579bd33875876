/*
 * Exercises yaml::Encode and yaml::Decode on small records, comparing written documents byte for
 * byte and decoded records field by field. A record takes part through a Describe overload that
 * passes its fields by reference to a Mapper, so one list of fields drives both writing and
 * reading. Stamp goes another way: a ScalarTraits specialization turns it into one scalar and
 * back. The write tests come first, then the read tests and their error messages, and last a
 * seeded random round trip that checks the written text with libyaml's own parser as well as with
 * Decode.
 */
#include "yaml/yaml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "support/support.h"

namespace yamltest {

// Records shaped like the project's files.
struct Sync {
  bool enabled = false;
  std::string interval;
  // Wider than concurrency, an int: the reader checks a number against the width of its own field,
  // so 2147483648 fits here but is an error there.
  int64_t jitter = 0;
  bool on_startup = false;
  int concurrency = 0;
};
// The order of the Field calls is the order of the keys in the written text, so moving a line
// changes the expected documents below. Reading does not depend on it: a key may come anywhere,
// and one that is absent leaves its field at the default.
void Describe(yaml::Mapper& m, Sync& s) {
  m.Field("enabled", s.enabled);
  m.Field("interval", s.interval);
  m.Field("jitter", s.jitter);
  m.Field("on_startup", s.on_startup);
  m.Field("concurrency", s.concurrency);
}

struct Feed {
  std::string name;
  std::string url;
  std::string category;
  std::vector<std::string> tags;
};
void Describe(yaml::Mapper& m, Feed& f) {
  m.Field("name", f.name);
  m.Field("url", f.url);
  m.Field("category", f.category);
  // With kOmitEmpty an empty list drops its key altogether. Without the flag it would be written
  // as "tags: []", as happens to feeds in an empty Feeds.
  m.Field("tags", f.tags, yaml::kOmitEmpty);
}

struct Feeds {
  Sync sync;
  std::vector<Feed> feeds;
};
void Describe(yaml::Mapper& m, Feeds& f) {
  m.Field("sync", f.sync);
  m.Field("feeds", f.feeds);
}

// A point in time kept as its own text, to show the custom-scalar hook.
struct Stamp {
  // Empty stands for a time that was never set. Such a value can be held and can result from
  // decoding, but Format refuses to write it.
  std::string rfc3339;
};

struct FrontMatter {
  std::string category;
  std::string feed;
  Stamp published_at;
  Stamp read_at;
  std::string title;
  std::string url;
};
void Describe(yaml::Mapper& m, FrontMatter& a) {
  m.Field("category", a.category);
  m.Field("feed", a.feed);
  m.Field("published_at", a.published_at);
  m.Field("read_at", a.read_at);
  m.Field("title", a.title);
  m.Field("url", a.url);
}

// Wraps one string so that a scalar's style can be tested behind the fixed prefix "value: ".
struct Text {
  std::string value;
};
void Describe(yaml::Mapper& m, Text& t) { m.Field("value", t.value); }

struct Nested {
  // A std::map iterates in key order, so entries are written sorted by byte value and not as
  // inserted.
  std::map<std::string, Feed> by_key;
  std::vector<std::string> empty_list;
  Sync record;
  std::map<std::string, std::string> empty_map;
  std::vector<Feeds> deep;
};
void Describe(yaml::Mapper& m, Nested& n) {
  m.Field("by_key", n.by_key);
  m.Field("empty_list", n.empty_list);
  m.Field("record", n.record, yaml::kOmitEmpty);  // records are never omitted
  m.Field("empty_map", n.empty_map);
  m.Field("deep", n.deep, yaml::kOmitEmpty);
}

}  // namespace yamltest

// Stands outside yamltest because a specialization of a yaml template has to be declared in yaml
// or a namespace that encloses it, here the global one.
template <>
struct yaml::ScalarTraits<yamltest::Stamp> {
  // A failure here fails the whole Encode call, so a FrontMatter with either of its two times
  // unset produces no document at all.
  static base::Result<std::string> Format(const yamltest::Stamp& s) {
    if (s.rfc3339.empty()) return base::Fail("time has no text");
    return s.rfc3339;
  }
  static base::Status Parse(std::string_view text, yamltest::Stamp& out) {
    if (text.size() < 10) return base::Failf("parsing time \"{}\"", text);
    out.rfc3339 = std::string(text);
    return {};
  }
};

namespace yamltest {
namespace {

// Fixes the layout: nested content starts at the next multiple of four columns. The dashes under
// feeds stand at column 4, the keys after them at 6, and the dashes under tags at 8. The second
// feed has no tags, so its entry ends at category.
TEST(YamlWrite, FeedsFileWithTwoFeeds) {
  Feeds f;
  f.sync = {true, "30m", 0, true, 5};
  f.feeds = {{"Example Blog",
              "https://example.com/feed.xml",
              "tech",
              {"news", "weekly"}},
             {"Second", "https://example.org/rss", "default", {}}};
  const std::string want =
      "sync:\n"
      "    enabled: true\n"
      "    interval: 30m\n"
      "    jitter: 0\n"
      "    on_startup: true\n"
      "    concurrency: 5\n"
      "feeds:\n"
      "    - name: Example Blog\n"
      "      url: https://example.com/feed.xml\n"
      "      category: tech\n"
      "      tags:\n"
      "        - news\n"
      "        - weekly\n"
      "    - name: Second\n"
      "      url: https://example.org/rss\n"
      "      category: default\n";
  base::Result<std::string> got = yaml::Encode(f);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, want);

  // Decodes the fixed text and not the encoder's output, so a fault shared by writer and reader
  // cannot hide itself.
  base::Result<Feeds> back = yaml::Decode<Feeds>(want);
  ASSERT_THAT(back, IsOk());
  // Has to be an ASSERT: the lines after it index the vector, which is undefined if fewer than two
  // feeds were read.
  ASSERT_EQ(back->feeds.size(), 2u);
  EXPECT_EQ(back->feeds[0].tags, (std::vector<std::string>{"news", "weekly"}));
  EXPECT_EQ(back->feeds[1].url, "https://example.org/rss");
  EXPECT_EQ(back->sync.concurrency, 5);
  EXPECT_EQ(back->sync.interval, "30m");
}

// An empty interval must be written as "", because a key with nothing after it reads back as null.
// The record's zero and false values are written out too, and feeds stays as [] because it lacks
// kOmitEmpty.
TEST(YamlWrite, EmptyFeedsFile) {
  base::Result<std::string> got = yaml::Encode(Feeds{});
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got,
            "sync:\n"
            "    enabled: false\n"
            "    interval: \"\"\n"
            "    jitter: 0\n"
            "    on_startup: false\n"
            "    concurrency: 0\n"
            "feeds: []\n");
}

// Text from ScalarTraits is written plain here, although the same characters in a string field
// would be quoted, as the table in ScalarStyles shows. The title needs quotes for its colon
// followed by a space; the URL does not, since its colon is followed by a slash and its # has no
// space before it.
TEST(YamlWrite, FrontMatterWithCustomScalars) {
  FrontMatter a{"tech",
                "Example Blog",
                {"2024-03-05T09:30:00Z"},
                {"0001-01-01T00:00:00Z"},
                "Hello World: Part 2",
                "https://example.com/a?x=1#frag"};
  const std::string want =
      "category: tech\n"
      "feed: Example Blog\n"
      "published_at: 2024-03-05T09:30:00Z\n"
      "read_at: 0001-01-01T00:00:00Z\n"
      "title: 'Hello World: Part 2'\n"
      "url: https://example.com/a?x=1#frag\n";
  base::Result<std::string> got = yaml::Encode(a);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, want);

  base::Result<FrontMatter> back = yaml::Decode<FrontMatter>(want);
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(back->published_at.rfc3339, "2024-03-05T09:30:00Z");
  EXPECT_EQ(back->read_at.rfc3339, "0001-01-01T00:00:00Z");
  EXPECT_EQ(back->title, "Hello World: Part 2");
}

TEST(YamlWrite, CustomScalarErrors) {
  FrontMatter a;  // no time text: the formatter refuses
  EXPECT_THAT(yaml::Encode(a), HasError("time has no text"));
  EXPECT_THAT(yaml::Decode<FrontMatter>("title: x\nread_at: soon\n"),
              HasError("yaml: line 2: parsing time \"soon\""));
  // A list is refused by the reader itself; Parse takes only the text of a scalar.
  EXPECT_THAT(yaml::Decode<FrontMatter>("read_at: [1, 2]\n"),
              HasError("yaml: line 1: cannot unmarshal !!seq into scalar"));
  // Null leaves the field alone.
  base::Result<FrontMatter> null_time =
      yaml::Decode<FrontMatter>("read_at: ~\n");
  // Parse would reject "~" as too short, so success here shows that null never gets that far.
  ASSERT_THAT(null_time, IsOk());
  EXPECT_EQ(null_time->read_at.rfc3339, "");
}

// "Alpha" is inserted second but written first, because an uppercase A sorts before a lowercase z.
// The expected text also covers deeper levels of the four-column rule: below the key sync at
// column 6 the fields stand at 8, and below tags at column 10 the dashes stand at 12.
TEST(YamlWrite, NestingAndEmptyCollections) {
  Nested n;
  n.by_key["zeta"] = {"Z", "u", "c", {"a"}};
  n.by_key["Alpha"] = {"A", "u", "c", {}};
  // The braces build one Feeds: a default Sync, then a list of one Feed named "in" with the single
  // tag "t".
  n.deep.push_back({{}, {{"in", "u", "c", {"t"}}}});
  const std::string want =
      "by_key:\n"
      "    Alpha:\n"
      "        name: A\n"
      "        url: u\n"
      "        category: c\n"
      "    zeta:\n"
      "        name: Z\n"
      "        url: u\n"
      "        category: c\n"
      "        tags:\n"
      "            - a\n"
      "empty_list: []\n"
      "record:\n"
      "    enabled: false\n"
      "    interval: \"\"\n"
      "    jitter: 0\n"
      "    on_startup: false\n"
      "    concurrency: 0\n"
      "empty_map: {}\n"
      "deep:\n"
      "    - sync:\n"
      "        enabled: false\n"
      "        interval: \"\"\n"
      "        jitter: 0\n"
      "        on_startup: false\n"
      "        concurrency: 0\n"
      "      feeds:\n"
      "        - name: in\n"
      "          url: u\n"
      "          category: c\n"
      "          tags:\n"
      "            - t\n";
  base::Result<std::string> got = yaml::Encode(n);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, want);

  base::Result<Nested> back = yaml::Decode<Nested>(want);
  ASSERT_THAT(back, IsOk());
  // Checked before the lookup below, since operator[] adds a missing key and would change the
  // size.
  EXPECT_EQ(back->by_key.size(), 2u);
  EXPECT_EQ(back->by_key["zeta"].tags, std::vector<std::string>{"a"});
  ASSERT_EQ(back->deep.size(), 1u);
  ASSERT_EQ(back->deep[0].feeds.size(), 1u);
  EXPECT_EQ(back->deep[0].feeds[0].tags, std::vector<std::string>{"t"});
}

// A block mapping without entries would leave an empty document, which reads as null, so the top
// level needs the flow form too.
TEST(YamlWrite, EmptyMapAtTop) {
  EXPECT_EQ(*yaml::Encode(std::map<std::string, std::string>{}), "{}\n");
}

// Returns a failure as text, so that a bad case shows up as a mismatch containing the message and
// the loop over the table goes on.
std::string encodeText(const std::string& value) {
  base::Result<std::string> out = yaml::Encode(Text{value});
  return out ? *out : "error: " + out.error().message();
}

TEST(YamlWrite, ScalarStyles) {
  struct Case {
    std::string text;
    std::string want;  // the document written for {value: text}
  };
  // Each group shows one style, and near misses mark the borders: "0x" has no digits and stays
  // plain while "0x1F" is a number and is quoted. Inside single quotes a quote is doubled, so
  // 'quoted' gets three at each end. Blocks end in |- for no final line break, | for one and |+
  // for more. A leading space, or text that is only a break, rules out a block and falls back to
  // escapes. The NUL case passes its length, as the string would otherwise end at the NUL.
  const Case cases[] = {
      // Plain where the plain form reads back as the same text.
      {"hello", "value: hello\n"},
      {"Example Blog", "value: Example Blog\n"},
      {"30m", "value: 30m\n"},
      {"https://example.com/a:b", "value: https://example.com/a:b\n"},
      {"a#b", "value: a#b\n"},
      {"-abc", "value: -abc\n"},
      {"C++ [draft], {x}", "value: C++ [draft], {x}\n"},
      {"héllo wörld — ✓", "value: héllo wörld — ✓\n"},
      {"it's", "value: it's\n"},
      {"1.2.3", "value: 1.2.3\n"},
      {"2024-03-05x", "value: 2024-03-05x\n"},
      {"0x", "value: 0x\n"},
      {"nullable", "value: nullable\n"},
      // Double quotes where the plain form is another type.
      {"", "value: \"\"\n"},
      {"~", "value: \"~\"\n"},
      {"null", "value: \"null\"\n"},
      {"Null", "value: \"Null\"\n"},
      {"NULL", "value: \"NULL\"\n"},
      {"true", "value: \"true\"\n"},
      {"False", "value: \"False\"\n"},
      {"yes", "value: \"yes\"\n"},
      {"NO", "value: \"NO\"\n"},
      {"on", "value: \"on\"\n"},
      {"Off", "value: \"Off\"\n"},
      {"y", "value: \"y\"\n"},
      {"N", "value: \"N\"\n"},
      {"0", "value: \"0\"\n"},
      {"-12", "value: \"-12\"\n"},
      {"+7", "value: \"+7\"\n"},
      {"1_000", "value: \"1_000\"\n"},
      {"0755", "value: \"0755\"\n"},
      {"0x1F", "value: \"0x1F\"\n"},
      {"0o17", "value: \"0o17\"\n"},
      {"0b101", "value: \"0b101\"\n"},
      {"1.5", "value: \"1.5\"\n"},
      {".5", "value: \".5\"\n"},
      {"1e3", "value: \"1e3\"\n"},
      {"-1.2E-3", "value: \"-1.2E-3\"\n"},
      {"1.", "value: \"1.\"\n"},
      {".inf", "value: \".inf\"\n"},
      {"-.Inf", "value: \"-.Inf\"\n"},
      {".NaN", "value: \".NaN\"\n"},
      {"1:20", "value: \"1:20\"\n"},
      {"190:20:30.15", "value: \"190:20:30.15\"\n"},
      {"2024-03-05", "value: \"2024-03-05\"\n"},
      {"2024-3-5", "value: \"2024-3-5\"\n"},
      {"2024-03-05T09:30:00Z", "value: \"2024-03-05T09:30:00Z\"\n"},
      {"2001-12-14 21:59:43.10 -5", "value: \"2001-12-14 21:59:43.10 -5\"\n"},
      {"<<", "value: \"<<\"\n"},
      // Single quotes where the plain form is not allowed.
      {"Hello World: Part 2", "value: 'Hello World: Part 2'\n"},
      {"ends with colon:", "value: 'ends with colon:'\n"},
      {" leading", "value: ' leading'\n"},
      {"trailing ", "value: 'trailing '\n"},
      {"a #comment", "value: 'a #comment'\n"},
      {"#hash", "value: '#hash'\n"},
      {"- item", "value: '- item'\n"},
      {"-", "value: '-'\n"},
      {"---", "value: '---'\n"},
      {"...more", "value: '...more'\n"},
      {"[x]", "value: '[x]'\n"},
      {"{x}", "value: '{x}'\n"},
      {"*ref", "value: '*ref'\n"},
      {"&anchor", "value: '&anchor'\n"},
      {"!tag", "value: '!tag'\n"},
      {"|pipe", "value: '|pipe'\n"},
      {">fold", "value: '>fold'\n"},
      {"%dir", "value: '%dir'\n"},
      {"@at", "value: '@at'\n"},
      {"`tick", "value: '`tick'\n"},
      {"?q", "value: '?q'\n"},
      {":c", "value: ':c'\n"},
      {"'quoted'", "value: '''quoted'''\n"},
      {"\"dq\"", "value: '\"dq\"'\n"},
      // Double quotes with escapes for what single quotes cannot hold.
      {"tab\there", "value: \"tab\\there\"\n"},
      {"bell\a", "value: \"bell\\a\"\n"},
      {std::string("nul\0x", 5), "value: \"nul\\0x\"\n"},
      {"cr\rlf", "value: \"cr\\rlf\"\n"},
      {"del\x7f", "value: \"del\\x7F\"\n"},
      {"nel\u0085", "value: \"nel\\N\"\n"},
      {"ls\u2028ps\u2029", "value: \"ls\\Lps\\P\"\n"},
      {"bom\ufeff", "value: \"bom\\uFEFF\"\n"},
      {"esc\x1b", "value: \"esc\\e\"\n"},
      {"bad\xff utf8", "value: bad\xef\xbf\xbd utf8\n"},
      {" \"both\" \\ ", "value: ' \"both\" \\ '\n"},
      {"\n", "value: \"\\n\"\n"},
      {" lead\nline", "value: \" lead\\nline\"\n"},
      // Literal blocks for line breaks, chomping as needed.
      {"one\ntwo", "value: |-\n    one\n    two\n"},
      {"one\ntwo\n", "value: |\n    one\n    two\n"},
      {"one\n\n", "value: |+\n    one\n\n"},
      {"one\n\n\n", "value: |+\n    one\n\n\n"},
      {"a\n\n  b  \n#c", "value: |-\n    a\n\n      b  \n    #c\n"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes control characters, which keeps the failing case readable in the log.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(encodeText(c.text), c.want);
  }
}

// Block text follows the same column rule as other nested content: 8 for interval, whose key is at
// 4, and 12 for a tag whose dash is at 8. Only interval ends in a line break, so it gets | and the
// others |-.
TEST(YamlWrite, LiteralBlocksInListsAndRecords) {
  Feeds f;
  f.sync.interval = "line one\nline two\n";
  f.feeds = {{"multi\nline", "u", "c", {"x\ny"}}};
  const std::string want =
      "sync:\n"
      "    enabled: false\n"
      "    interval: |\n"
      "        line one\n"
      "        line two\n"
      "    jitter: 0\n"
      "    on_startup: false\n"
      "    concurrency: 0\n"
      "feeds:\n"
      "    - name: |-\n"
      "        multi\n"
      "        line\n"
      "      url: u\n"
      "      category: c\n"
      "      tags:\n"
      "        - |-\n"
      "            x\n"
      "            y\n";
  base::Result<std::string> got = yaml::Encode(f);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, want);
  base::Result<Feeds> back = yaml::Decode<Feeds>(*got);
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(back->sync.interval, "line one\nline two\n");
  EXPECT_EQ(back->feeds[0].name, "multi\nline");
  EXPECT_EQ(back->feeds[0].tags, std::vector<std::string>{"x\ny"});
}

// A key has to fit on one line, so "two\nlines" is double-quoted here, where as a value it would
// become a literal block. The value "y" is quoted because its plain form is a boolean, while "1x"
// is no number and stays plain.
TEST(YamlWrite, MapKeysAreQuotedLikeValues) {
  std::map<std::string, std::string> m{
      {"a: b", "1x"}, {"true", "x"}, {"two\nlines", "y"}};
  EXPECT_EQ(*yaml::Encode(m),
            "'a: b': 1x\n\"true\": x\n\"two\\nlines\": \"y\"\n");
  base::Result<std::map<std::string, std::string>> back =
      yaml::Decode<std::map<std::string, std::string>>(*yaml::Encode(m));
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(*back, m);
}

// Keys the records do not know (extra, unknown, color) are skipped along with whatever is nested
// in them. The tags of B have their dashes in the same column as the key, which is valid YAML, and
// keys left out keep their defaults.
TEST(YamlRead, LenientKeysAndFlowOrBlockLists) {
  base::Result<Feeds> f = yaml::Decode<Feeds>(
      "# hand edited\n"
      "extra: {deep: [1, 2, {x: y}]}\n"
      "sync:\n"
      "  enabled: yes\n"
      "  unknown: 3\n"
      "feeds:\n"
      "  - name: A\n"
      "    tags: [one, \"two\", 'three']\n"
      "    color: blue\n"
      "  - name: B\n"
      "    tags:\n"
      "    - x\n"
      "  - {name: C, url: http://c}\n");
  ASSERT_THAT(f, IsOk());
  EXPECT_TRUE(f->sync.enabled);
  EXPECT_EQ(f->sync.interval, "");
  EXPECT_EQ(f->sync.concurrency, 0);
  ASSERT_EQ(f->feeds.size(), 3u);
  EXPECT_EQ(f->feeds[0].tags,
            (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(f->feeds[1].tags, std::vector<std::string>{"x"});
  EXPECT_EQ(f->feeds[2].url, "http://c");
}

TEST(YamlRead, EmptyDocumentsAndNulls) {
  // Each of these holds no value or just a null, and decodes to a default record without an error.
  for (const char* text :
       {"", "\n", "# only a comment\n", "---\n", "~\n", "null"}) {
    SCOPED_TRACE(text);
    base::Result<Feeds> f = yaml::Decode<Feeds>(text);
    ASSERT_THAT(f, IsOk());
    EXPECT_TRUE(f->feeds.empty());
  }
  // A key with nothing after it and one with ~ are both null, which is accepted even where a
  // record or a list is due.
  base::Result<Feeds> nulls = yaml::Decode<Feeds>("sync:\nfeeds: ~\n");
  ASSERT_THAT(nulls, IsOk());
  EXPECT_TRUE(nulls->feeds.empty());
}

TEST(YamlRead, ScalarConversions) {
  // The literal is split in the middle of a line, so the concurrency value is "1_0"; its
  // underscore is ignored, giving 10. The sign applies to the hex number as a whole: -0x10 is -16.
  base::Result<Sync> s = yaml::Decode<Sync>(
      "enabled: True\ninterval: 45\njitter: -0x10\nconcurrency: "
      "1_0\non_startup: off\n");
  ASSERT_THAT(s, IsOk());
  EXPECT_TRUE(s->enabled);
  EXPECT_EQ(s->interval,
            "45");  // a number where a text is due is taken as text
  EXPECT_EQ(s->jitter, -16);
  EXPECT_EQ(s->concurrency, 10);
  EXPECT_FALSE(s->on_startup);

  // The outermost values that still fit. The error table below goes one past each upper limit and
  // expects a failure.
  base::Result<Sync> limits = yaml::Decode<Sync>(
      "jitter: -9223372036854775808\nconcurrency: 2147483647\n");
  ASSERT_THAT(limits, IsOk());
  EXPECT_EQ(limits->jitter, INT64_MIN);
  EXPECT_EQ(limits->concurrency, INT32_MAX);
  // The alias sits under a key the record does not read, and must still resolve without an error.
  base::Result<Sync> anchors =
      yaml::Decode<Sync>("interval: &i 5m\nfoo: *i\njitter: !!int 3\n");
  ASSERT_THAT(anchors, IsOk());
  EXPECT_EQ(anchors->jitter, 3);
  // A finished collection can be named again later.
  base::Result<Feeds> shared = yaml::Decode<Feeds>(
      "feeds:\n  - name: a\n    tags: &t [x, y]\n  - name: b\n    tags: *t\n");
  ASSERT_THAT(shared, IsOk());
  ASSERT_EQ(shared->feeds.size(), 2u);
  EXPECT_EQ(shared->feeds[1].tags, (std::vector<std::string>{"x", "y"}));
}

TEST(YamlRead, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"enabled: true\ninterval: 1m\njitter: abc\n",
       "yaml: line 3: cannot unmarshal !!str `abc` into int"},
      {"jitter: \"12\"\n",
       "yaml: line 1: cannot unmarshal !!str `12` into int"},
      {"jitter: 1.5\n",
       "yaml: line 1: cannot unmarshal !!float `1.5` into int"},
      {"jitter: 2024-03-05\n",
       "yaml: line 1: cannot unmarshal !!timestamp `2024-03-05` into int"},
      {"jitter: 9223372036854775808\n",
       "yaml: line 1: cannot unmarshal !!int `9223372036854775808` into int"},
      {"concurrency: 2147483648\n",
       "yaml: line 1: cannot unmarshal !!int `2147483648` into int"},
      {"enabled: maybe\n",
       "yaml: line 1: cannot unmarshal !!str `maybe` into bool"},
      {"enabled: 1\n", "yaml: line 1: cannot unmarshal !!int `1` into bool"},
      {"\n\ninterval: [a]\n",
       "yaml: line 3: cannot unmarshal !!seq into string"},
      {"interval:\n  a: b\n",
       "yaml: line 2: cannot unmarshal !!map into string"},
      {"just text\n",
       "yaml: line 1: cannot unmarshal !!str `just text` into mapping"},
      {"- a\n", "yaml: line 1: cannot unmarshal !!seq into mapping"},
      {"interval: a\n  bad: b\n",
       "yaml: line 2: mapping values are not allowed in this context"},
      {"interval: [a, b\n", "yaml: line 2: did not find expected ',' or ']'"},
      {"interval: \"open\n", "yaml: line 2: found unexpected end of stream"},
      {"a: 1\ninterval: *nope\n",
       "yaml: line 2: unknown anchor 'nope' referenced"},
      {"a: &x [1, *x]\n", "yaml: line 1: anchor 'x' value contains itself"},
      {"a: &x\n  b: &y [*y]\n",
       "yaml: line 2: anchor 'y' value contains itself"},
      {"a: 1\n\tb: 2\n",
       "yaml: line 2: found a tab character that violates indentation"},
      {"a: \x01\n", "yaml: line 1: control characters are not allowed"},
      {"a: ok\nb: \xff\n", "yaml: line 2: invalid leading UTF-8 octet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(yaml::Decode<Sync>(c.text), HasError(c.want));
  }
  EXPECT_THAT(
      yaml::Decode<Feeds>("feeds: nope\n"),
      HasError("yaml: line 1: cannot unmarshal !!str `nope` into list"));
  // A lone scalar is not taken as a list of one element.
  EXPECT_THAT(
      yaml::Decode<Feeds>("feeds:\n    - name: a\n      tags: solo\n"),
      HasError("yaml: line 3: cannot unmarshal !!str `solo` into list"));
  EXPECT_THAT(yaml::Decode<Nested>("by_key: [a]\n"),
              HasError("yaml: line 1: cannot unmarshal !!seq into mapping"));
}

// The message names two lines, that of the repeated key and that of its first use: here 3 and 1.
TEST(YamlRead, DuplicateKeysFail) {
  EXPECT_THAT(
      yaml::Decode<Sync>("jitter: 1\nenabled: true\njitter: 2\n"),
      HasError(
          "yaml: line 3: mapping key \"jitter\" already defined at line 1"));
  // Also inside parts the record does not read, and in maps.
  EXPECT_THAT(
      yaml::Decode<Sync>("extra:\n  x: 1\n  x: 2\n"),
      HasError("yaml: line 3: mapping key \"x\" already defined at line 2"));
  EXPECT_THAT(
      yaml::Decode<Nested>("by_key:\n    AI: {name: a}\n    AI: {name: b}\n"),
      HasError("yaml: line 3: mapping key \"AI\" already defined at line 2"));
  // Keys differing in case are different keys.
  base::Result<Nested> cased =
      yaml::Decode<Nested>("by_key:\n    AI: {name: a}\n    ai: {name: b}\n");
  ASSERT_THAT(cased, IsOk());
  EXPECT_EQ(cased->by_key.size(), 2u);
}

TEST(YamlRead, DeepNestingIsRefused) {
  // The brackets are never closed, so getting the depth error and not one about a missing ']'
  // shows that the limit stops the parser on the way down, before it reaches the end of the input.
  std::string deep(5000, '[');
  EXPECT_THAT(yaml::Decode<Sync>("a: " + deep + "\n"),
              HasError("yaml: line 1: exceeded max depth of 1000"));
}

// Reads a one-document stream {value: <scalar>} with libyaml's own parser and
// returns the scalar, so the round trip does not rest on our reader.
std::optional<std::string> readBackWithLibyaml(const std::string& doc) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  // libyaml keeps a pointer to these bytes and does not copy them, so doc must outlive the parser.
  // Passing the size lets the input hold any byte.
  yaml_parser_set_input_string(
      &parser, reinterpret_cast<const unsigned char*>(doc.data()), doc.size());
  std::optional<std::string> result;
  // Counts scalars because the key "value" arrives as the first one; the second is the text
  // wanted.
  int scalars = 0;
  for (bool done = false; !done;) {
    yaml_event_t event;
    // A parse error ends the loop. If it comes before the second scalar the result stays empty,
    // which the caller's has_value check reports.
    if (!yaml_parser_parse(&parser, &event)) break;
    if (event.type == YAML_SCALAR_EVENT && ++scalars == 2) {
      // Copies by length, so a NUL inside the text survives, and does so before yaml_event_delete
      // frees the buffer.
      result.emplace(reinterpret_cast<const char*>(event.data.scalar.value),
                     event.data.scalar.length);
      // Events carry text without a resolved type, so an unquoted null would compare equal to the
      // string "null". Dropping the result turns that case into a failure in the caller.
      if (event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
          yaml::ChooseStyle(*result) != yaml::ScalarStyle::kPlain) {
        result.reset();  // written plain only when our analysis says so
      }
    }
    // Must be read before the delete on the next line, which clears the event.
    done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return result;
}

std::string randomText(std::mt19937& rng) {
  // The pieces are indicators, line breaks, look-alikes of other types and broken UTF-8, so that
  // joining them produces awkward neighbours such as "a" followed by ": ". The NUL is built with a
  // count because a plain "\0" literal would become an empty string. No piece starts with a
  // continuation byte, so "\xc3" stays invalid whatever follows it.
  static const std::vector<std::string> kPieces = {
      "a",      "Z",          "0",    "1",      "9",
      ".",      "-",          "---",  "...",    ":",
      ": ",     " #",         "#",    "'",      "\"",
      "\\",     " ",          "  ",   "\t",     "\n",
      "\r",     "\r\n",       "\x01", "\x7f",   std::string(1, '\0'),
      "é",      "✓",          "😀",    "\u0085", "\u2028",
      "\ufeff", "[",          "]",    "{",      "}",
      ",",      "&",          "*",    "!",      "|",
      ">",      "%",          "@",    "`",      "?",
      "~",      "null",       "true", "no",     "0x1F",
      "1:20",   "2024-03-05", "e5",   ".inf",   "<<",
      "\xff",   "\xc3"};
  std::uniform_int_distribution<int> length(0, 8);
  // Both bounds are inclusive, hence the size minus one; likewise a length of 0 is possible and
  // gives the empty string.
  std::uniform_int_distribution<size_t> pick(0, kPieces.size() - 1);
  std::string text;
  for (int n = length(rng); n > 0; --n) text += kPieces[pick(rng)];
  return text;
}

TEST(YamlRoundTrip, RandomTextsReadBackTheSame) {
  // A fixed seed repeats the same texts on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(20240305);
  for (int i = 0; i < 5000; ++i) {
    std::string text = randomText(rng);
    // Invalid UTF-8 is written as U+FFFD; compare against that form.
    std::string want = base::utf8::ToValid(text);
    base::Result<std::string> doc = yaml::Encode(Text{text});
    ASSERT_THAT(doc, IsOk());
    SCOPED_TRACE(testing::PrintToString(text) + " written as " +
                 testing::PrintToString(*doc));
    std::optional<std::string> read = readBackWithLibyaml(*doc);
    // The ASSERTs in this loop stop at the first bad text, and this one also guards the
    // dereference that follows.
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(*read, want);
    // And through our own reader, inside a list as well.
    base::Result<Text> ours = yaml::Decode<Text>(*doc);
    ASSERT_THAT(ours, IsOk());
    ASSERT_EQ(ours->value, want);
    // Puts the same text in three record fields and two list items, where the indentation differs.
    // Even for an empty text the list has two elements, so kOmitEmpty does not drop it and both
    // must come back.
    Feed f{text, text, text, {text, text}};
    base::Result<Feed> back = yaml::Decode<Feed>(*yaml::Encode(f));
    ASSERT_THAT(back, IsOk());
    ASSERT_EQ(back->tags, (std::vector<std::string>{want, want}));
    ASSERT_EQ(back->name, want);
  }
}

}  // namespace
}  // namespace yamltest
