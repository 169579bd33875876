// gazette init, add, remove, feeds and path end to end: the printed lines,
// the bytes of feeds.yaml, and that a failure leaves the files as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using gazettetest::Failure;
using testsupport::RunResult;

// The usage text expected after the message when init fails. It is compared byte for byte, so a
// changed flag, default or column in the program's help must be changed here too.
const char kInitUsage[] =
    "Usage:\n"
    "  gazette init [flags]\n"
    "\n"
    "Flags:\n"
    "      --concurrency int   Number of parallel feed fetchers (1-20) "
    "[REQUIRED]\n"
    "      --force             Write the sync settings into an existing "
    "feeds.yaml, keeping its feeds\n"
    "  -h, --help              help for init\n"
    "      --interval string   Sync interval (e.g., '30m', '1h', '2h30m') "
    "[REQUIRED]\n"
    "      --jitter int        Random delay in seconds to avoid thundering "
    "herd\n"
    "      --on-startup        Sync feeds when daemon starts (default true)\n";

// Expected after a failing add, whether the cause is the argument count, a listed URL, a taken
// folder or an unusable data folder.
const char kAddUsage[] =
    "Usage:\n"
    "  gazette add <name> <url> [flags]\n"
    "\n"
    "Flags:\n"
    "      --category string   Category for the feed (default \"default\")\n"
    "      --full-text         At sync, store the article of each new "
    "entry's page\n"
    "  -h, --help              help for add\n"
    "      --tags strings      Tags for the feed\n";

const char kRemoveUsage[] =
    "Usage:\n"
    "  gazette remove <name> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for remove\n";

// The feeds command takes no part in the argument tests, so this text is checked only where the
// content folder or the list file is broken.
const char kFeedsUsage[] =
    "Usage:\n"
    "  gazette feeds [flags]\n"
    "\n"
    "Flags:\n"
    "      --counts   Show unread and archived articles per feed\n"
    "  -h, --help     help for feeds\n"
    "      --json     Output as JSON\n";

const char kPathUsage[] =
    "Usage:\n"
    "  gazette path [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for path\n";

// The list as written when init has never run: zero values for the sync settings, and an empty
// sequence instead of a missing feeds key. An interval of "" is how a list without settings looks
// on disk.
const char kEmptyList[] =
    "sync:\n"
    "    enabled: false\n"
    "    interval: \"\"\n"
    "    jitter: 0\n"
    "    on_startup: false\n"
    "    concurrency: 0\n"
    "feeds: []\n";

// Printed after init creates a list. The leading blank line belongs to the text. When init fills
// in the settings of an existing list, this block is not printed.
const char kNextSteps[] =
    "\n"
    "Next steps:\n"
    "  gazette add <name> <url>     Add a new feed\n"
    "  gazette feeds               List configured feeds\n"
    "  gazette sync                Sync feeds now\n"
    "  gazette up                  Start the sync daemon\n";

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class GazetteFeedsTest : public gazettetest::GazetteTest {};

