// gazette articles, read and archive end to end over a small store of
// article files: numbers, renumbering, read output, archive copies, and the
// failure rows with the files left as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/time.h"
#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using gazettetest::Failure;
using testsupport::RunResult;

// Each test runs the gazette program against a store of article files that SetUp writes anew, and
// compares its status and output with text built by the helpers listed, listedIn and shown. Global
// numbers run feed by feed in the order of feeds.yaml, and a category filter adds numbers counted
// within that category. Tests that expect no change compare a snapshot of the data folder before
// and after the command. On failure, stderr is compared with the message and the usage text of the
// command that failed, which is what the usage constants are for.
const char kArticlesUsage[] =
    "Usage:\n"
    "  gazette articles [flags]\n"
    "\n"
    "Flags:\n"
    "      --all               List all articles including archive\n"
    "      --category string   Filter by category (shows relative indices)\n"
    "      --feed string       Only the feed of this name (exact)\n"
    "  -h, --help              help for articles\n"
    "      --ids               Show article ids (fixed handles that read and "
    "archive take)\n"
    "      --json              Output as JSON\n"
    "      --limit int         At most this many articles (0: all)\n"
    "      --no-pager          Print long output directly, not through "
    "$PAGER\n"
    "      --since string      Only those published since a time: 36h, 7d, "
    "2w or a date (2026-12-01)\n"
    "      --sort string       newest or oldest first (default: by number)\n";

// The full help page of read expected in cli_test.cc ends with this same text, so a changed flag
// has to be changed there too.
const char kReadUsage[] =
    "Usage:\n"
    "  gazette read <index> [flags]\n"
    "\n"
    "Flags:\n"
    "      --archive           Archive after reading (default true)\n"
    "      --category string   Category to read from (uses relative index)\n"
    "      --format string     Body format: html (as stored), text or markdown "
    "(default: read.format of config.yaml, else text on a terminal, html "
    "otherwise)\n"
    "      --full              Fetch the article's page and print the "
    "article found there\n"
    "  -h, --help              help for read\n"
    "      --json              Output as JSON, with the body\n"
    "      --max-chars int     Cut the body at a word near this many "
    "characters (0: all)\n"
    "      --no-pager          Print long output directly, not through "
    "$PAGER\n";

// Expected whenever archive ends with status 1. Bad numbers alone do not lead there; they are
// reported on stdout with status 0.
const char kArchiveUsage[] =
    "Usage:\n"
    "  gazette archive [flags]\n"
    "\n"
    "Flags:\n"
    "      --all               Archive all unread articles\n"
    "      --category string   Archive by category\n"
    "  -h, --help              help for archive\n";

// Printed above and below the header fields of an article; shown() puts it in both places.
const char kRule[] =
    "============================================================";

// A local zone of +05:30 without the time zone database.
const std::map<std::string, std::string> kZone = {{"TZ", "TWT-05:30"}};

// An article file as the store writes it; `title` in its YAML form.
std::string articleFile(const std::string& category, const std::string& feed,
                        const std::string& published, const std::string& title,
                        const std::string& url, const std::string& body,
                        const std::string& read_at = "0001-01-01T00:00:00Z") {
  // The default read_at, in the year 1, marks an article as unread; the "done" file of SetUp
  // carries a real time and is therefore not numbered. The title is pasted in unquoted, so one
  // with ": " in it must arrive with its YAML quotes, as 'Beta: Two' does. No newline is added
  // after the body, which lets tests choose its exact ending.
  return "---\ncategory: " + category + "\nfeed: " + feed +
         "\npublished_at: " + published + "\nread_at: " + read_at +
         "\ntitle: " + title + "\nurl: " + url + "\n---\n\n" + body;
}

// One entry of the plain listing, closed by its own blank line. A whole listing is thus simply its
// entries joined, as in kAlpha + kBeta.
std::string listed(int number, const std::string& title,
                   const std::string& feed, const std::string& date) {
  return "[" + std::to_string(number) + "] " + title + "\n    " + feed + " | " +
         date + "\n\n";
}

