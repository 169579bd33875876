/*
 * Drives the article store against real files in temporary folders and checks the bytes, names,
 * modes and errors that come out. The early tests take the pure steps alone: turning names into
 * folder names, building a file name from date and title, and writing and parsing the front
 * matter. The later ones run whole paths, where an article is saved into its feed's folder, listed
 * from there as unread and then moved to the same relative place under "archive". The state they
 * share is the folder tree itself, so the order of saves, listings and archives within a test
 * matters. Many tests plant a file, folder or link by hand between two calls, to stand for an
 * edit, an interruption or an obstacle.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/time.h"
#include "fsstore/internal.h"
#include "fsstore/store.h"
#include "support/support.h"

namespace fsstore {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using testsupport::TempDir;

// A value that does not parse is recorded as a failure and replaced by the zero time, so this can
// be used inside an expression. The fatal assertions of the test library cannot be used here,
// because they return without a value.
base::Time T(std::string_view text) {
  base::Result<base::Time> t = base::ParseRFC3339(text);
  if (!t) ADD_FAILURE() << t.error().message();
  return t ? *t : base::Time();
}

// With the defaults an article belongs in tech/example-blog under the date 2024-03-05. The link is
// the same for every article made here, and the store tells articles of one name apart by link, so
// a test that needs two distinct articles of one title and date must change the url itself. The
// read time is not set, which means unread.
Article Make(std::string title, std::string published = "2024-03-05T09:30:00Z",
             std::string feed = "Example Blog", std::string category = "tech",
             std::string content = "BODY") {
  Article a;
  a.title = std::move(title);
  a.url = "https://example.com/a";
  a.published_at = T(published);
  a.feed = std::move(feed);
  a.category = std::move(category);
  a.content = std::move(content);
  return a;
}

// Keeps the order of the input, so that a comparison with ElementsAre checks the order of a
// listing as well as its contents.
std::vector<std::string> Titles(const std::vector<Article>& articles) {
  std::vector<std::string> out;
  for (const Article& a : articles) out.push_back(a.title);
  return out;
}

// A store in a temporary folder with the given subscriptions.
struct Fixture {
  TempDir dir;
  // Must stay declared after dir: members are built in the order of declaration, and the store's
  // paths are taken from dir. Members are destroyed in reverse order, so the store also goes
  // before the folder does.
  Store store{dir.Join("data/content"), dir.Join("data")};

  // The list saved here decides which folders a listing looks at, not what can be saved. With the
  // empty default an article is still written to its folder, but ListArticles does not return it.
  // A constructor cannot use the fatal assertions, hence EXPECT.
  explicit Fixture(const std::vector<Feed>& feeds = {}) {
    FeedsConfig list;
    list.feeds = feeds;
    EXPECT_THAT(store.SaveFeeds(list), IsOk());
  }
  // The path is joined with "/" and nothing is sanitized, so callers pass folder and file names in
  // the form they have on disk.
  std::string content(const std::string& relative) const {
    return dir.Join("data/content/" + relative);
  }
};

using testsupport::ScopedTZ;

TEST(SanitizeName, ReplacesTenCharactersAndLowersCase) {
  // Each replaced character gives one "-", and runs are not merged: the colon and the space in
  // "Tech: A" give "--". Lower case goes character by character, so the last letter of "ΣΑΣ"
  // becomes a plain "σ" and not the final form. The text with a zero byte needs its length, or it
  // would end at "nul". Some literals are split because a hex escape takes in every hex digit that
  // follows: "\x07b" would be read as one escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"News/Tech: A|B", "news-tech--a-b"},
      {"C:\\Users", "c--users"},
      {"", ""},
      {"a*b?c\"d<e>f", "a-b-c-d-e-f"},
      {"  ..Über\tΣΑΣ..  ", "--..über-σασ..--"},
      {std::string("nul\0byte", 8), "nul-byte"},
      // Control characters would reach a terminal that lists the folder.
      {"a\x1b]0;x\x07"
       "b\nc\x7f",
       "a-]0;x-b-c-"},
      {"c1\u0085\u009b\u00a0\u0100", "c1--\u00a0\u0101"},
      // A lone 0xC2 or one before another byte is not a C1 control.
      {"\xc2\xc2"
       "A",
       "\xc2\xc2"
       "a"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(sanitizeName(in), want) << in;
  }
}

// A category or feed name comes from outside the store and becomes one folder name. A name of one
// or two dots would mean the current or the parent folder, so its dots turn into dashes.
TEST(FeedDirs, StayInsideTheContentFolder) {
  Fixture f;
  struct Case {
    std::string category, feed, feed_dir, archive_dir;
  };
  // An empty category or feed drops its level from the path instead of leaving an empty one. In
  // "../.." the slash becomes "-", and the rest is then an ordinary name that points nowhere else.
  // The category "Archive" in any case gets a "-" at its end, which keeps its unread articles out
  // of the folder tree where archived ones are kept.
  const std::vector<Case> cases = {
    {"tech", "Example Blog", "tech/example-blog", "archive/tech/example-blog"},
    {"", "Blog", "blog", "archive/blog"},
    {"News/Tech: A|B", "C:\\Users", "news-tech--a-b/c--users",
     "archive/news-tech--a-b/c--users"},
    {"..", "..", "--/--", "archive/--/--"},
    {".", "x", "-/x", "archive/-/x"},
    {"x", ".", "x/-", "archive/x/-"},
    // The archive tree is no category's folder.
    {"Archive", "foo", "archive-/foo", "archive/archive-/foo"},
    {"ARCHIVE", "", "archive-", "archive/archive-"},
    {"", "archive", "archive", "archive/archive"},
#if defined(_WIN32)
    // Windows drops trailing dots from a name: they become "-".
    {"../..", "...", "..---/---", "archive/..---/---"},
#else
    {"../..", "...", "..-../...", "archive/..-../..."},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category + " / " + c.feed);
    EXPECT_EQ(f.store.GetFeedDir(c.category, c.feed), f.content(c.feed_dir));
    EXPECT_EQ(f.store.GetArchiveDir(c.category, c.feed),
              f.content(c.archive_dir));
  }

  // Saving and archiving under ".." names writes below the content folder
  // only.
  Article a = Make("Up", "2024-03-05T09:30:00Z", "..", "..");
  ASSERT_THAT(f.store.SaveArticle(a), IsOk());
  EXPECT_TRUE(f.dir.Exists("data/content/--/--/2024-03-05-up.md"));
  ASSERT_THAT(f.store.ArchiveArticle(a), IsOk());
  EXPECT_TRUE(f.dir.Exists("data/content/archive/--/--/2024-03-05-up.md"));
  // Anything that climbed out of the content folder by one level would show up here as another
  // name. The two feeds.yaml names are allowed because the fixture has saved the subscription
  // list.
  base::Result<std::vector<base::DirEntry>> data =
      base::ListDir(f.dir.Join("data"));
  ASSERT_THAT(data, IsOk());
  for (const base::DirEntry& e : *data) {
    EXPECT_THAT(e.name,
                ::testing::AnyOf("content", "feeds.yaml", "feeds.yaml.lock"));
  }
}

// The date is the one on the article's own clock, not in UTC: 23:30 on 4 March at -05:00 is
// already 5 March in UTC, yet the name says 2024-03-04. This keeps a file's name independent of
// the zone of the machine that saves it.
TEST(GenerateFilename, DateInOwnOffsetAndFiftyByteCut) {
  const std::string a60(60, 'A');
  const std::string a49(49, 'a');
  const std::string a48(48, 'a');
  struct Case {
    std::string title, published, name;
  };
  // The limit of fifty counts bytes of the title part, without date and extension. 49 letters and
  // "é" make 51 bytes, so the cut would fall inside the "é" and it is dropped, leaving 49. 48
  // letters and "É" make exactly 50 and stay whole. The Japanese title has 8 characters of 3
  // bytes, 24 in all, and is not cut. An empty title still gives a name, with nothing after the
  // last dash.
  const std::vector<Case> cases = {
      {"Hello World: Part 2", "2024-03-05T09:30:00Z",
       "2024-03-05-hello-world--part-2.md"},
      {"", "2024-03-05T09:30:00Z", "2024-03-05-.md"},
      {"Late", "2024-03-04T23:30:00-05:00", "2024-03-04-late.md"},
      {"Early", "2024-03-05T00:30:00+09:00", "2024-03-05-early.md"},
      {a60, "2024-03-05T09:30:00Z",
       "2024-03-05-" + std::string(50, 'a') + ".md"},
      {std::string(50, 'B'), "2024-03-05T09:30:00Z",
       "2024-03-05-" + std::string(50, 'b') + ".md"},
      // A two-byte character across the cut is left out whole.
      {a49 + "é", "2024-03-05T09:30:00Z", "2024-03-05-" + a49 + ".md"},
      {a48 + "É", "2024-03-05T09:30:00Z", "2024-03-05-" + a48 + "é.md"},
      {"日本語のタイトル", "0999-12-31T23:59:59Z",
       "0999-12-31-日本語のタイトル.md"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generateFilename(Make(c.title, c.published)), c.name) << c.title;
  }
}

// Compares whole files byte by byte, since the layout is what the parser and people who edit the
// files rely on. The keys are in alphabetical order, and an unread article carries the zero time
// as its read_at. The first title needs quotes, because ": " inside a plain YAML value would start
// a mapping.
TEST(FormatArticle, WritesTheFileLayout) {
  Article a = Make("Hello World: Part 2");
  base::Result<std::string> text = formatArticle(a);
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(*text,
            "---\n"
            "category: tech\n"
            "feed: Example Blog\n"
            "published_at: 2024-03-05T09:30:00Z\n"
            "read_at: 0001-01-01T00:00:00Z\n"
            "title: 'Hello World: Part 2'\n"
            "url: https://example.com/a\n"
            "---\n"
            "\n"
            "BODY");

  // Covers the values most easily changed by formatting: a fraction of a second and an offset are
  // written as given, empty texts become a pair of quotes, and the body keeps its line feed at the
  // end. A title that ends in "---" needs no quotes, since the parser takes the dashes for the
  // closing mark only when they are a line of their own.
  Article b =
      Make("Wait---", "2024-03-04T23:30:00.5-05:00", "Feed", "", "<p>x</p>\n");
  b.read_at = T("2024-03-06T08:00:00.123456789+01:00");
  b.url = "";
  text = formatArticle(b);
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(*text,
            "---\n"
            "category: \"\"\n"
            "feed: Feed\n"
            "published_at: 2024-03-04T23:30:00.5-05:00\n"
            "read_at: 2024-03-06T08:00:00.123456789+01:00\n"
            "title: Wait---\n"
            "url: \"\"\n"
            "---\n"
            "\n"
            "<p>x</p>\n");
}

// The front matter runs from the first "---" line to the next one. Later "---" lines are body
// text, so an article that contains such a rule comes back unchanged. Trimming goes beyond ASCII
// blanks: the ideographic space U+3000 at the end is removed as well.
TEST(ParseArticle, ReadsFilesAndRefusesMalformedOnes) {
  // Text before the front matter is ignored; the body is trimmed; "---"
  // lines in the body belong to it.
  base::Result<Article> a = parseArticle(
      "junk\n---\ntitle: T\nread_at: 0001-01-01T00:00:00Z\n---\n\n \t"
      "line1\n---\nline2\n---\n\n\u3000");
  ASSERT_THAT(a, IsOk());
  EXPECT_EQ(a->title, "T");
  EXPECT_EQ(a->content, "line1\n---\nline2\n---");

  // A hand-edited front matter: any key order, comments, quotes, other
  // indentation, extra keys, missing keys.
  a = parseArticle(
      "---\n"
      "# edited\n"
      "url: 'http://x/?a=1'\n"
      "title: \"Quoted \\\"x\\\"\"\n"
      "extra:\n"
      "  - [1, 2]\n"
      "published_at: '2024-03-05T09:30:00+02:00'\n"
      "feed: Blog   # comment\n"
      "---\n"
      "body");
  ASSERT_THAT(a, IsOk());
  EXPECT_EQ(a->title, "Quoted \"x\"");
  EXPECT_EQ(a->url, "http://x/?a=1");
  EXPECT_EQ(a->feed, "Blog");
  EXPECT_EQ(a->category, "");
  // The expected time has the same offset as the text in the file; the quotes around the value
  // make no difference to how it is read.
  EXPECT_EQ(a->published_at, T("2024-03-05T09:30:00+02:00"));
  EXPECT_TRUE(a->read_at.IsZero());
  EXPECT_EQ(a->content, "body");

  // An empty front matter gives an empty record.
  a = parseArticle("---\n---\nbody\n");
  ASSERT_THAT(a, IsOk());
  EXPECT_EQ(a->title, "");
  EXPECT_TRUE(a->published_at.IsZero());
  EXPECT_EQ(a->content, "body");

  struct Case {
    std::string name, text, error;
  };
  const std::vector<Case> cases = {
      {"empty", "", "invalid article format"},
      {"no front matter", "# Title\n\ntext\n", "invalid article format"},
      {"no closing line", "---\ntitle: x\n", "invalid article format"},
      {"closing without line feed", "---\ntitle: x\n---",
       "invalid article format"},
      {"dashes end a value, not a line", "---\ntitle: x---\nbody\n",
       "invalid article format"},
      {"windows line ends", "---\r\ntitle: x\r\n---\r\n\r\nbody",
       "invalid article format"},
      {"broken yaml", "---\ntitle: [x\n---\nbody",
       "parse frontmatter: yaml: line 2: did not find expected ',' or ']'"},
      {"bad time", "---\ntitle: x\npublished_at: yesterday\n---\nbody",
       "parse frontmatter: yaml: line 2: parse time \"yesterday\": not in "
       "the form YYYY-MM-DDTHH:MM:SS with a zone (Z or +hh:mm)"},
      {"list for a text", "---\ntitle:\n    - a\n---\n",
       "parse frontmatter: yaml: line 2: cannot unmarshal !!seq into string"},
      {"duplicate key", "---\ntitle: a\ntitle: b\n---\n",
       "parse frontmatter: yaml: line 2: mapping key \"title\" already "
       "defined at line 1"},
      {"not a mapping", "---\njust words\n---\n",
       "parse frontmatter: yaml: line 1: cannot unmarshal !!str `just words` "
       "into mapping"},
  };
  for (const Case& c : cases) {
    base::Result<Article> r = parseArticle(c.text);
    EXPECT_THAT(r, HasError(c.error)) << c.name;
  }
}

TEST(SaveArticle, WritesOnceAndNeverReplaces) {
  Fixture f;
  Article a = Make("Hello World: Part 2");
  ASSERT_THAT(f.store.SaveArticle(a), IsOk());
  const std::string path =
      f.content("tech/example-blog/2024-03-05-hello-world--part-2.md");
  // The mode is checked along with the bytes. The comparison with formatArticle shows that a save
  // adds nothing of its own to the formatted text.
  base::Result<base::FileInfo> info = base::Stat(path);
  ASSERT_THAT(info, IsOk());
  EXPECT_EQ(info->mode, 0644u);
  EXPECT_EQ(*base::ReadFile(path), *formatArticle(a));

  // An existing file, read or not, is left as it is; saving still succeeds.
  const std::string edited =
      "---\nread_at: 2024-03-06T00:00:00Z\ntitle: edited\n"
      "url: https://example.com/a\n---\n\nmine";
  ASSERT_THAT(base::WriteFileAtomic(path, edited), IsOk());
  // File names hold the day but not the time, so 23:59:59 gives the same name as 09:30:00. The
  // link is also the one in the edited file, which makes this the same article. With another link
  // the save would take a numbered name instead.
  Article again = Make("Hello World: Part 2", "2024-03-05T23:59:59Z");
  again.content = "new body";
  ASSERT_THAT(f.store.SaveArticle(again), IsOk());
  EXPECT_EQ(*base::ReadFile(path), edited);
  base::Result<std::vector<base::DirEntry>> files =
      base::ListDir(f.content("tech/example-blog"));
  ASSERT_THAT(files, IsOk());
  EXPECT_EQ(files->size(), 1u);  // no temporary file left behind
}

// A feed goes on offering an entry after it was read, so a save must look for the name in the
// archive folder too. Without that look the article would come back as unread at the next sync.
TEST(SaveArticle, AnArchivedArticleStaysRead) {
  Fixture f({{"Example Blog", "u", "tech", {}}});
  Article a = Make("Once");
  ASSERT_THAT(f.store.SaveArticle(a), IsOk());
  ASSERT_THAT(f.store.ArchiveArticle(a), IsOk());
  // A fresh record is used because ArchiveArticle has set the read time in the first one.
  ASSERT_THAT(f.store.SaveArticle(Make("Once")), IsOk());
  EXPECT_FALSE(
      f.dir.Exists("data/content/tech/example-blog/2024-03-05-once.md"));
  base::Result<std::vector<Article>> unread = f.store.ListArticles("");
  ASSERT_THAT(unread, IsOk());
  EXPECT_TRUE(unread->empty());
}

TEST(SaveArticle, DistinctArticlesOfOneNameGetNumbers) {
  Fixture f({{"Example Blog", "u", "tech", {}}});
  // Changes the link of an otherwise equal article. Title and date alone decide the file name;
  // link and, without one, title decide whether two articles are the same.
  const auto with = [](std::string url, std::string title) {
    Article a = Make(std::move(title));
    a.url = std::move(url);
    return a;
  };
  const std::string dir = "tech/example-blog/";
  const std::string long_title(60, 'x');
  // One batch: a duplicate inside it is stored once, a distinct article of
  // the same name is numbered; long titles that share their first 50 bytes
  // and have no link are told apart by their whole title.
  const std::vector<Article> batch = {with("http://e/1", "Links for today"),
                                      with("http://e/2", "Links for today"),
                                      with("http://e/1", "Links for today"),
                                      with("", long_title + "a"),
                                      with("", long_title + "b"),
                                      with("", long_title + "a")};
  // Each outcome says whether the save wrote a file.
  std::vector<Saved> outcomes;
  for (const base::Result<Saved>& s : f.store.SaveArticles(batch)) {
    ASSERT_THAT(s, IsOk());
    outcomes.push_back(*s);
  }
  // In order: the first article takes the bare name and the second gets -2 for its other link; the
  // third has the first's link and is recognised, though its file was written moments before in
  // the same batch. The long titles repeat this without links: "a" is written, "b" is written as
  // -2, and the second "a" is found.
  EXPECT_THAT(outcomes, ElementsAre(Saved::kWritten, Saved::kWritten,
                                    Saved::kAlreadyStored, Saved::kWritten,
                                    Saved::kWritten, Saved::kAlreadyStored));
  const std::string x50(50, 'x');
  // Numbers start at 2, as the first article keeps the bare name. The number comes after the cut,
  // so a name with one can be longer than the fifty bytes allowed for the title.
  std::map<std::string, std::string> want = {
      {dir + "2024-03-05-links-for-today.md", "http://e/1"},
      {dir + "2024-03-05-links-for-today-2.md", "http://e/2"},
      {dir + "2024-03-05-" + x50 + ".md", ""},
      {dir + "2024-03-05-" + x50 + "-2.md", ""}};
  for (const auto& [path, url] : want) {
    base::Result<Article> stored = f.store.ReadArticle(f.content(path));
    ASSERT_THAT(stored, IsOk()) << path;
    EXPECT_EQ(stored->url, url) << path;
  }
  // Saved again: nothing new, every save succeeds and says so.
  for (const base::Result<Saved>& s : f.store.SaveArticles(batch)) {
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(*s, Saved::kAlreadyStored);
  }
  // Saving one at a time must reach the same answers as the batch does. The count of 4 files that
  // follows, two for the links and two for the long titles, shows that neither way has added a
  // copy.
  for (const Article& a : batch) EXPECT_THAT(f.store.SaveArticle(a), IsOk());
  auto files = base::ListDir(f.content("tech/example-blog"));
  ASSERT_THAT(files, IsOk());
  EXPECT_EQ(files->size(), 4u);

  // A name held in the archive is taken too; archiving keeps the number.
  base::Result<Article> first =
      f.store.ReadArticle(f.content(dir + "2024-03-05-links-for-today.md"));
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(f.store.ArchiveArticle(*first), IsOk());
  // The title and date of this record give the bare name, which by now is taken in the archive by
  // another article. It has to be archived from its own numbered file and keep that number.
  base::Result<Article> second =
      f.store.ReadArticle(f.content(dir + "2024-03-05-links-for-today-2.md"));
  ASSERT_THAT(second, IsOk());
  ASSERT_THAT(f.store.ArchiveArticle(*second), IsOk());
  EXPECT_TRUE(
      f.dir.Exists("data/content/archive/tech/example-blog/"
                   "2024-03-05-links-for-today-2.md"));
  // The feed folder is empty at this point, and both names are held by the archive alone. The
  // article with link 1 is recognised there and not written again. The one with link 3 matches
  // neither, so it passes over the bare name and -2 and becomes -3.
  ASSERT_THAT(f.store.SaveArticle(with("http://e/1", "Links for today")),
              IsOk());
  ASSERT_THAT(f.store.SaveArticle(with("http://e/3", "Links for today")),
              IsOk());
  EXPECT_FALSE(
      f.dir.Exists("data/content/" + dir + "2024-03-05-links-for-today.md"));
  base::Result<Article> third =
      f.store.ReadArticle(f.content(dir + "2024-03-05-links-for-today-3.md"));
  ASSERT_THAT(third, IsOk());
  EXPECT_EQ(third->url, "http://e/3");
}

// A batch that goes back and forth between feeds writes each article into
// its own feed's folder, with the bytes and mode of a single save, and
// leaves no temporary file behind, whatever the creation mask.
TEST(SaveArticle, ABatchOfSeveralFeedsWritesEachFileInPlace) {
  Fixture f;
  // The feeds alternate on purpose, A, B, A, B, so that grouping by folder inside the store cannot
  // mix up the articles or their outcomes. The positions 0 to 3 are used further down to find the
  // article that belongs to a file.
  const std::vector<Article> batch = {
      Make("One", "2024-03-05T09:30:00Z", "Blog A"),
      Make("Two", "2024-03-06T09:30:00Z", "Blog B", "news"),
      Make("Three", "2024-03-07T09:30:00+02:00", "Blog A"),
      Make("Four", "2024-03-08T09:30:00Z", "Blog B", "news")};
#if !defined(_WIN32)
  // Under this mask a file created with mode 0644 ends up as 0600. The later check for 0644
  // therefore holds only if the store sets the mode itself. The mask belongs to the whole process,
  // so it is put back before the first assertion that could leave the test early.
  const mode_t saved_mask = ::umask(077);
#endif
  const std::vector<base::Result<Saved>> saved = f.store.SaveArticles(batch);
#if !defined(_WIN32)
  ::umask(saved_mask);
#endif
  for (const base::Result<Saved>& s : saved) {
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(*s, Saved::kWritten);
  }
  // Folder to file names, each with the position of its article in the batch. The names are given
  // in ascending order, because they are compared with a directory listing in that order; a
  // temporary file left behind would make the comparison fail too.
  const std::map<std::string, std::vector<std::pair<std::string, size_t>>>
      want = {{"tech/blog-a",
               {{"2024-03-05-one.md", 0}, {"2024-03-07-three.md", 2}}},
              {"news/blog-b",
               {{"2024-03-06-two.md", 1}, {"2024-03-08-four.md", 3}}}};
  for (const auto& [folder, files] : want) {
    base::Result<std::vector<base::DirEntry>> listed =
        base::ListDir(f.content(folder));
    ASSERT_THAT(listed, IsOk());
    std::vector<std::string> names;
    for (const base::DirEntry& e : *listed) names.push_back(e.name);
    EXPECT_THAT(names, ElementsAre(files[0].first, files[1].first)) << folder;
    for (const auto& [name, index] : files) {
      const std::string path = f.content(folder + "/" + name);
      EXPECT_EQ(*base::ReadFile(path), *formatArticle(batch[index])) << path;
      base::Result<base::FileInfo> info = base::Stat(path);
      ASSERT_THAT(info, IsOk());
      EXPECT_EQ(info->mode, 0644u) << path;
    }
  }
}

// A large batch into a folder that holds some of its names already: those
// of the same articles stay single, a distinct article of a taken name gets
// the next number, as saves one at a time do.
TEST(SaveArticle, ALargeBatchSeesWhatTheFolderHolds) {
  Fixture f;
  // Three digits keep the width of the names equal, so "item-002-2" is clearly the second article
  // of the name "item-002".
  const auto numbered = [](int i, std::string url) {
    Article a = Make(fmt::format("Item {:03}", i));
    a.url = std::move(url);
    return a;
  };
  ASSERT_THAT(f.store.SaveArticle(numbered(1, "http://e/1")), IsOk());
  ASSERT_THAT(f.store.SaveArticle(numbered(2, "http://e/2")), IsOk());
  std::vector<Article> batch;
  for (int i = 0; i < 200; ++i) {
    batch.push_back(numbered(i, fmt::format("http://e/{}", i)));
  }
  // Has the title and date of an article that was in the folder before the batch and appears in
  // the batch as well, but another link. It must be told apart from both.
  batch.push_back(numbered(2, "http://e/other"));
  for (const base::Result<Saved>& s : f.store.SaveArticles(batch)) {
    EXPECT_THAT(s, IsOk());
  }
  base::Result<std::vector<base::DirEntry>> files =
      base::ListDir(f.content("tech/example-blog"));
  ASSERT_THAT(files, IsOk());
  // 200 numbered articles, of which 1 and 2 were there before, plus the one with the other link
  // make 201.
  EXPECT_EQ(files->size(), 201u);
  base::Result<Article> other = f.store.ReadArticle(
      f.content("tech/example-blog/2024-03-05-item-002-2.md"));
  ASSERT_THAT(other, IsOk());
  EXPECT_EQ(other->url, "http://e/other");
  base::Result<Article> kept = f.store.ReadArticle(
      f.content("tech/example-blog/2024-03-05-item-002.md"));
  ASSERT_THAT(kept, IsOk());
  EXPECT_EQ(kept->url, "http://e/2");
}

TEST(SaveArticle, SeveralThreadsIntoOneNewFolder) {
  Fixture f({{"Example Blog", "u", "tech", {}}});
  std::vector<std::thread> threads;
  // One counter for each thread, made before the threads start: no two threads write the same
  // element, and the vector does not move while they run. The loop variable is captured by value,
  // since it changes while the threads are at work.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // No folder exists when the threads start, so they compete to create it, and finding it
    // already made by another thread must not be an error. The titles differ by thread and number,
    // which gives 4 times 25, or 100 files.
    threads.emplace_back([&f, &failures, t] {
      for (int i = 0; i < 25; ++i) {
        if (!f.store.SaveArticle(Make(fmt::format("t{} {:02}", t, i)))) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_THAT(failures, ElementsAre(0, 0, 0, 0));
  base::Result<std::vector<Article>> unread = f.store.ListArticles("");
  ASSERT_THAT(unread, IsOk());
  EXPECT_EQ(unread->size(), 100u);
}

TEST(SaveArticle, Failures) {
  TempDir dir;
  dir.Write("data/content/tech", "a file where a folder goes");
  Store store(dir.Join("data/content"), dir.Join("data"));
  EXPECT_THAT(
      store.SaveArticle(Make("x")),
      HasError(fmt::format("create article dir: mkdir {}: not a directory",
                           dir.Join("data/content/tech"))));

  Article far = Make("Far", "2024-03-05T09:30:00Z", "Blog", "news");
  // The year 10000 does not fit the four digits of the time format, so the save fails while it
  // formats the text. The folder must then hold neither the article nor a temporary file.
  far.published_at = base::Time::FromCivil({10000, 1, 1, 0, 0, 0, 0});
  EXPECT_THAT(store.SaveArticle(far),
              HasError("format article: time year outside of range [0,9999]"));
  base::Result<std::vector<base::DirEntry>> files =
      base::ListDir(dir.Join("data/content/news/blog"));
  ASSERT_THAT(files, IsOk());
  EXPECT_TRUE(files->empty());

  Article blocked = Make("x", "2024-03-05T09:30:00Z", "Blog", "news");
  const std::string path = dir.Join("data/content/news/blog/2024-03-05-x.md");
  ASSERT_THAT(base::MakeDirs(path), IsOk());
  // A folder of that name counts as an existing file: nothing to write.
  EXPECT_THAT(store.SaveArticle(blocked), IsOk());
#if !defined(_WIN32)
  // So does a link that leads nowhere, which a lookup through it would take
  // for a free name that no link can take.
  Article dangling = Make("y", "2024-03-05T09:30:00Z", "Blog", "news");
  const std::string link = dir.Join("data/content/news/blog/2024-03-05-y.md");
  // The link's target is relative, so it is looked up in the link's own folder, where nothing has
  // that name. A save that wrote through the link would create the target, and the check with
  // Exists, which follows links, would then find it.
  ASSERT_EQ(::symlink("missing", link.c_str()), 0);
  EXPECT_THAT(store.SaveArticle(dangling), IsOk());
  EXPECT_FALSE(base::Exists(link));
#endif
}

// Feeds come in the order of the subscription list and files within a feed in the order of their
// names, which begin with the date. The order is not by date across feeds: the article of January
// 2024 comes last because its feed is the second one. The article of "Removed" is on disk but left
// out, since no subscription leads to its folder.
TEST(ListArticles, SubscriptionOrderThenFileNameOrder) {
  Fixture f({
      {"Blog", "u1", "tech", {}},
      {"Wire", "u2", "news", {}},
      {"Never Synced", "u3", "tech", {}},
      {"blog", "u4", "tech", {}},  // same folder as Blog: listed once
      {"Flat", "u5", "tech", {}},
  });
  // A feed folder that cannot be read counts as empty.
  f.dir.Write("data/content/tech/flat", "a file, not a folder");
  for (const Article& a : {
           Make("b second", "2024-03-06T10:00:00Z", "Blog", "tech"),
           Make("a first", "2024-03-05T10:00:00Z", "Blog", "tech"),
           Make("b first", "2024-03-05T11:00:00Z", "Blog", "tech"),
           Make("wire", "2024-01-01T00:00:00Z", "Wire", "news"),
           Make("other", "2024-01-01T00:00:00Z", "Removed", "tech"),
       }) {
    ASSERT_THAT(f.store.SaveArticle(a), IsOk());
  }

  base::Result<std::vector<Article>> all = f.store.ListArticles("");
  ASSERT_THAT(all, IsOk());
  EXPECT_THAT(Titles(*all),
              ElementsAre("a first", "b first", "b second", "wire"));
  EXPECT_EQ((*all)[0].content, "BODY");
  EXPECT_EQ((*all)[0].url, "https://example.com/a");
  EXPECT_EQ((*all)[3].feed, "Wire");

  base::Result<std::vector<Article>> news = f.store.ListArticles("news");
  ASSERT_THAT(news, IsOk());
  EXPECT_THAT(Titles(*news), ElementsAre("wire"));
  // The filter is compared with the category as written in the list. "News" would give the same
  // folder name as "news" but matches no feed. A category without feeds gives an empty list and
  // not an error.
  for (const char* filter : {"News", "nothing"}) {
    base::Result<std::vector<Article>> none = f.store.ListArticles(filter);
    ASSERT_THAT(none, IsOk());
    EXPECT_TRUE(none->empty()) << filter;
  }
}

TEST(ListArticles, FailsOnlyWithTheList) {
  Fixture f;
  // Replaces the list the fixture has saved with YAML that breaks off. Unlike a single feed folder
  // that cannot be read, a broken list is reported, because without it there is no telling which
  // folders to look at. ArchiveAll gives the same message.
  f.dir.Write("data/feeds.yaml", "feeds: {\n");
  EXPECT_THAT(f.store.ListArticles(""),
              HasError("parse feeds.yaml: yaml: line 2: did not find expected "
                       "node content"));
  EXPECT_THAT(f.store.ArchiveAll(""),
              HasError("parse feeds.yaml: yaml: line 2: did not find expected "
                       "node content"));
}

// One bad file must not hide the articles beside it. What decides is the extension, being a file
// and not a folder, a front matter that parses, and a read time of zero. The name itself is not
// checked: ".md" has nothing before its extension and is still listed, which is why "valid" is
// expected twice.
TEST(ListArticlesInDir, SkipsWhatIsNotAnUnreadArticle) {
  TempDir dir;
  const std::string valid = *formatArticle(Make("valid"));
  Article read = Make("read");
  read.read_at = T("2024-03-06T00:00:00Z");
  dir.Write("feed/2024-03-05-valid.md", valid);
  dir.Write("feed/.md", valid);
  dir.Write("feed/notes.txt", valid);
  dir.Write("feed/2024-03-05-valid.md.bak", valid);
  dir.Write("feed/sub.md/inner.md", valid);
  dir.Write("feed/read.md", *formatArticle(read));
  dir.Write("feed/empty.md", "");
  // The length is given because the text starts with a zero byte and would otherwise be taken as
  // empty. The same holds for the front matter with a zero byte below, whose 19 bytes include the
  // closing line.
  dir.Write("feed/binary.md", std::string("\0\xff\xfe---\n\x01\x02", 9));
  dir.Write("feed/plain.md", "# Just Markdown\n\ntext\n");
  dir.Write("feed/open.md", "---\ntitle: never closed\n\nbody\n");
  dir.Write("feed/broken.md", "---\ntitle: 'unterminated\n---\nbody\n");
  dir.Write("feed/badtime.md", "---\npublished_at: 2024-13-45\n---\nbody\n");
  dir.Write("feed/binaryfront.md",
            std::string("---\ntitle: a\xff\x00\n---\n", 19));

  base::Result<std::vector<Article>> list = listArticlesInDir(dir.Join("feed"));
  ASSERT_THAT(list, IsOk());
  EXPECT_THAT(Titles(*list), ElementsAre("valid", "valid"));

  // A missing folder is the normal state of a feed that has stored nothing yet, so it gives an
  // empty list. A file in the folder's place is an error here, and it is ListArticles that passes
  // over such a feed.
  base::Result<std::vector<Article>> missing =
      listArticlesInDir(dir.Join("nothing-here"));
  ASSERT_THAT(missing, IsOk());
  EXPECT_TRUE(missing->empty());
  dir.Write("file", "x");
  EXPECT_THAT(
      listArticlesInDir(dir.Join("file")),
      HasError(fmt::format("open {}: not a directory", dir.Join("file"))));
}

TEST(ReadArticle, ReturnsReadErrorsUnchanged) {
  Fixture f;
  const std::string path = f.dir.Join("missing.md");
  base::Result<Article> a = f.store.ReadArticle(path);
  EXPECT_THAT(
      a, HasError(fmt::format("open {}: no such file or directory", path)));
  // The kind of the error has to survive along with the text, so that a caller can tell a file
  // that is gone from one that is there but holds no article.
  EXPECT_TRUE(a.error().Is(base::ErrorKind::kNotFound));
  EXPECT_TRUE(f.store.ReadArticle(f.dir.Write("x.md", "x"))
                  .error()
                  .Is(base::ErrorKind::kInvalid));
}

TEST(ArchiveArticle, MovesTheArticleWithItsReadTime) {
  // A zone name and an offset: the one form of TZ that both the C library
  // and the Windows C runtime read.
  ScopedTZ tz("XYZ-3");
  Fixture f({{"Example Blog", "u", "tech", {}}});
  ASSERT_THAT(
      f.store.SaveArticle(Make("Keep", "2024-03-05T09:30:00Z", "Example Blog",
                               "tech", "\n\n  <p>body</p>  \n")),
      IsOk());
  base::Result<std::vector<Article>> list = f.store.ListArticles("");
  ASSERT_THAT(list, IsOk());
  ASSERT_EQ(list->size(), 1u);
  Article a = (*list)[0];

  // The read time comes from the clock and cannot be known beforehand, so it is enclosed between
  // two readings. Both bounds are inclusive, as the clock may not advance between two calls.
  const base::Time before = base::Now();
  ASSERT_THAT(f.store.ArchiveArticle(a), IsOk());
  const base::Time after = base::Now();
  EXPECT_EQ(a.read_at.OffsetSeconds(), 3 * 3600);
  EXPECT_FALSE(a.read_at.Before(before));
  EXPECT_FALSE(a.read_at.After(after));

  EXPECT_FALSE(
      f.dir.Exists("data/content/tech/example-blog/2024-03-05-keep.md"));
  // The archived text is built with the read time that the call has put into the record, which
  // shows that record and file agree. The blanks around the body are gone: the record came from a
  // listing, and parsing trims them.
  const std::string archived =
      f.content("archive/tech/example-blog/2024-03-05-keep.md");
  EXPECT_EQ(*base::ReadFile(archived),
            "---\n"
            "category: tech\n"
            "feed: Example Blog\n"
            "published_at: 2024-03-05T09:30:00Z\n"
            "read_at: " +
                base::FormatRFC3339(a.read_at) +
                "\n"
                "title: Keep\n"
                "url: https://example.com/a\n"
                "---\n"
                "\n"
                "<p>body</p>");
  EXPECT_EQ(base::Stat(archived)->mode, 0644u);
  base::Result<std::vector<Article>> after_list = f.store.ListArticles("");
  ASSERT_THAT(after_list, IsOk());
  EXPECT_TRUE(after_list->empty());
}

TEST(ArchiveArticle, ARecordListedWithoutItsBodyMovesWhole) {
  Fixture f({{"Example Blog", "u", "tech", {}}});
  ASSERT_THAT(
      f.store.SaveArticle(Make("Keep", "2024-03-05T09:30:00Z", "Example Blog",
                               "tech", "<p>the body</p>")),
      IsOk());
  // A listing of the front matter alone leaves the content empty. Archiving must therefore take
  // the body from the file on disk; writing the record as it stands would replace the article with
  // an empty one.
  base::Result<std::vector<Article>> list =
      f.store.ListArticles("", Detail::kFrontMatter);
  ASSERT_THAT(list, IsOk());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].content, "");
  ASSERT_THAT(f.store.ArchiveArticle((*list)[0]), IsOk());
  base::Result<std::vector<Article>> archived =
      f.store.ListArchivedArticles({"Example Blog", "u", "tech", {}});
  ASSERT_THAT(archived, IsOk());
  ASSERT_EQ(archived->size(), 1u);
  EXPECT_EQ((*archived)[0].content, "<p>the body</p>");
  EXPECT_EQ((*archived)[0].title, "Keep");
}

TEST(ArchiveArticle, FailuresNeverLoseTheArticle) {
  Fixture f({{"Blog", "u", "tech", {}}});
  ASSERT_THAT(f.store.SaveArticle(Make("One", "2024-03-05T09:30:00Z", "Blog")),
              IsOk());
  const std::string source = f.content("tech/blog/2024-03-05-one.md");

  // A record whose title no longer gives the file's name.
  Article edited = Make("One (edited)", "2024-03-05T09:30:00Z", "Blog");
  // Parentheses are kept in file names, hence "one-(edited)". No such file exists in the feed
  // folder or the archive, and the record keeps its zero read time, so the caller does not take it
  // for read.
  base::Result<ArchiveOutcome> missing = f.store.ArchiveArticle(edited);
  EXPECT_THAT(missing,
              HasError("article not found: " +
                       f.content("tech/blog/2024-03-05-one-(edited).md")));
  EXPECT_TRUE(missing.error().Is(base::ErrorKind::kNotFound));
  EXPECT_TRUE(edited.read_at.IsZero());

  // The archive copy cannot be written: the article stays unread.
  const std::string target = f.content("archive/tech/blog/2024-03-05-one.md");
  // MakeDirs creates a folder under the very name the archived file would get. The copy can then
  // be written but not given its name, which is the last step before the unread file would be
  // removed.
  ASSERT_THAT(base::MakeDirs(target), IsOk());
  Article a = Make("One", "2024-03-05T09:30:00Z", "Blog");
  EXPECT_THAT(
      f.store.ArchiveArticle(a),
      HasError(fmt::format("write archive: link {}: file exists", target)));
  EXPECT_FALSE(a.read_at.IsZero());  // set before the write
  EXPECT_TRUE(base::Exists(source));

  // The archive folder cannot be made.
  TempDir other;
  // A second tree is needed because the first already has a real archive folder. Here a plain file
  // has that name, which blocks the archive but not the feed's own folder, so the save before it
  // still works.
  Store store(other.Join("content"), other.path());
  other.Write("content/archive", "a file");
  ASSERT_THAT(store.SaveArticle(a), IsOk());
  EXPECT_THAT(
      store.ArchiveArticle(a),
      HasError(fmt::format("create archive dir: mkdir {}: not a directory",
                           other.Join("content/archive"))));
}

// A failure must not stop the run. The article t2 is in the middle on purpose: t3 comes after it
// and has to be archived all the same. The message counts the failures against the articles tried
// and gives the text of an error.
TEST(ArchiveAll, ArchivesWhatItCanInTheCategory) {
  Fixture f({{"Blog", "u1", "tech", {}}, {"Wire", "u2", "news", {}}});
  for (const Article& a : {
           Make("t1", "2024-03-05T09:30:00Z", "Blog", "tech"),
           Make("t2", "2024-03-06T09:30:00Z", "Blog", "tech"),
           Make("t3", "2024-03-07T09:30:00Z", "Blog", "tech"),
           Make("n1", "2024-03-05T09:30:00Z", "Wire", "news"),
       }) {
    ASSERT_THAT(f.store.SaveArticle(a), IsOk());
  }
  // t2 cannot be archived.
  ASSERT_THAT(base::MakeDirs(f.content("archive/tech/blog/2024-03-06-t2.md")),
              IsOk());

  EXPECT_THAT(f.store.ArchiveAll("tech"),
              HasError(fmt::format(
                  "could not archive 1 of 3 articles: write archive: link "
                  "{}: file exists",
                  f.content("archive/tech/blog/2024-03-06-t2.md"))));
  base::Result<std::vector<Article>> left = f.store.ListArticles("");
  ASSERT_THAT(left, IsOk());
  EXPECT_THAT(Titles(*left), ElementsAre("t2", "n1"));
  EXPECT_TRUE(f.dir.Exists("data/content/archive/tech/blog/2024-03-07-t3.md"));

  // Only t2 and n1 are still unread, hence 1 of 2 this time. The earlier failure has left t2 in
  // place, so it is tried again and fails in the same way.
  EXPECT_THAT(f.store.ArchiveAll(""),
              HasError(fmt::format(
                  "could not archive 1 of 2 articles: write archive: link "
                  "{}: file exists",
                  f.content("archive/tech/blog/2024-03-06-t2.md"))));
  left = f.store.ListArticles("");
  ASSERT_THAT(left, IsOk());
  EXPECT_THAT(Titles(*left), ElementsAre("t2"));
  ASSERT_THAT(f.store.ArchiveAll("nothing"), IsOk());
}

// A feed or category name longer than a file name may be is cut at a
// character start, and its articles are stored and archived there.
TEST(FeedDirs, LongNamesAreCutToFit) {
  // 253 letters and one "é" of two bytes make 255, which fits. The second "é" would bring the name
  // to 257, so it is left out together with all that follows. The name serves as both feed and
  // category, which checks the cut on both levels of the path.
  const std::string long_name = std::string(253, 'a') + "éé" + "tail";
  Fixture f({{long_name, "u", long_name, {}}});
  const std::string cut = std::string(253, 'a') + "é";
  EXPECT_EQ(folderName(long_name), cut);
  EXPECT_EQ(f.store.GetFeedDir(long_name, long_name),
            f.content(cut + "/" + cut));
  Article a = Make("Long", "2024-03-05T09:30:00Z", long_name, long_name);
  ASSERT_THAT(f.store.SaveArticle(a), IsOk());
  base::Result<std::vector<Article>> listed = f.store.ListArticles("");
  ASSERT_THAT(listed, IsOk());
  ASSERT_THAT(Titles(*listed), ElementsAre("Long"));
  ASSERT_THAT(f.store.ArchiveAll(""), IsOk());
  EXPECT_TRUE(f.dir.Exists("data/content/archive/" + cut + "/" + cut +
                           "/2024-03-05-long.md"));
}

// A title with invalid UTF-8 gives the name and the front matter the same
// valid title, so the article is found again by the name its record gives.
TEST(SaveArticle, InvalidTitleIsMadeValidForNameAndFrontMatter) {
  Fixture f({{"Example Blog", "u", "tech", {}}});
  // Both bytes are invalid as UTF-8 here, and each is replaced by U+FFFD. The space between them
  // becomes "-" in the file name but stays a space in the title.
  Article a = Make("Caf\xe9 \xff");
  ASSERT_THAT(f.store.SaveArticle(a), IsOk());
  const std::string name = "2024-03-05-caf\uFFFD-\uFFFD.md";
  ASSERT_TRUE(f.dir.Exists("data/content/tech/example-blog/" + name));
  // Saving again finds the file.
  ASSERT_THAT(f.store.SaveArticle(a), IsOk());
  base::Result<std::vector<Article>> listed = f.store.ListArticles("");
  ASSERT_THAT(listed, IsOk());
  ASSERT_EQ(listed->size(), 1u);
  Article& read = listed->front();
  EXPECT_EQ(read.title, "Caf\uFFFD \uFFFD");
  EXPECT_EQ(generateFilename(read), name);
  // Without the remembered file name the store has to build the name from the title and date it
  // has read back. This works only because the replacement was made in the front matter as well as
  // in the name.
  read.file_name.clear();
  ASSERT_THAT(f.store.ArchiveArticle(read), IsOk());
  EXPECT_TRUE(f.dir.Exists("data/content/archive/tech/example-blog/" + name));
}

// A feed without a category and a feed of the same name in a category
// "Archive": archiving the first's article never touches the second's.
TEST(ArchiveArticle, ACategoryNamedArchiveKeepsItsOwnFolder) {
  Fixture f({{"foo", "u1", "", {}}, {"foo", "u2", "Archive", {}}});
  // Both articles have the same title and date, so only their folders keep them apart. The first
  // is archived as archive/foo/2024-03-05-same.md. If the category "Archive" used the plain folder
  // name, the second's unread file would have that same path.
  Article top = Make("Same", "2024-03-05T09:30:00Z", "foo", "");
  top.url = "http://a/top";
  Article filed = Make("Same", "2024-03-05T09:30:00Z", "foo", "Archive");
  filed.url = "http://a/filed";
  ASSERT_THAT(f.store.SaveArticle(top), IsOk());
  ASSERT_THAT(f.store.SaveArticle(filed), IsOk());
  EXPECT_TRUE(f.dir.Exists("data/content/archive-/foo/2024-03-05-same.md"));
  ASSERT_THAT(f.store.ArchiveArticle(top), IsOk());

  base::Result<std::vector<Article>> unread = f.store.ListArticles("");
  ASSERT_THAT(unread, IsOk());
  ASSERT_EQ(unread->size(), 1u);
  EXPECT_EQ((*unread)[0].url, "http://a/filed");
  base::Result<std::vector<Article>> archived =
      f.store.ListArchivedArticles({"foo", "u1", "", {}});
  ASSERT_THAT(archived, IsOk());
  ASSERT_EQ(archived->size(), 1u);
  EXPECT_EQ((*archived)[0].url, "http://a/top");
  ASSERT_THAT(f.store.ArchiveArticle((*unread)[0]), IsOk());
  EXPECT_TRUE(
      f.dir.Exists("data/content/archive/archive-/foo/2024-03-05-same.md"));
}

#if !defined(_WIN32)
// A symbolic link in the archive folder is never written through: the
// article stays unread and the link's target keeps its bytes.
TEST(ArchiveArticle, NeverWritesThroughASymbolicLink) {
  Fixture f({{"Blog", "u", "tech", {}}});
  Article a = Make("One", "2024-03-05T09:30:00Z", "Blog");
  ASSERT_THAT(f.store.SaveArticle(a), IsOk());
  const std::string outside = f.dir.Write("outside.txt", "precious");
  // The link sits exactly where the archived copy would go, and its folder has to be made first
  // because nothing has been archived yet. Opening this path for writing would overwrite the file
  // outside.
  const std::string link = f.content("archive/tech/blog/2024-03-05-one.md");
  ASSERT_THAT(base::MakeDirs(base::DirName(link)), IsOk());
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);

  EXPECT_THAT(
      f.store.ArchiveArticle(a),
      HasError("write archive: " + link + ": a symbolic link is in the way"));
  EXPECT_EQ(f.dir.Read("outside.txt"), "precious");
  EXPECT_TRUE(f.dir.Exists("data/content/tech/blog/2024-03-05-one.md"));
  // Nor is an unread file that is a link read into the archive.
  ::unlink(link.c_str());
  // Now the link stands in the feed folder, in place of an unread article. Following it would copy
  // the contents of a file from elsewhere into the archive, so the archive is refused and no copy
  // is made.
  const std::string source = f.content("tech/blog/2024-03-05-two.md");
  ASSERT_EQ(::symlink(outside.c_str(), source.c_str()), 0);
  Article two = Make("Two", "2024-03-05T09:30:00Z", "Blog");
  EXPECT_THAT(f.store.ArchiveArticle(two),
              HasError("read article: " + source + ": is a symbolic link"));
  EXPECT_FALSE(
      f.dir.Exists("data/content/archive/tech/blog/2024-03-05-two.md"));
}
#endif

// An archive interrupted after the copy got its name leaves the article
// unread and archived: the next look at the feed keeps the archived copy
// alone, and archiving it again succeeds as already archived.
TEST(ArchiveArticle, AnInterruptedArchiveIsCompletedWhenSeen) {
  const Feed blog{"Blog", "u", "tech", {}};
  Fixture f({blog});
  ASSERT_THAT(f.store.SaveArticle(Make("One", "2024-03-05T09:30:00Z", "Blog")),
              IsOk());
  ASSERT_THAT(f.store.SaveArticle(Make("Two", "2024-03-06T09:30:00Z", "Blog")),
              IsOk());
  const std::string one = "tech/blog/2024-03-05-one.md";
  const std::string two = "tech/blog/2024-03-06-two.md";
  // Recreates the state after an interruption: the archive holds a complete copy with its read
  // time, while the unread file is still in the feed folder. The copy is written by hand because a
  // normal archive would remove the unread file as well.
  for (const std::string& name : {one, two}) {
    Article copy = *f.store.ReadArticle(f.content(name));
    copy.read_at = T("2024-03-07T10:00:00Z");
    f.dir.Write("data/content/archive/" + name, *formatArticle(copy));
  }
  // A listing settles what it meets.
  base::Result<std::vector<Article>> unread = f.store.ListArticles("");
  ASSERT_THAT(unread, IsOk());
  EXPECT_TRUE(unread->empty());
  EXPECT_FALSE(f.dir.Exists("data/content/" + one));
  EXPECT_FALSE(f.dir.Exists("data/content/" + two));

  // An archive that finds the copy in place completes it.
  ASSERT_THAT(
      f.store.SaveArticle(Make("Three", "2024-03-07T09:30:00Z", "Blog")),
      IsOk());
  const std::string three = "tech/blog/2024-03-07-three.md";
  Article copy = *f.store.ReadArticle(f.content(three));
  copy.read_at = T("2024-03-08T10:00:00Z");
  f.dir.Write("data/content/archive/" + three, *formatArticle(copy));
  // A new record with a zero read time, as a caller would hold who does not know of the copy. The
  // outcome tells such a caller that an earlier archive did the work.
  Article again = Make("Three", "2024-03-07T09:30:00Z", "Blog");
  base::Result<ArchiveOutcome> outcome = f.store.ArchiveArticle(again);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(*outcome, ArchiveOutcome::kAlreadyArchived);
  EXPECT_FALSE(f.dir.Exists("data/content/" + three));
  // Archived already and gone from the feed folder: the same answer.
  outcome = f.store.ArchiveArticle(again);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(*outcome, ArchiveOutcome::kAlreadyArchived);
  // The record receives the read time of the archived copy and not the current time, so finishing
  // an interrupted archive does not change when the article was read.
  EXPECT_EQ(again.read_at, T("2024-03-08T10:00:00Z"));
  base::Result<std::vector<Article>> archived =
      f.store.ListArchivedArticles(blog);
  ASSERT_THAT(archived, IsOk());
  EXPECT_THAT(Titles(*archived), ElementsAre("One", "Two", "Three"));
}

// Several archives of one article at once: one archives it, the others
// find it archived; all succeed and one copy remains.
TEST(ArchiveArticle, ConcurrentArchivesOfOneArticleAllSucceed) {
  const Feed blog{"Blog", "u", "tech", {}};
  Fixture f({blog});
  // Whether the threads really meet is a matter of timing, so the race is repeated with a new
  // article in each round.
  for (int round = 0; round < 20; ++round) {
    Article a = Make(fmt::format("Article {}", round));
    a.feed = "Blog";
    ASSERT_THAT(f.store.SaveArticle(a), IsOk());
    // Starts as failures, so a thread that did not store its outcome would be noticed. The vector
    // keeps its size while the threads run, and each writes to its own element.
    std::vector<base::Result<ArchiveOutcome>> outcomes(6,
                                                       base::Fail("not run"));
    std::vector<std::thread> threads;
    for (auto& outcome : outcomes) {
      // The article is captured by value and the lambda is mutable because ArchiveArticle sets the
      // read time in the record it is given. With one shared record the threads would write to it
      // at the same time.
      threads.emplace_back(
          [&f, &outcome, a]() mutable { outcome = f.store.ArchiveArticle(a); });
    }
    for (std::thread& t : threads) t.join();
    int archived = 0;
    for (const auto& outcome : outcomes) {
      ASSERT_THAT(outcome, IsOk());
      archived += *outcome == ArchiveOutcome::kArchived ? 1 : 0;
    }
    // Success alone is not enough: exactly one of the six calls may claim to have archived the
    // article, or a caller that adds up the outcomes would count it more than once.
    EXPECT_EQ(archived, 1) << round;
  }
  base::Result<std::vector<Article>> archived =
      f.store.ListArchivedArticles(blog);
  ASSERT_THAT(archived, IsOk());
  EXPECT_EQ(archived->size(), 20u);
  EXPECT_EQ(base::ListDir(f.content("tech/blog"))->size(), 0u);
}

// An undated entry is dated by the sync that finds it: it is known again by
// its link (its title when it has none) under any date, unread or archived.
TEST(SaveArticles, UndatedEntriesAreKnownByTheirFiles) {
  const Feed blog{"Blog", "u", "tech", {}};
  Fixture f({blog});
  // The date is a parameter because the same entry is built here twice with different days, as two
  // syncs would date it.
  const auto entry = [](std::string title, std::string url, std::string date) {
    Article a = Make(std::move(title), std::move(date), "Blog");
    a.url = std::move(url);
    return a;
  };
  const std::vector<Dating> undated(3, Dating::kUndated);
  const std::vector<Article> day1 = {
      entry("Linked", "http://e/1", "2024-03-05T09:30:00Z"),
      entry("Titled", "", "2024-03-05T09:30:00Z"),
      entry("Archived", "http://e/3", "2024-03-05T09:30:00Z")};
  for (const base::Result<Saved>& s : f.store.SaveArticles(day1, undated))
    EXPECT_THAT(s, IsOk());
  Article archive = day1[2];
  ASSERT_THAT(f.store.ArchiveArticle(archive), IsOk());
  // One day later each entry must be found by another route: the first by its link although its
  // title has changed, the second by its title as it has no link, and the third by its link in the
  // archive. By name alone all three would be new, since the date is part of it.
  const std::vector<Article> day2 = {
      entry("Linked (new title)", "http://e/1", "2024-03-06T09:30:00Z"),
      entry("Titled", "", "2024-03-06T09:30:00Z"),
      entry("Archived", "http://e/3", "2024-03-06T09:30:00Z")};
  for (const base::Result<Saved>& s : f.store.SaveArticles(day2, undated))
    EXPECT_THAT(s, IsOk());
  EXPECT_THAT(
      *base::ListDir(f.content("tech/blog")),
      ElementsAre(Field(&base::DirEntry::name, "2024-03-05-linked.md"),
                  Field(&base::DirEntry::name, "2024-03-05-titled.md")));
  // A dated entry is known by its name alone, as before.
  ASSERT_THAT(f.store.SaveArticle(
                  entry("Linked", "http://e/1", "2024-03-06T09:30:00Z")),
              IsOk());
  EXPECT_TRUE(f.dir.Exists("data/content/tech/blog/2024-03-06-linked.md"));
}

// Thousands of entries of one title and date are numbered in one pass, and
// found again, each under its own number, when saved once more.
TEST(SaveArticles, ManyEntriesOfOneNameKeepTheirNumbers) {
  Fixture f({{"Blog", "u", "tech", {}}});
  std::vector<Article> batch;
  for (int i = 1; i <= 300; ++i) {
    Article a = Make("Same", "2024-03-05T09:30:00Z", "Blog");
    // Entry i has link i and should end up with number i, entry 1 having the bare name. That makes
    // a wrong number easy to see in the checks at the end.
    a.url = fmt::format("http://e/{}", i);
    batch.push_back(std::move(a));
  }
  // The first half is stored before, with a gap the second half must not
  // fill with a copy of what is stored after it.
  const std::span<const Article> first_half(batch.data(), 150);
  for (const base::Result<Saved>& s : f.store.SaveArticles(first_half))
    ASSERT_THAT(s, IsOk());
  // With number 7 free, a search that stops at the first free name would never reach the entries
  // stored behind it and would store them a second time. The files must therefore be compared
  // beyond the gap.
  ASSERT_THAT(base::RemoveFile(f.content("tech/blog/2024-03-05-same-7.md")),
              IsOk());
  for (const base::Result<Saved>& s : f.store.SaveArticles(batch))
    ASSERT_THAT(s, IsOk());
  for (const base::Result<Saved>& s : f.store.SaveArticles(batch))
    ASSERT_THAT(s, IsOk());
  // The full batch was saved twice. If any entry had been given a second file, there would be more
  // than 300.
  EXPECT_EQ(base::ListDir(f.content("tech/blog"))->size(), 300u);
  const auto url_of = [&](const std::string& name) {
    return f.store.ReadArticle(f.content("tech/blog/" + name))->url;
  };
  EXPECT_EQ(url_of("2024-03-05-same.md"), "http://e/1");
  EXPECT_EQ(url_of("2024-03-05-same-150.md"), "http://e/150");
  // Entry 7 comes back into the gap its file left.
  EXPECT_EQ(url_of("2024-03-05-same-7.md"), "http://e/7");
  EXPECT_EQ(url_of("2024-03-05-same-300.md"), "http://e/300");
}

// A base::Result that succeeded with `value`.
MATCHER_P(Holds, value, "") {
  // The error has to be handled first, as a failed result has no value to compare. Its text is
  // added to the failure message.
  if (!arg) {
    *result_listener << "error: " << arg.error().message();
    return false;
  }
  return *arg == value;
}

// The new files of a pass are hidden until its commit names them all; two
// batches of one pass into one folder are told apart, or found the same,
// when they are named.
TEST(PassWrites, NamesEveryBatchAtTheCommit) {
  const Feed blog{"Blog", "u", "tech", {}};
  Fixture f({blog});
  const auto entry = [](std::string title, std::string url) {
    Article a = Make(std::move(title), "2024-03-05T09:30:00Z", "Blog");
    a.url = std::move(url);
    return a;
  };
  // Saves that are given this object write their files but do not name them as articles yet. Names
  // and numbers are settled in Commit, once for all batches of the pass.
  PassWrites pass(f.store);
  const std::vector<Article> first = {entry("Tide", "http://e/1"),
                                      entry("Wind", "http://e/2")};
  const std::vector<Article> second = {entry("Tide", "http://e/3"),
                                       entry("Wind", "http://e/2")};
  for (const base::Result<Saved>& s : f.store.SaveArticles(first, {}, &pass))
    EXPECT_THAT(s, Holds(Saved::kWritten));
  // "Wind" with link 2 is in both batches, yet it is reported as written again, because the first
  // batch's file has no article name that could be found. That the two are one article comes out
  // at the commit.
  for (const base::Result<Saved>& s : f.store.SaveArticles(second, {}, &pass))
    EXPECT_THAT(s, Holds(Saved::kWritten));
  // A reader that lists the feed in the middle of a pass must not see half of it, so the hidden
  // files do not count as articles.
  base::Result<std::vector<Article>> before = f.store.ListFeedArticles(blog);
  ASSERT_THAT(before, IsOk());
  EXPECT_TRUE(before->empty());

  EXPECT_TRUE(pass.Commit().empty());
  // Four files were written and three remain: "Tide" with link 3 becomes number 2, and the second
  // "Wind" is dropped. The numbered name comes first in the listing because "-" sorts before ".".
  EXPECT_THAT(*base::ListDir(f.content("tech/blog")),
              ElementsAre(Field(&base::DirEntry::name, "2024-03-05-tide-2.md"),
                          Field(&base::DirEntry::name, "2024-03-05-tide.md"),
                          Field(&base::DirEntry::name, "2024-03-05-wind.md")));
  EXPECT_EQ(
      f.store.ReadArticle(f.content("tech/blog/2024-03-05-tide-2.md"))->url,
      "http://e/3");
  // A later pass finds them all stored.
  PassWrites again(f.store);
  for (const base::Result<Saved>& s : f.store.SaveArticles(second, {}, &again))
    EXPECT_THAT(s, Holds(Saved::kAlreadyStored));
  EXPECT_TRUE(again.Commit().empty());
  EXPECT_EQ(base::ListDir(f.content("tech/blog"))->size(), 3u);
}

// A pass that ends without its commit (a failed run) leaves nothing behind:
// no article, no temporary file.
TEST(PassWrites, APassNeverCommittedLeavesNoFile) {
  const Feed blog{"Blog", "u", "tech", {}};
  Fixture f({blog});
  {
    // The inner block ends the life of the pass without a commit, and its destructor does the
    // cleaning up. The single entry counted inside the block is the hidden file, which shows that
    // there was something to remove.
    PassWrites pass(f.store);
    const std::vector<Article> batch = {
        Make("Tide", "2024-03-05T09:30:00Z", "Blog")};
    for (const base::Result<Saved>& s : f.store.SaveArticles(batch, {}, &pass))
      EXPECT_THAT(s, IsOk());
    EXPECT_EQ(base::ListDir(f.content("tech/blog"))->size(), 1u);
  }
  EXPECT_THAT(*base::ListDir(f.content("tech/blog")), ::testing::IsEmpty());
}

// A file under an article's name that holds no readable article counts as
// that article: nothing is stored twice, whether the name is looked at
// alone or through the listing index.
TEST(SaveArticles, AnUnreadableFileUnderTheNameCountsAsStored) {
  Fixture f({{"Blog", "u", "tech", {}}});
  ASSERT_THAT(base::MakeDirs(f.content("tech/blog")), IsOk());
  // The name is exactly the one "Tide" would get, but the contents have no front matter and so no
  // link or title to compare. Taking the name as occupied by the same article avoids both a second
  // copy and the loss of what is there.
  ASSERT_THAT(base::WriteFileAtomic(f.content("tech/blog/2024-03-05-tide.md"),
                                    "not an article"),
              IsOk());
  const std::vector<Article> batch = {
      Make("Tide", "2024-03-05T09:30:00Z", "Blog"),
      Make("Wind", "2024-03-05T09:30:00Z", "Blog")};
  const std::vector<base::Result<Saved>> saved = f.store.SaveArticles(batch);
  EXPECT_THAT(saved[0], Holds(Saved::kAlreadyStored));
  // The unreadable file affects its own name alone: the other article of the batch is written as
  // usual.
  EXPECT_THAT(saved[1], Holds(Saved::kWritten));
  EXPECT_EQ(*base::ReadFile(f.content("tech/blog/2024-03-05-tide.md")),
            "not an article");
  EXPECT_EQ(base::ListDir(f.content("tech/blog"))->size(), 2u);
}

}  // namespace
}  // namespace fsstore