TEST_F(GazetteFeedsTest, InitWritesTheSyncSettings) {
  RunResult r = Run({"init", "--interval", "30m", "--concurrency", "5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // No jitter line appears because the jitter is zero, and "Sync on start" is true although the
  // flag was not given.
  EXPECT_EQ(r.out, "Created feeds.yaml at: " + FeedsPath() +
                       "\n"
                       "\n"
                       "Configuration:\n"
                       "  Sync interval: 30m\n"
                       "  Concurrency:   5 workers\n"
                       "  Sync on start: true\n" +
                       kNextSteps);
  // The file is fuller than the printed summary: it holds jitter: 0, and enabled: true, which no
  // flag sets.
  EXPECT_EQ(ReadData("feeds.yaml"),
            "sync:\n"
            "    enabled: true\n"
            "    interval: 30m\n"
            "    jitter: 0\n"
            "    on_startup: true\n"
            "    concurrency: 5\n"
            "feeds: []\n");
  // Creating the list also creates the content folder next to it.
  EXPECT_TRUE(DataExists("content"));
}

// 90m must come back as 90m, both printed and in the file, not rewritten as 1h30m. A jitter above
// zero adds the last line of the summary.
TEST_F(GazetteFeedsTest, InitKeepsTheIntervalAsTypedAndShowsJitter) {
  RunResult r = Run({"init", "--interval=90m", "--concurrency", "3", "--jitter",
                     "15", "--on-startup=false"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Created feeds.yaml at: " + FeedsPath() +
                       "\n"
                       "\n"
                       "Configuration:\n"
                       "  Sync interval: 90m\n"
                       "  Concurrency:   3 workers\n"
                       "  Sync on start: false\n"
                       "  Jitter:        15s\n" +
                       kNextSteps);
  EXPECT_EQ(ReadData("feeds.yaml"),
            "sync:\n"
            "    enabled: true\n"
            "    interval: 90m\n"
            "    jitter: 15\n"
            "    on_startup: false\n"
            "    concurrency: 3\n"
            "feeds: []\n");
}

// Zero and negative durations are valid texts; a negative jitter is written
// but not shown.
TEST_F(GazetteFeedsTest, InitAcceptsZeroAndNegativeValues) {
  // The checks below read args by position: args[1] is the interval and args[3] the concurrency,
  // so a new case must keep that order. The concurrencies 1 and 20 are the two ends of the
  // accepted range.
  struct Case {
    std::vector<std::string> args;
    // The interval 0 is quoted in the file because a bare 0 is a number in YAML; -1m can only be
    // text and stays bare.
    std::string interval_line;  // in feeds.yaml
    std::string jitter_line;
  } cases[] = {
      {{"--interval", "0", "--concurrency", "1"},
       "    interval: \"0\"\n",
       "    jitter: 0\n"},
      {{"--interval", "-1m", "--concurrency", "20", "--jitter", "-4"},
       "    interval: -1m\n",
       "    jitter: -4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"init"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Each case needs a home of its own: init on a list that already has settings reports it and
    // writes nothing, so a second case in the same home would fail.
    testsupport::TempDir home;
    testsupport::RunOptions options;
    options.home = home.path();
    RunResult r = testsupport::RunProgram("gazette", args, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The same summary is expected for both cases. It has no jitter line, neither for 0 nor for
    // -4, while the file below records the value as given.
    EXPECT_EQ(r.out, "Created feeds.yaml at: " + home.path() +
                         "/.local/share/tidewell/feeds.yaml\n"
                         "\n"
                         "Configuration:\n"
                         "  Sync interval: " +
                         c.args[1] +
                         "\n"
                         "  Concurrency:   " +
                         c.args[3] +
                         " workers\n"
                         "  Sync on start: true\n" +
                         kNextSteps);
    EXPECT_EQ(home.Read(".local/share/tidewell/feeds.yaml"),
              "sync:\n"
              "    enabled: true\n" +
                  c.interval_line + c.jitter_line +
                  "    on_startup: true\n"
                  "    concurrency: " +
                  c.args[3] +
                  "\n"
                  "feeds: []\n");
  }
}

TEST_F(GazetteFeedsTest, InitRejectsBadFlagsAndWritesNothing) {
  // An interval given as empty and one not given at all are different errors, as the first and
  // last cases show. A bare 30 is refused for lack of a unit, though 0 passes in the test above.
  // Concurrency 0 counts as not given, while 21 and -1 are out of range.
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  } cases[] = {
      {{"--interval=", "--concurrency", "5"},
       "--interval is required (e.g., '30m', '1h')"},
      {{"--interval", "30", "--concurrency", "5"},
       "invalid interval format: 30 (use format like '30m', '1h', '2h30m')"},
      // The interval is checked before the concurrency.
      {{"--interval", "soon", "--concurrency", "0"},
       "invalid interval format: soon (use format like '30m', '1h', "
       "'2h30m')"},
      {{"--interval", "30m", "--concurrency", "0"},
       "--concurrency is required (1-20)"},
      {{"--interval", "30m", "--concurrency", "21"},
       "--concurrency must be between 1 and 20"},
      {{"--interval", "30m", "--concurrency", "-1"},
       "--concurrency must be between 1 and 20"},
      {{"--concurrency", "5"}, "required flag(s) \"interval\" not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"init"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure(c.message, kInitUsage));
    // The cases share one data folder, so this also makes sure that the next case does not start
    // from an existing list, where init would succeed without looking at its flags.
    EXPECT_FALSE(DataExists("feeds.yaml"));
  }
}

// A list whose settings were written is reported and left alone, whatever
// the flags say; one whose settings never were (feeds added before init)
// gets them, and keeps its feeds.
TEST_F(GazetteFeedsTest, InitOnAnExistingList) {
  // Adding before init leaves a list whose sync settings are still the zero values, which is what
  // lets the init below fill them in.
  ASSERT_EQ(Run({"add", "Blog", "https://example.com/feed"}).status, 0);
  ASSERT_EQ(Run({"add", "Other", "https://example.com/other"}).status, 0);
  // Kept apart from the settings so that the check after init can show the feeds block comes
  // through unchanged, in the same order.
  const std::string feeds =
      "feeds:\n"
      "    - name: Blog\n"
      "      url: https://example.com/feed\n"
      "      category: default\n"
      "    - name: Other\n"
      "      url: https://example.com/other\n"
      "      category: default\n";
  // No --force is given: settings that were never written may be filled in without it.
  RunResult r =
      Run({"init", "--interval", "1h", "--concurrency", "3", "--jitter", "15"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Sync settings written; 2 feeds kept\n"
            "\n"
            "Configuration:\n"
            "  Sync interval: 1h\n"
            "  Concurrency:   3 workers\n"
            "  Sync on start: true\n"
            "  Jitter:        15s\n");
  const std::string written =
      "sync:\n"
      "    enabled: true\n"
      "    interval: 1h\n"
      "    jitter: 15\n"
      "    on_startup: true\n"
      "    concurrency: 3\n" +
      feeds;
  EXPECT_EQ(ReadData("feeds.yaml"), written);

  // Reported on stdout with status 0, so init on a finished list is not an error.
  const std::string already = "feeds.yaml already exists at: " + FeedsPath() +
                              "\n"
                              "Use 'gazette add' to add feeds.\n";
  // The second set would fail both the interval and the concurrency check. That it gives the same
  // answer as the first shows that the existing list is looked for before the flags are validated.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"init", "--interval", "30m", "--concurrency", "5"},
           {"init", "--interval", "bad", "--concurrency", "99"}}) {
    r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, already);
    EXPECT_EQ(ReadData("feeds.yaml"), written);
  }
}

TEST_F(GazetteFeedsTest, AddWritesFeedsInOrderWithJoinedTags) {
  ASSERT_EQ(Run({"init", "--interval", "30m", "--concurrency", "5"}).status, 0);
  // --tags may be repeated and each value is split at commas, so "a,b" and then "c" give a, b, c
  // in that order.
  RunResult r = Run({"add", "Example Blog", "https://example.com/feed",
                     "--category", "tech", "--tags", "a,b", "--tags", "c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Added feed: Example Blog\n");
  r = Run({"add", "Second", "https://example.com/second"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Added feed: Second\n");
  // A listed name with a new URL is a second feed, in a folder of its own.
  r = Run(
      {"add", "Second", "https://example.com/Second", "--category", "other"});
  EXPECT_EQ(r.status, 0);
  // A feed added without --tags gets no tags key, and one without --category gets "default". The
  // last two URLs differ only in the case of one letter, which is enough to make them different
  // feeds.
  EXPECT_EQ(ReadData("feeds.yaml"),
            "sync:\n"
            "    enabled: true\n"
            "    interval: 30m\n"
            "    jitter: 0\n"
            "    on_startup: true\n"
            "    concurrency: 5\n"
            "feeds:\n"
            "    - name: Example Blog\n"
            "      url: https://example.com/feed\n"
            "      category: tech\n"
            "      tags:\n"
            "        - a\n"
            "        - b\n"
            "        - c\n"
            "    - name: Second\n"
            "      url: https://example.com/second\n"
            "      category: default\n"
            "    - name: Second\n"
            "      url: https://example.com/Second\n"
            "      category: other\n");
}

// A feeds.yaml kept in a dotfile folder and linked into the data folder
// stays a link; add and remove write the file it points to.
TEST_F(GazetteFeedsTest, SymlinkedListIsWrittenThrough) {
  const std::string target = home_.Write("dotfiles/feeds.yaml", "feeds: []\n");
  // The data folder is normally made by the program; here it must exist first, since symlink does
  // not create parent folders.
  ASSERT_TRUE(base::MakeDirs(DataDir()));
  ASSERT_EQ(::symlink(target.c_str(), FeedsPath().c_str()), 0);
  ASSERT_EQ(Run({"add", "Blog", "https://example.com/feed"}).status, 0);
  ASSERT_EQ(Run({"add", "Other", "https://example.com/other"}).status, 0);
  ASSERT_EQ(Run({"remove", "Other"}).status, 0);
  // lstat describes the link itself. stat would follow it and report a regular file, and the check
  // below could not tell a kept link from a replaced one. Renaming a new file over the link's path
  // would replace the link.
  struct stat st;
  ASSERT_EQ(::lstat(FeedsPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The file began as "feeds: []" with no sync block; writing it back adds the block with zero
  // values. Only Blog is left, so both the adds and the remove reached the target.
  EXPECT_EQ(home_.Read("dotfiles/feeds.yaml"),
            "sync:\n"
            "    enabled: false\n"
            "    interval: \"\"\n"
            "    jitter: 0\n"
            "    on_startup: false\n"
            "    concurrency: 0\n"
            "feeds:\n"
            "    - name: Blog\n"
            "      url: https://example.com/feed\n"
            "      category: default\n");
}

// The URL alone decides: another name and another category do not make it a new feed. The message
// names the feed being added, Other, not First, which holds the URL.
TEST_F(GazetteFeedsTest, AddOfAListedUrlFailsNamingTheNewFeed) {
  ASSERT_EQ(Run({"add", "First", "https://example.com/feed"}).status, 0);
  // Taken after the first add, so that the comparison below covers the data folder as a whole and
  // not just feeds.yaml.
  const auto before = SnapshotData();
  RunResult r =
      Run({"add", "Other", "https://example.com/feed", "--category", "news"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Failure("feed already exists: Other", kAddUsage));
  EXPECT_EQ(SnapshotData(), before);
}

// Two subscriptions never share a folder: names that differ in case or
// sanitise alike are refused, naming the subscription that has it.
TEST_F(GazetteFeedsTest, AddOfANameWhoseFolderIsTakenFails) {
  // The URLs below differ from this one, so the refusal comes from the folder and not from a
  // listed address. The message quotes the new name as typed and the old one as stored.
  ASSERT_EQ(Run({"add", "Tech", "https://a.example/feed"}).status, 0);
  const auto before = SnapshotData();
  for (const char* name : {"tech", "TECH"}) {
    RunResult r = Run({"add", name, "https://b.example/feed"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure(std::string("feed \"") + name +
                                 "\" would share the folder of \"Tech\"",
                             kAddUsage));
    EXPECT_EQ(SnapshotData(), before);
  }
  // The same name in another category has a folder of its own.
  EXPECT_EQ(
      Run({"add", "tech", "https://b.example/feed", "--category", "x"}).status,
      0);
}

// Keep is added between the two Twins, so the removal must find feeds that are not next to each
// other. They are also in different categories, which remove does not ask about, and one line is
// printed for both.
TEST_F(GazetteFeedsTest, RemoveDropsEveryFeedOfTheName) {
  ASSERT_EQ(Run({"add", "Twin", "https://a.example/feed"}).status, 0);
  ASSERT_EQ(Run({"add", "Keep", "https://b.example/feed"}).status, 0);
  ASSERT_EQ(
      Run({"add", "Twin", "https://c.example/feed", "--category", "other"})
          .status,
      0);

  RunResult r = Run({"remove", "Twin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Removed feed: Twin\n");
  const std::string one_left =
      "sync:\n"
      "    enabled: false\n"
      "    interval: \"\"\n"
      "    jitter: 0\n"
      "    on_startup: false\n"
      "    concurrency: 0\n"
      "feeds:\n"
      "    - name: Keep\n"
      "      url: https://b.example/feed\n"
      "      category: default\n";
  EXPECT_EQ(ReadData("feeds.yaml"), one_left);

  // A name no feed has (names match exactly) fails and changes nothing.
  for (const char* name : {"keep", "Twin", "nope"}) {
    SCOPED_TRACE(name);
    r = Run({"remove", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              Failure(std::string("feed not found: ") + name, kRemoveUsage));
    EXPECT_EQ(ReadData("feeds.yaml"), one_left);
  }

  // Removing the last feed leaves the file in place with "feeds: []", the same bytes a fresh list
  // has.
  r = Run({"remove", "Keep"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadData("feeds.yaml"), kEmptyList);
}

TEST_F(GazetteFeedsTest, RemoveAndAddNeedTheirWords) {
  // usage is stored per case because the failure text ends with the help of the command that was
  // run, not that of gazette as a whole.
  struct Case {
    std::vector<std::string> args;
    std::string message;
    const char* usage;
  } cases[] = {
      {{"remove"}, "accepts 1 arg(s), received 0", kRemoveUsage},
      {{"remove", "a", "b"}, "accepts 1 arg(s), received 2", kRemoveUsage},
      {{"add", "a"}, "accepts 2 arg(s), received 1", kAddUsage},
      {{"add", "a", "b", "c"}, "accepts 2 arg(s), received 3", kAddUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure(c.message, c.usage));
    // A wrong number of words is refused before the list is created, unlike a plain feeds run,
    // which creates it even though it only reads.
    EXPECT_FALSE(DataExists("feeds.yaml"));
  }
}

// Listing is not free of side effects on a new machine: it writes the empty list and makes the
// content folder. Having no feeds is a success with a message, not a failure.
TEST_F(GazetteFeedsTest, FeedsOnAFreshMachineCreatesTheEmptyList) {
  RunResult r = Run({"feeds"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "No feeds configured\n");
  EXPECT_EQ(ReadData("feeds.yaml"), kEmptyList);
  EXPECT_TRUE(DataExists("content"));
}

// Groups come in the order their category first appears; feeds keep their
// file order within a group.
TEST_F(GazetteFeedsTest, FeedsGroupsByCategory) {
  // Written by hand to hold what the program itself would not write: a sync block with keys
  // missing, an unknown key in a feed and at the top level, and a feed without a category.
  WriteData("feeds.yaml",
            "sync:\n"
            "    enabled: true\n"
            "    interval: 1h\n"
            "feeds:\n"
            "    - name: Tech One\n"
            "      url: https://one.example/rss\n"
            "      category: tech\n"
            "      extra: ignored\n"
            "    - name: World\n"
            "      url: https://world.example/rss\n"
            "      category: news\n"
            "    - name: Tech Two\n"
            "      url: https://two.example/rss\n"
            "      category: tech\n"
            "    - name: Loose\n"
            "      url: https://loose.example/rss\n"
            "unknown: key\n");
  const std::string before = ReadData("feeds.yaml");
  RunResult r = Run({"feeds"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Tech Two comes after World in the file but is printed under [tech], the group that Tech One
  // opened. Loose has no category and lands in a group with an empty name; the "default" that add
  // fills in is not applied on reading.
  EXPECT_EQ(r.out,
            "\n[tech]\n"
            "  \u2022 Tech One\n"
            "    https://one.example/rss\n"
            "  \u2022 Tech Two\n"
            "    https://two.example/rss\n"
            "\n[news]\n"
            "  \u2022 World\n"
            "    https://world.example/rss\n"
            "\n[]\n"
            "  \u2022 Loose\n"
            "    https://loose.example/rss\n");
  // Reading must not rewrite an existing list, or the unknown keys in it could be lost.
  EXPECT_EQ(ReadData("feeds.yaml"), before);
}

// Extra words after path are accepted, in contrast to add and remove, which count theirs.
TEST_F(GazetteFeedsTest, PathShowsBothLocations) {
  RunResult r = Run({"path", "ignored", "words"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Content directory: " + ContentDir() +
                       "\n"
                       "Feeds config: " +
                       FeedsPath() + "\n");
  EXPECT_TRUE(DataExists("content"));
  // path only opens the store; the list is not created.
  EXPECT_FALSE(DataExists("feeds.yaml"));
}

// A file where the content folder belongs: every command stops at opening
// the store, before feeds.yaml is created.
TEST_F(GazetteFeedsTest, ContentFolderThatCannotBeMadeStopsEveryCommand) {
  // A regular file with the folder's name makes creating the folder fail, and it is part of the
  // snapshot taken below.
  WriteData("content", "in the way");
  const std::string message =
      "create content dir: mkdir " + ContentDir() + ": not a directory";
  // The words and flags of each case are valid, so the failure can come only from the content
  // folder. No feed called Old exists, yet remove reports the folder and not "feed not found",
  // which shows that the store is opened before the name is looked up.
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      {{"init", "--interval", "30m", "--concurrency", "5"}, kInitUsage},
      {{"add", "New", "https://new.example/rss"}, kAddUsage},
      {{"remove", "Old"}, kRemoveUsage},
      {{"feeds"}, kFeedsUsage},
      {{"path"}, kPathUsage},
  };
  const auto before = SnapshotData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure(message, c.usage));
    // Compared after each command, so a change is reported under the command that made it. As the
    // snapshot was taken before feeds.yaml existed, a command that created the list would fail
    // here.
    EXPECT_EQ(SnapshotData(), before);
  }
}

// A list file that cannot be read or parsed stops every command that loads
// it, with the file left as it was.
TEST_F(GazetteFeedsTest, BadListFileFailsAndStaysUntouched) {
  // A single home serves the three cases; the loop puts a new feeds.yaml in it for each one.
  testsupport::TempDir home;
  const std::string feeds = home.Join(".local/share/tidewell/feeds.yaml");
  struct Case {
    std::string name;
    std::string content;  // empty: a folder stands in its place
    std::string message;
  } cases[] = {
      {"folder", "", "read feeds.yaml: read " + feeds + ": is a directory"},
      {"not yaml", "sync: [\nfeeds: {\n",
       "parse feeds.yaml: yaml: line 3: did not find expected node content"},
      {"text for a number", "sync:\n    concurrency: many\nfeeds: []\n",
       "parse feeds.yaml: yaml: line 2: cannot unmarshal !!str `many` into "
       "int"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves a folder at this path, and a file cannot be written over it.
    // remove_all deletes either kind and does not fail when nothing is there, as on the first
    // pass.
    std::filesystem::remove_all(feeds);
    if (c.content.empty()) {
      // Writing a file below feeds.yaml turns that name into a folder, so the list can be found
      // but not read.
      home.Write(".local/share/tidewell/feeds.yaml/.keep", "");
    } else {
      home.Write(".local/share/tidewell/feeds.yaml", c.content);
    }
    // The content folder is in place before the snapshot, so opening the store succeeds, has no
    // folder to create, and the failure comes from the list.
    home.Write(".local/share/tidewell/content/.keep", "");
    const auto before = gazettetest::Snapshot(home.path());
    // These are the commands run against the broken list; path is absent because it does not load
    // it. add must fail as well, and must not replace a list it cannot read with one that holds
    // only New.
    struct Command {
      std::vector<std::string> args;
      const char* usage;
    } commands[] = {
        {{"feeds"}, kFeedsUsage},
        {{"add", "New", "https://new.example/rss"}, kAddUsage},
        {{"remove", "Old"}, kRemoveUsage},
    };
    for (const Command& command : commands) {
      SCOPED_TRACE(command.args[0]);
      testsupport::RunOptions options;
      options.home = home.path();
      RunResult r = testsupport::RunProgram("gazette", command.args, options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, Failure(c.message, command.usage));
      // Checked after each command, so the next one starts from the same broken list.
      EXPECT_EQ(gazettetest::Snapshot(home.path()), before);
    }
  }
}

}  // namespace