// With a category filter an entry carries two numbers: the first is what read --category takes,
// the second what read takes without it.
std::string listedIn(int relative, int global, const std::string& title,
                     const std::string& feed, const std::string& date) {
  return "[" + std::to_string(relative) +
         "] (global: " + std::to_string(global) + ") " + title + "\n    " +
         feed + " | " + date + "\n\n";
}

std::string shown(const std::string& title, const std::string& feed,
                  const std::string& published, const std::string& url,
                  const std::string& body) {
  // Starting with a std::string makes the whole chain string concatenation; a literal plus the
  // array kRule would not compile. The output opens with an empty line, and one newline follows
  // the body.
  return std::string("\n") + kRule + "\nTitle: " + title + "\nFeed: " + feed +
         "\nPublished: " + published + "\nURL: " + url + "\n" + kRule + "\n\n" +
         body + "\n";
}

// The order of the entries fixes the global numbers: Tech Blog has 1 to 3, World 4 and 5, Upper 6.
// Moving an entry would renumber the expectations of nearly the whole file. The categories news
// and News differ in case on purpose.
const char kFeeds[] =
    "sync:\n"
    "    enabled: true\n"
    "    interval: 30m\n"
    "    jitter: 0\n"
    "    on_startup: true\n"
    "    concurrency: 5\n"
    "feeds:\n"
    "    - name: Tech Blog\n"
    "      url: https://tech.example/rss\n"
    "      category: tech\n"
    "    - name: World\n"
    "      url: https://world.example/rss\n"
    "      category: news\n"
    "    - name: Upper\n"
    "      url: https://upper.example/rss\n"
    "      category: News\n"
    "    - name: Quiet\n"
    "      url: https://quiet.example/rss\n"
    "      category: tech\n";

// The listing of the fixture, by global number.
const std::string kAlpha = listed(1, "Alpha", "Tech Blog", "2024-03-01");
const std::string kBeta = listed(2, "Beta: Two", "Tech Blog", "2024-03-02");
const std::string kGamma = listed(3, "Gamma", "Tech Blog", "2024-03-05");
// Dated earlier than Alpha and yet number 4: the date does not order articles across feeds, the
// position of the subscription comes first.
const std::string kFruh = listed(4, "Früh News", "World", "2024-01-10");
const std::string kLater = listed(5, "Later", "World", "2024-02-01");
const std::string kShout = listed(6, "Shout", "Upper", "2024-01-01");

// Shared by the stored file and the expected output. It has no blanks at either end, so trimming
// leaves it as it is.
const char kBetaBody[] = "<p>Beta body</p>";

