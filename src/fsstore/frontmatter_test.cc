// Article files read back as written, whatever the texts hold; and the
// fast front-matter reader never disagrees with the general YAML reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/utf8.h"
#include "fsstore/internal.h"
#include "fsstore/store.h"
#include "support/support.h"
#include "yaml/time.h"
#include "yaml/yaml.h"

namespace fsstore {
namespace {

// Pieces that trouble a YAML writer or a delimiter search.
const std::vector<std::string> kAwkward = {
    "---",    "Wait---", "\n---\n",    "---\n",  "\n---",
    "--- x",  "...",     ": ",         ":",      " #",
    "#",      "'",       "''",         "\"",     "\\",
    "- ",     "? ",      "[",          "]",      "{",
    "}",      ",",       "&a",         "*b",     "!t",
    "|",      ">",       "%",          "@",      "`",
    " ",      "  ",      "\t",         "\n",     "\r",
    "\r\n",   "\x01",    "\x7f",       "null",   "~",
    "true",   "no",      "123",        "1.5",    "0x1F",
    "é",      "日本",    "\u2028",     "\u0085", "\ufeff",
    "\u00a0", "😀",       "<p>",        "&amp;",  "http://x/?a=1&b=2#f",
    "Hello",  "world",   "2024-03-05", "a: b",   "x\n  y",
};

// Joins 0 to max_pieces random pieces with nothing between them, so neighbours can form sequences
// the list does not hold as one piece: "\n" followed by "---\n" makes a full delimiter line. A
// count of 0 gives the empty text.
std::string randomText(std::mt19937& rng, int max_pieces) {
  std::uniform_int_distribution<int> count(0, max_pieces);
  std::uniform_int_distribution<std::size_t> pick(0, kAwkward.size() - 1);
  std::string text;
  for (int n = count(rng); n > 0; --n) text += kAwkward[pick(rng)];
  return text;
}

base::Time randomTime(std::mt19937& rng) {
  // The bounds are 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, counted in Unix seconds.
  std::uniform_int_distribution<int64_t> seconds(-62135596800LL,
                                                 253402300799LL);
  std::uniform_int_distribution<int> coin(0, 3);
  std::uniform_int_distribution<int64_t> nanos(0, 999999999);
  std::uniform_int_distribution<int> minutes(-23 * 60 - 59, 23 * 60 + 59);
  // One time in four is in UTC; the others get a whole-minute offset of up to 23:59 either way,
  // since RFC 3339 writes offsets in hours and minutes.
  const int offset = coin(rng) == 0 ? 0 : minutes(rng) * 60;
  base::Time t = base::Time::FromUnix(seconds(rng),
                                      coin(rng) == 0 ? nanos(rng) : 0, offset);
  // Keep to the years a file can hold.
  const int year = t.ToCivil().year;
  // The bounds above hold in UTC, but the year is written in local time: the lowest second with an
  // offset of -60 falls on 0000-12-31T23:59. Such a draw becomes the epoch, with its offset kept.
  if (year < 1 || year > 9999) return base::Time::FromUnix(0, 0, offset);
  return t;
}

// Uses EXPECT rather than ASSERT, so one run reports each field that differs. The caller goes on
// after a mismatch and has to look at HasFailure itself. file_name is not compared.
void ExpectSameArticle(const Article& got, const Article& want) {
  EXPECT_EQ(got.title, want.title);
  EXPECT_EQ(got.url, want.url);
  EXPECT_EQ(got.feed, want.feed);
  EXPECT_EQ(got.category, want.category);
  EXPECT_EQ(got.published_at, want.published_at)
      << base::FormatRFC3339(got.published_at) << " vs "
      << base::FormatRFC3339(want.published_at);
  EXPECT_EQ(got.read_at, want.read_at);
  EXPECT_EQ(got.content, want.content);
}

// The front matter of a file formatArticle wrote.
std::string frontOf(const std::string& file) {
  // The search starts at 3, the newline that ends the opening "---", so that an empty front matter
  // is found too. For "---\ntitle: x\n---\n" close is 12, and the result is the 9 bytes "title:
  // x\n", with the newline of its last line.
  const std::size_t close = file.find("\n---\n", 3);
  return file.substr(4, close + 1 - 4);
}

TEST(ArticleFile, EveryWrittenFileReadsBack) {
  std::mt19937 rng(20240305);
  std::uniform_int_distribution<int> coin(0, 1);
  for (int i = 0; i < 3000; ++i) {
    Article a;
    a.title = randomText(rng, 5);
    a.url = randomText(rng, 3);
    a.feed = randomText(rng, 2);
    a.category = randomText(rng, 2);
    a.published_at = randomTime(rng);
    // About half the articles keep the zero read_at, which listings take as unread.
    if (coin(rng)) a.read_at = randomTime(rng);
    a.content = randomText(rng, 8);

    base::Result<std::string> file = formatArticle(a);
    ASSERT_THAT(file, IsOk());
    base::Result<Article> back = parseArticle(*file);
    ASSERT_THAT(back, IsOk()) << *file;
    Article want = a;
    // Parsing trims the body, so the expected content is trimmed by the general function; the
    // other fields must come back exactly as they were set.
    want.content = std::string(base::utf8::TrimSpace(a.content));
    SCOPED_TRACE(*file);
    ExpectSameArticle(*back, want);
    // Stops at the first article that differs, so the output shows one file and not thousands.
    if (::testing::Test::HasFailure()) return;
  }
}

// The layouts the writer produces take the fast path: plain, quoted and
// empty values with any offset.
TEST(FastFrontMatter, TakesTheWrittenLayout) {
  // ": " and " #" would change the meaning of a plain value, and a plain 123 would be a number.
  // The title with ": " also checks that the key ends at the first ": " of its line.
  const std::vector<std::string> titles = {
      "Hello", "Hello World: Part 2", "", "123", "it's", "Wait---", "日本語",
      "a # b"};
  for (const std::string& title : titles) {
    Article a;
    a.title = title;
    a.url = "https://example.com/a?b=c&d=e#f";
    a.feed = "Example Blog";
    a.category = "tech";
    a.published_at = *base::ParseRFC3339("2024-03-04T23:30:00.5-05:00");
    const std::string front = frontOf(*formatArticle(a));
    Article fast;
    // Elsewhere a false merely means falling back to the general reader; here it is a failure,
    // because the written layout must not need the fallback.
    ASSERT_TRUE(parseFrontMatterFast(front, fast)) << front;
    a.content.clear();
    ExpectSameArticle(fast, a);
  }
}

// Whatever the fast reader accepts, the YAML reader reads the same way:
// written front matters and hand-edited variants of them.
TEST(FastFrontMatter, AgreesWithTheYAMLReader) {
  std::mt19937 rng(7);
  const std::vector<std::string> edits = {
      " ",    "  ",   "\t",     "#",          " #",       "'",
      "\"",   "\\",   ":",      ": ",         "-",        "\n",
      "\n ",  "~",    "null",   "---",        "&",        "*",
      "!",    "|",    ">",      "[",          "{",        "\r",
      "\xff", "\xc3", "\u2028", "title: x\n", "url: y\n", "junk: 1\n"};
  std::uniform_int_distribution<std::size_t> pick_edit(0, edits.size() - 1);
  int accepted = 0;
  int tried = 0;
  for (int i = 0; i < 4000; ++i) {
    Article a;
    a.title = randomText(rng, 3);
    a.url = randomText(rng, 2);
    a.feed = randomText(rng, 1);
    a.category = randomText(rng, 1);
    a.published_at = randomTime(rng);
    std::string front = frontOf(*formatArticle(a));
    // Up to three random edits: insert, delete or duplicate a line.
    std::uniform_int_distribution<int> count(0, 3);
    for (int n = count(rng); n > 0; --n) {
      // Drawn anew for each edit, as the one before may have changed the length. Positions are
      // bytes, so an edit can split a multi-byte character and leave invalid UTF-8.
      std::uniform_int_distribution<std::size_t> at(0, front.size());
      const std::size_t pos = at(rng);
      switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0:
          front.insert(pos, edits[pick_edit(rng)]);
          break;
        case 1:
          if (pos < front.size()) front.erase(pos, 1);
          break;
        default: {
          // Searching back from pos - 1 counts a newline at pos as part of the line it ends. In
          // "a: 1\nb: 2\n", pos 4 copies "a: 1\n" and pos 5 copies "b: 2\n". A last line without a
          // newline is not copied. The copy repeats a key, which the fast reader must decline.
          const std::size_t start = front.rfind('\n', pos == 0 ? 0 : pos - 1);
          const std::size_t from = start == std::string::npos ? 0 : start + 1;
          const std::size_t end = front.find('\n', from);
          if (end != std::string::npos) {
            front.insert(from, front.substr(from, end + 1 - from));
          }
        }
      }
    }
    ++tried;
    Article fast;
    // Declining is allowed for any input, so there is nothing to compare; the half-filled article
    // is dropped.
    if (!parseFrontMatterFast(front, fast)) continue;
    ++accepted;
    base::Result<Article> general = yaml::Decode<Article>(front);
    // An input the general reader rejects must not be accepted by the fast one, or an error would
    // go unreported.
    ASSERT_THAT(general, IsOk()) << front;
    SCOPED_TRACE(front);
    ExpectSameArticle(fast, *general);
    if (::testing::Test::HasFailure()) return;
  }
  // Both sides of the comparison were exercised.
  EXPECT_GT(accepted, 0);
  // Without a declined input the edits would have tested nothing beyond the written layout.
  EXPECT_LT(accepted, tried);
}

// The body trim reads only the ends of the body; it must cut exactly where
// the general one does, also around invalid and partial sequences.
TEST(TrimSpace, SameAsTheGeneralTrim) {
  // Whole spaces stand beside fragments that can join into one: "\xe3\x80" and "\x80" make U+3000.
  // U+200B looks blank but is not white space, so the trim has to stop there.
  const std::vector<std::string> pieces = {
      " ",        "\t",       "\n",
      "\r",       "\v",       "\f",
      "x",        "\x80",     "\x85",
      "\xc2",     "\xc2\x85", "\xe3",
      "\xe3\x80", "\u3000",   "\u2028",
      "\u00a0",   "\u200b",   "\xf0\x9f",
      "😀",        "\xff",     "\xe2\x80\xa8\x80"};
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> count(0, 7);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int n = count(rng); n > 0; --n) text += pieces[pick(rng)];
    // The round number in the message tells which text failed, as stray bytes may not print
    // readably.
    ASSERT_EQ(trimSpace(text), base::utf8::TrimSpace(text)) << i;
  }
}

}  // namespace
}  // namespace fsstore