// The fixture mixes readable unread articles with files that must not be numbered, so each test on
// numbers also checks that those are passed over.
class GazetteArticlesTest : public gazettetest::GazetteTest {
 protected:
  // Four subscriptions: Tech Blog (tech) with three unread articles among a
  // broken file, an archived one, an empty one and a text file; World (news)
  // with two; Upper (News, another category) with one; Quiet with no folder.
  void SetUp() override {
    WriteData("feeds.yaml", kFeeds);
    const std::string tech = "content/tech/tech-blog/";
    WriteData(tech + "2024-03-01-alpha.md",
              articleFile("tech", "Tech Blog", "2024-03-01T08:00:00Z", "Alpha",
                          "https://tech.example/alpha", "<p>Alpha</p>\n"));
    // 23:30 at -05:00 is already March 3 in UTC; the file carries March 2.
    WriteData(
        tech + "2024-03-02-beta--two.md",
        articleFile("tech", "Tech Blog", "2024-03-02T23:30:00-05:00",
                    "'Beta: Two'", "https://tech.example/beta", kBetaBody));
    // The front matter is never closed, so this file gets no number and cannot be read or
    // archived. The listing with --all goes by file names and still shows it.
    WriteData(tech + "2024-03-03-broken.md", "---\ntitle: Broken\n");
    // It lies in the unread folder but has a read time, so it is missing from the numbers between
    // Beta and Gamma. With --all it appears under "Unread", since that heading stands for the
    // folder.
    WriteData(tech + "2024-03-04-done.md",
              articleFile("tech", "Tech Blog", "2024-03-04T10:00:00Z", "Done",
                          "https://tech.example/done", "read already",
                          "2024-03-06T10:00:00+01:00"));
    // The body tests both ends and the middle: blanks around it must be trimmed, while the "---"
    // line inside belongs to the text and must not be taken for the end of the front matter.
    WriteData(tech + "2024-03-05-gamma.md",
              articleFile("tech", "Tech Blog", "2024-03-05T09:30:00+02:00",
                          "Gamma", "https://tech.example/gamma",
                          "\n \t<p>Gamma body</p>\n---\nmore\n\n"));
    // An empty file behaves like the broken one: no number, but its name shows with --all. The
    // text file after it appears in neither listing.
    WriteData(tech + "empty.md", "");
    WriteData(tech + "notes.txt", "not an article");
    // A letter outside ASCII in both file name and title checks that they pass through unchanged.
    // The offset of +09:00 puts this moment on January 9 in UTC, yet the listing is expected to
    // say January 10.
    WriteData(
        "content/news/world/2024-01-10-früh-news.md",
        articleFile("news", "World", "2024-01-10T06:05:00+09:00", "Früh News",
                    "https://world.example/fruh", "Früh body"));
    WriteData("content/news/world/2024-02-01-later.md",
              articleFile("news", "World", "2024-02-01T12:00:00Z", "Later",
                          "https://world.example/later", "Later body"));
    // The category is News, but the folder is the lower-case news that World uses too. Filtering
    // must therefore go by the category's own spelling, not by the folder.
    WriteData("content/news/upper/2024-01-01-shout.md",
              articleFile("News", "Upper", "2024-01-01T00:00:00Z", "Shout",
                          "https://upper.example/shout", "Shout body"));
  }

  // Holds the checks that each successful listing shares: status 0 and an empty stderr. Commands
  // that are expected to fail go through Run directly.
  std::string articles(const std::vector<std::string>& flags = {}) {
    std::vector<std::string> args = {"articles"};
    args.insert(args.end(), flags.begin(), flags.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
  }
};

TEST_F(GazetteArticlesTest, ListsUnreadArticlesWithGlobalNumbers) {
  // Listing must not touch the store, not even to mark something as seen. The extra word given to
  // articles has no effect on the result.
  const auto before = SnapshotData();
  EXPECT_EQ(articles({"ignored"}),
            kAlpha + kBeta + kGamma + kFruh + kLater + kShout);
  EXPECT_EQ(SnapshotData(), before);
}

// A FIFO and a link to an endless device named like articles are skipped:
// the listing and the dashboard neither hang nor fill memory.
TEST_F(GazetteArticlesTest, FilesThatAreNotArticlesAreSkipped) {
  const std::string dir = ContentDir() + "/tech/tech-blog/";
  // Opening a FIFO for reading blocks until something writes to it, so a program that opened this
  // one would hang. The setup uses ASSERT because without these entries the test would prove
  // nothing.
  ASSERT_EQ(::mkfifo((dir + "2024-03-01-fifo.md").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "2024-03-02-zero.md").c_str()), 0);
  testsupport::RunOptions options;
  options.home = home_.path();
  // The options are filled in by hand for the sake of this limit, meant to turn a hang into a
  // failure after 30 seconds instead of stalling the run.
  options.timeout_seconds = 30;
  RunResult r = testsupport::RunProgram("gazette", {"articles"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kAlpha + kBeta + kGamma + kFruh + kLater + kShout);
  r = testsupport::RunProgram("gazette", {"status"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Six is the sum of three, two and one unread articles in the three feeds: status must count the
  // same files as the listing does.
  EXPECT_THAT(r.out, ::testing::HasSubstr("│  Unread:        6 articles\n"));
}

// A category is matched exactly: news is not News.
TEST_F(GazetteArticlesTest, CategoryShowsRelativeAndGlobalNumbers) {
  // The first number starts again at 1 in the category, while the global one stays what the full
  // listing shows, here 4 and 5.
  EXPECT_EQ(articles({"--category", "news"}),
            listedIn(1, 4, "Früh News", "World", "2024-01-10") +
                listedIn(2, 5, "Later", "World", "2024-02-01"));
  EXPECT_EQ(articles({"--category=News"}),
            listedIn(1, 6, "Shout", "Upper", "2024-01-01"));
  // A category that matches no feed is not an error: articles() has checked that the status is 0.
  EXPECT_EQ(articles({"--category", "NEWS"}), "No unread articles\n");
}

TEST_F(GazetteArticlesTest, ReadByGlobalOrRelativeNumberWithoutArchiving) {
  // The file says 06:05 at +09:00, and 06:05 is expected: the time is shown as written, not
  // converted to UTC or to the local zone.
  const std::string fruh = shown("Früh News", "World", "2024-01-10 06:05",
                                 "https://world.example/fruh", "Früh body");
  const auto before = SnapshotData();
  // The first two cases name the same article, by its global number 4 and as number 1 of news. The
  // later ones show how lenient the number is: "2x" reads as 2, and a blank and a plus sign before
  // 6 are accepted.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"read", "4", "--archive=false"}, fruh},
      {{"read", "--category", "news", "1", "--archive=false"}, fruh},
      // Only the leading number counts.
      {{"read", "2x", "--archive=false"},
       shown("Beta: Two", "Tech Blog", "2024-03-02 23:30",
             "https://tech.example/beta", kBetaBody)},
      {{"read", " +6", "--archive=false"},
       shown("Shout", "Upper", "2024-01-01 00:00",
             "https://upper.example/shout", "Shout body")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    // Checked after each case, because the next one relies on it: had an article been archived,
    // the later numbers would point elsewhere.
    EXPECT_EQ(SnapshotData(), before);
  }
}

// The archived copy holds the read time at the local offset and the trimmed
// body; the source is gone and every later article moves up one number.
TEST_F(GazetteArticlesTest, ReadArchivesAndRenumbers) {
  // The time written by the command cannot be predicted, so it is bracketed by one reading of the
  // clock before the run and one after.
  const base::Time start = base::Now();
  // In a POSIX TZ value the sign is reversed: "-05:30" means a zone five and a half hours ahead of
  // UTC, which is why "+05:30" is expected in the file.
  RunResult r = Run({"read", "3"}, kZone);
  const base::Time end = base::Now();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, shown("Gamma", "Tech Blog", "2024-03-05 09:30",
                         "https://tech.example/gamma",
                         "<p>Gamma body</p>\n---\nmore") +
                       "\n[Archived]\n");
  EXPECT_FALSE(DataExists("content/tech/tech-blog/2024-03-05-gamma.md"));

  std::string copy =
      ReadData("content/archive/tech/tech-blog/2024-03-05-gamma.md");
  const std::string marker = "read_at: ";
  const auto at = copy.find(marker);
  // An ASSERT, as the positions computed next would be meaningless if the marker were missing.
  ASSERT_NE(at, std::string::npos) << copy;
  const auto eol = copy.find('\n', at);
  const std::string read_at =
      copy.substr(at + marker.size(), eol - at - marker.size());
  EXPECT_TRUE(read_at.ends_with("+05:30")) << read_at;
  auto when = base::ParseRFC3339(read_at);
  ASSERT_TRUE(when.has_value()) << read_at;
  // Whole seconds are compared, so the lower bound holds even if the stored time has dropped its
  // fraction: a start at 10.9 and a stored 10 both count as 10.
  EXPECT_GE(when->UnixSeconds(), start.UnixSeconds());
  EXPECT_LE(when->UnixSeconds(), end.UnixSeconds());
  // The one varying value is replaced by a fixed word, so that the rest of the file can be
  // compared exactly, including key order and the missing newline at the end.
  copy.replace(at + marker.size(), read_at.size(), "READ_AT");
  EXPECT_EQ(copy, articleFile("tech", "Tech Blog", "2024-03-05T09:30:00+02:00",
                              "Gamma", "https://tech.example/gamma",
                              "<p>Gamma body</p>\n---\nmore", "READ_AT"));

  // Number 3 is gone, so the old 4, 5 and 6 are now 3, 4 and 5, while Alpha and Beta keep theirs.
  EXPECT_EQ(articles(), kAlpha + kBeta +
                            listed(3, "Früh News", "World", "2024-01-10") +
                            listed(4, "Later", "World", "2024-02-01") +
                            listed(5, "Shout", "Upper", "2024-01-01"));
}

TEST_F(GazetteArticlesTest, ReadWithACategoryArchivesThatArticle) {
  // Number 2 within news is Later, whose global number is 5. Taken as a global number it would
  // have been Beta.
  RunResult r = Run({"read", "2", "--category", "news"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, shown("Later", "World", "2024-02-01 12:00",
                         "https://world.example/later", "Later body") +
                       "\n[Archived]\n");
  EXPECT_TRUE(DataExists("content/archive/news/world/2024-02-01-later.md"));
  // Früh News keeps its global number 4, since the archived article came after it.
  EXPECT_EQ(articles({"--category", "news"}),
            listedIn(1, 4, "Früh News", "World", "2024-01-10"));
}

TEST_F(GazetteArticlesTest, ReadFailuresChangeNothing) {
  // One snapshot serves all the cases: a failing read may neither archive nor alter a file, so the
  // state before the first must still hold after the last.
  const auto before = SnapshotData();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"read", "0"}, "invalid index: 0"},
      // A leading dash reads as a flag unless "--" ends the flags.
      {{"read", "--", "-3"}, "invalid index: -3"},
      {{"read", "abc"}, "invalid index: abc"},
      {{"read", ""}, "invalid index: "},
      {{"read", "x1"}, "invalid index: x1"},
      // Beyond 64 bits reads as no number.
      {{"read", "99999999999999999999"}, "invalid index: 99999999999999999999"},
      {{"read", "7"}, "index out of range: 7 (max: 6)"},
      {{"read", "3", "--category", "news"}, "index out of range: 3 (max: 2)"},
      {{"read", "1", "--category", "none"}, "index out of range: 1 (max: 0)"},
      {{"read"}, "accepts 1 arg(s), received 0"},
      // Several: all or nothing.
      {{"read", "1", "x", "9"},
       "invalid index: x; index out of range: 9 (max: 6); nothing was read"},
  };
  // The maximum in a message is the size of the list that was addressed: 6 in all, 2 in news, 0 in
  // a category without feeds. In the last case number 1 is valid but must not be printed, as two
  // other words are bad; their messages are joined with "; ".
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure(c.message, kReadUsage));
    EXPECT_EQ(SnapshotData(), before);
  }
}

TEST_F(GazetteArticlesTest, NoSubscriptionsMeansNothingToRead) {
  // The article files stay on disk; just the subscriptions go. Articles are found by way of the
  // feeds in the list, so nothing is left to number.
  WriteData("feeds.yaml", "feeds: []\n");
  EXPECT_EQ(articles(), "No unread articles\n");
  RunResult r = Run({"read", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Failure("index out of range: 1 (max: 0)", kReadUsage));
}

// Each number counts among the articles still unread after the earlier
// numbers were archived.
TEST_F(GazetteArticlesTest, ArchiveByNumbersRenumbersAfterEach) {
  // Once Alpha is archived, Beta is number 1 and Gamma number 2, so the second word takes Gamma
  // and not Beta. This differs from read, whose help says that several numbers count in the
  // listing as it was before the first was archived.
  RunResult r = Run({"archive", "1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Archived: Alpha\nArchived: Gamma\n");
  EXPECT_TRUE(DataExists("content/archive/tech/tech-blog/2024-03-01-alpha.md"));
  EXPECT_TRUE(DataExists("content/archive/tech/tech-blog/2024-03-05-gamma.md"));
  EXPECT_EQ(articles(), listed(1, "Beta: Two", "Tech Blog", "2024-03-02") +
                            listed(2, "Früh News", "World", "2024-01-10") +
                            listed(3, "Later", "World", "2024-02-01") +
                            listed(4, "Shout", "Upper", "2024-01-01"));
}

TEST_F(GazetteArticlesTest, ArchiveReportsBadNumbersAndGoesOn) {
  // The words are handled in order, each with its own line on stdout, and a bad one neither stops
  // the run nor changes the status. After "--" the word -2 is a number to check and not a flag.
  RunResult r = Run({"archive", "x", "5", "0", "9", "--", "-2", "6"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // After 5 (Later) is archived, Shout is number 5 and 6 is out of range.
  EXPECT_EQ(r.out,
            "Invalid index: x\n"
            "Archived: Later\n"
            "Invalid index: 0\n"
            "Index out of range: 9\n"
            "Invalid index: -2\n"
            "Index out of range: 6\n");
  EXPECT_EQ(articles(), kAlpha + kBeta + kGamma + kFruh +
                            listed(5, "Shout", "Upper", "2024-01-01"));
}

TEST_F(GazetteArticlesTest, ArchiveWithoutNumbersOrAllDoesNothing) {
  const auto before = SnapshotData();
  // --category by itself selects nothing to archive; it takes --all to act on the category. Both
  // forms succeed silently.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"archive"}, {"archive", "--category", "news"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(SnapshotData(), before);
  }
}

TEST_F(GazetteArticlesTest, ArchiveAllOfACategory) {
  // With --all the number is ignored: both articles of news are archived, not just the first.
  RunResult r = Run({"archive", "--all", "--category", "news", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "All articles archived\n");
  // Shout survives although its file lies under the same news folder, because its category is
  // News. It moves from 6 to 4 as two articles before it are gone.
  EXPECT_EQ(articles(), kAlpha + kBeta + kGamma +
                            listed(4, "Shout", "Upper", "2024-01-01"));
  // Nothing left there: the same line.
  r = Run({"archive", "--all", "--category", "news"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "All articles archived\n");
}

// Articles that cannot be archived are counted and the first reason given;
// the others are archived, and the command fails.
TEST_F(GazetteArticlesTest, ArchiveAllThatCannotArchiveSomeFails) {
  // A folder where Beta's archive copy would go, and a file where World's
  // archive folder would be.
  WriteData("content/archive/tech/tech-blog/2024-03-02-beta--two.md/x", "");
  // A plain file in place of the folder blocks both articles of World. With Beta that makes the
  // three failures of six.
  WriteData("content/archive/news/world", "a file");
  RunResult r = Run({"archive", "--all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Beta comes first in number order, so its cause is the one reported; the failures of World show
  // in the count alone. Stdout stays empty, without the line that reports success.
  EXPECT_EQ(r.err,
            Failure("could not archive 3 of 6 articles: write archive: link " +
                        ContentDir() +
                        "/archive/tech/tech-blog/2024-03-02-beta--two.md: file "
                        "exists",
                    kArchiveUsage));
  // The three that failed are still unread and numbered from 1, which shows that a failed article
  // is left in place while the others move.
  EXPECT_EQ(articles(), listed(1, "Beta: Two", "Tech Blog", "2024-03-02") +
                            listed(2, "Früh News", "World", "2024-01-10") +
                            listed(3, "Later", "World", "2024-02-01"));
}

// The full listing shows file names of both folders, archived ones too,
// without opening the files.
TEST_F(GazetteArticlesTest, ArchiveAllThenTheFullListing) {
  // Neither a dot file nor a text file may be listed. They also keep entries in folders that
  // archiving would otherwise leave without any, which is what the bare "Unread" headings below
  // depend on.
  WriteData("content/news/upper/.hidden", "");
  WriteData("content/news/world/readme.txt", "");
  RunResult r = Run({"archive", "--all"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "All articles archived\n");
  EXPECT_EQ(articles(), "No unread articles\n");

  // Broken, done and empty remain in the unread folder, since archive --all moves just the
  // articles that have numbers. Quiet has no heading at all, because it has no folder.
  EXPECT_EQ(articles({"--all"}),
            "\n[tech / Tech Blog] - Unread\n"
            "  \u2022 2024-03-03-broken\n"
            "  \u2022 2024-03-04-done\n"
            "  \u2022 empty\n"
            "\n[tech / Tech Blog] - Archive\n"
            "  \u2713 2024-03-01-alpha\n"
            "  \u2713 2024-03-02-beta--two\n"
            "  \u2713 2024-03-05-gamma\n"
            // A folder with entries but no article file: the heading alone.
            "\n[news / World] - Unread\n"
            "\n[news / World] - Archive\n"
            "  \u2713 2024-01-10-früh-news\n"
            "  \u2713 2024-02-01-later\n"
            "\n[News / Upper] - Unread\n"
            "\n[News / Upper] - Archive\n"
            "  \u2713 2024-01-01-shout\n");
  EXPECT_EQ(articles({"--all", "--category", "News"}),
            "\n[News / Upper] - Unread\n"
            "\n[News / Upper] - Archive\n"
            "  \u2713 2024-01-01-shout\n");
  // An unknown category prints nothing here, whereas the plain listing answers "No unread
  // articles".
  EXPECT_EQ(articles({"--all", "--category", "none"}), "");
}

// The same entry under two subscriptions: both show the later number.
TEST_F(GazetteArticlesTest, SharedEntriesShowTheLaterNumber) {
  // The two feeds have different URLs but will hold an entry with the same date, title, link and
  // text.
  WriteData("feeds.yaml",
            "feeds:\n"
            "    - name: Dup One\n"
            "      url: https://dup.example/rss\n"
            "      category: x\n"
            "    - name: Dup Two\n"
            "      url: https://dup.example/rss?again\n"
            "      category: x\n");
  WriteData("content/x/dup-one/2024-01-01-first.md",
            articleFile("x", "Dup One", "2024-01-01T00:00:00Z", "First",
                        "https://dup.example/first", "one"));
  for (const char* feed : {"Dup One", "Dup Two"}) {
    // Making one side a std::string compares the text; two C strings would compare their
    // addresses.
    const std::string folder =
        feed == std::string("Dup One") ? "dup-one" : "dup-two";
    WriteData("content/x/" + folder + "/2024-01-02-same.md",
              articleFile("x", feed, "2024-01-02T00:00:00Z", "Same",
                          "https://dup.example/same", "same"));
  }
  // The listing has three places: First at 1 and the two copies at 2 and 3. Both copies show 3, so
  // number 2 does not appear.
  EXPECT_EQ(articles(), listed(1, "First", "Dup One", "2024-01-01") +
                            listed(3, "Same", "Dup One", "2024-01-02") +
                            listed(3, "Same", "Dup Two", "2024-01-02"));
  // Relative numbers stay distinct, 2 and 3, so each copy can still be named on its own, while the
  // global number is 3 for both.
  EXPECT_EQ(articles({"--category", "x"}),
            listedIn(1, 1, "First", "Dup One", "2024-01-01") +
                listedIn(2, 3, "Same", "Dup One", "2024-01-02") +
                listedIn(3, 3, "Same", "Dup Two", "2024-01-02"));
}

// An article is archived from the file it was read from, under that file's
// name, even when its title was edited in the file since (the name its date
// and title give is another).
TEST_F(GazetteArticlesTest, ArchiveMovesTheFileItRead) {
  // Overwrites the file of SetUp under the same name, so title and file name no longer agree, as
  // after an edit by hand.
  WriteData(
      "content/tech/tech-blog/2024-03-01-alpha.md",
      articleFile("tech", "Tech Blog", "2024-03-01T08:00:00Z", "Alpha Edited",
                  "https://tech.example/alpha", "<p>Alpha</p>"));
  RunResult r = Run({"read", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, shown("Alpha Edited", "Tech Blog", "2024-03-01 08:00",
                         "https://tech.example/alpha", "<p>Alpha</p>") +
                       "\n[Archived]\n");
  EXPECT_FALSE(DataExists("content/tech/tech-blog/2024-03-01-alpha.md"));
  EXPECT_TRUE(DataExists("content/archive/tech/tech-blog/2024-03-01-alpha.md"));

  // Alpha is archived by now, so Beta is number 1 for the archive command that follows. This
  // covers the same rule for archive as for read above.
  WriteData("content/tech/tech-blog/2024-03-02-beta--two.md",
            articleFile("tech", "Tech Blog", "2024-03-02T23:30:00-05:00",
                        "Beta 2", "https://tech.example/beta", kBetaBody));
  r = Run({"archive", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Archived: Beta 2\n");
  EXPECT_TRUE(
      DataExists("content/archive/tech/tech-blog/2024-03-02-beta--two.md"));
}

// An archive folder that cannot be made: read reports it after printing,
// archive and archive --all fail with the count; nothing is lost.
TEST_F(GazetteArticlesTest, BlockedArchiveFolderLosesNothing) {
  // A file at this path makes each attempt to create an archive folder below it fail, whatever the
  // feed.
  WriteData("content/archive", "a file where the archive folder belongs");
  const auto before = SnapshotData();
  const std::string cause =
      "create archive dir: mkdir " + ContentDir() + "/archive: not a directory";

  // The article is printed before archiving is tried, so stdout holds it in full, but without the
  // "[Archived]" line.
  RunResult r = Run({"read", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, shown("Beta: Two", "Tech Blog", "2024-03-02 23:30",
                         "https://tech.example/beta", kBetaBody));
  EXPECT_EQ(r.err, Failure("archive failed: " + cause, kReadUsage));
  EXPECT_EQ(SnapshotData(), before);

  // Here the status is 1, as an article that exists could not be archived; 9 just gets its line on
  // stdout. The total in "1 of 2" counts both words given, including the 9 that names no article.
  r = Run({"archive", "2", "9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Failed to archive 2: " + cause + "\nIndex out of range: 9\n");
  EXPECT_EQ(r.err, Failure("could not archive 1 of 2 articles: " + cause,
                           kArchiveUsage));
  EXPECT_EQ(SnapshotData(), before);

  // For --all the total is the number of unread articles, and no line per article is printed, so
  // the cause appears on stderr alone.
  r = Run({"archive", "--all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Failure("could not archive 6 of 6 articles: " + cause,
                           kArchiveUsage));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(SnapshotData(), before);
}

// Opening the store fails before anything is listed, for archive by number
// too.
TEST_F(GazetteArticlesTest, ContentFolderThatCannotBeMade) {
  // SetUp has already filled the content folder; it must go before a plain file can take its name.
  std::filesystem::remove_all(ContentDir());
  WriteData("content", "in the way");
  const auto before = SnapshotData();
  const std::string message =
      "create content dir: mkdir " + ContentDir() + ": not a directory";
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      {{"articles"}, kArticlesUsage},
      {{"read", "1"}, kReadUsage},
      {{"archive", "1"}, kArchiveUsage},
  };
  // The three commands fail with the same message and differ just in the usage text. For archive
  // by number this means status 1, not the "Index out of range" line that an empty listing would
  // give.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure(message, c.usage));
    EXPECT_EQ(SnapshotData(), before);
  }
}

// A list file that does not parse: the listing commands fail with its
// error; archive by number counts the listing as empty.
TEST_F(GazetteArticlesTest, BrokenListFile) {
  WriteData("feeds.yaml", "feeds:\n    - name: [\n");
  const auto before = SnapshotData();
  const std::string message =
      "parse feeds.yaml: yaml: line 3: did not find expected node content";
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      {{"articles"}, kArticlesUsage},
      {{"articles", "--all"}, kArticlesUsage},
      {{"read", "1"}, kReadUsage},
      {{"archive", "--all"}, kArchiveUsage},
  };
  // The --all forms are included because they need the list as well, to know which feeds to go
  // through.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure(message, c.usage));
    EXPECT_EQ(SnapshotData(), before);
  }
  // With the listing counted as empty, 1 is out of range and y is no number. Both are ordinary bad
  // words, so the status is 0 and the parse error is not mentioned.
  RunResult r = Run({"archive", "1", "y"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Index out of range: 1\nInvalid index: y\n");
  EXPECT_EQ(SnapshotData(), before);
}

}  // namespace
