/*
 * Checks the subscription list through real files in temporary folders, mostly comparing the exact
 * text of feeds.yaml after each operation. Most tests start with no data folder at all, so they
 * also cover creating the folder and the list on first use. Failures are compared by their full
 * message, and several tests then confirm that the file kept its text. The last test forks two
 * writers and reads the list while they run, to exercise the lock and the atomic write together.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "fsstore/store.h"
#include "support/support.h"

namespace fsstore {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using testsupport::TempDir;
using testsupport::TempHome;

// The text a default FeedsConfig encodes to. The UpdateFeeds test cuts the end off this string, so
// a change to its last line must be matched there.
constexpr char kEmptyList[] =
    "sync:\n"
    "    enabled: false\n"
    "    interval: \"\"\n"
    "    jitter: 0\n"
    "    on_startup: false\n"
    "    concurrency: 0\n"
    "feeds: []\n";

// A store in a temporary folder: feeds.yaml in data/, articles in
// data/content.
struct Fixture {
  // Declared before the store because the store's initializer calls dir.Join; members are
  // initialized in declaration order.
  TempDir dir;
  // Built with the constructor rather than New, so neither data/ nor data/content exists when a
  // test begins.
  Store store{dir.Join("data/content"), dir.Join("data")};
  std::string feedsPath() const { return dir.Join("data/feeds.yaml"); }
  std::string feedsText() const { return dir.Read("data/feeds.yaml"); }
};

TEST(New, CreatesContentFolderUnderDataFolder) {
  TempHome home;
  base::Result<Store> store = New(home.DataDir());
  ASSERT_THAT(store, IsOk());
  EXPECT_EQ(store->BaseDir(), home.DataDir() + "/content");
  EXPECT_EQ(store->FeedsPath(), home.DataDir() + "/feeds.yaml");
  base::Result<base::FileInfo> info = base::Stat(store->BaseDir());
  ASSERT_THAT(info, IsOk());
  EXPECT_TRUE(info->is_dir);
  EXPECT_EQ(info->mode, 0755u);
  // Opening the store leaves the list alone.
  EXPECT_FALSE(home.Exists(".local/share/tidewell/feeds.yaml"));
}

// A plain file stands where the data folder should be. The message names that path, not the
// content folder below it, because making the parent is what fails.
TEST(New, FailsWhenContentFolderCannotBeMade) {
  TempHome home;
  home.Write(".local/share/tidewell", "a file where the data folder goes");
  EXPECT_THAT(
      New(home.DataDir()),
      HasError(fmt::format("create content dir: mkdir {}: not a directory",
                           home.DataDir())));
}

// The data folder is missing too, so this one load has to make the folder, take the lock and write
// the list before returning it.
TEST(LoadFeeds, MissingFileIsCreatedEmpty) {
  Fixture f;
  base::Result<FeedsConfig> list = f.store.LoadFeeds();
  ASSERT_THAT(list, IsOk());
  EXPECT_TRUE(list->feeds.empty());
  EXPECT_FALSE(list->sync.enabled);
  EXPECT_EQ(f.feedsText(), kEmptyList);
  base::Result<base::FileInfo> info = base::Stat(f.feedsPath());
  ASSERT_THAT(info, IsOk());
  EXPECT_EQ(info->mode, 0644u);
}

TEST(SaveFeeds, WritesTheLayoutAndReadsBack) {
  Fixture f;
  FeedsConfig list;
  // Positional values: enabled, interval, jitter, on_startup, concurrency.
  list.sync = {true, "30m", 0, true, 5};
  // The three feeds cover the optional keys: one with tags, one with neither tags nor full_text,
  // and one with full_text alone. In the text below, the second ends after its category line.
  list.feeds = {
      {"Example Blog", "https://example.com/feed", "tech", {"news", "weekly"}},
      {"Second", "https://second.example/rss", "default", {}},
      {"Third", "https://third.example/rss", "default", {}, true},
  };
  ASSERT_THAT(f.store.SaveFeeds(list), IsOk());
  EXPECT_EQ(f.feedsText(),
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
            "        - news\n"
            "        - weekly\n"
            "    - name: Second\n"
            "      url: https://second.example/rss\n"
            "      category: default\n"
            "    - name: Third\n"
            "      url: https://third.example/rss\n"
            "      category: default\n"
            "      full_text: true\n");
  // Reading back shows that keys left out of the file return as their defaults: the second feed
  // has no full_text line and loads as false.
  base::Result<FeedsConfig> back = f.store.LoadFeeds();
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(back->sync.interval, "30m");
  EXPECT_EQ(back->sync.concurrency, 5);
  EXPECT_TRUE(back->sync.on_startup);
  ASSERT_EQ(back->feeds.size(), 3u);
  EXPECT_EQ(back->feeds[0].tags, (std::vector<std::string>{"news", "weekly"}));
  EXPECT_EQ(back->feeds[1].url, "https://second.example/rss");
  EXPECT_FALSE(back->feeds[1].full_text);
  EXPECT_TRUE(back->feeds[2].full_text);
}

// The two feeds named "One" can coexist because their categories, "tech" and "news", give them
// different folders.
TEST(AddFeed, AppendsAndRefusesAKnownURL) {
  Fixture f;
  ASSERT_THAT(f.store.AddFeed("One", "https://a.example/feed", "tech", {}),
              IsOk());
  // Same name, new URL: both kept.
  ASSERT_THAT(
      f.store.AddFeed("One", "https://b.example/feed", "news", {"x", "a"}),
      IsOk());
  const std::string before = f.feedsText();
  EXPECT_EQ(before,
            "sync:\n"
            "    enabled: false\n"
            "    interval: \"\"\n"
            "    jitter: 0\n"
            "    on_startup: false\n"
            "    concurrency: 0\n"
            "feeds:\n"
            "    - name: One\n"
            "      url: https://a.example/feed\n"
            "      category: tech\n"
            "    - name: One\n"
            "      url: https://b.example/feed\n"
            "      category: news\n"
            "      tags:\n"
            "        - x\n"
            "        - a\n");

  // Name and category differ from the listed feed, so the URL alone causes the refusal. The
  // message carries the new name, "Other", not the listed one.
  base::Status dup = f.store.AddFeed("Other", "https://a.example/feed", "", {});
  EXPECT_THAT(dup, HasError("feed already exists: Other"));
  EXPECT_TRUE(dup.error().Is(base::ErrorKind::kAlreadyExists));
  EXPECT_EQ(f.feedsText(), before);

  // URLs compare byte for byte.
  ASSERT_THAT(f.store.AddFeed("Slash", "https://a.example/feed/", "", {}),
              IsOk());
  // Even a different case in the host makes a new URL, so this feed is added beside the first.
  ASSERT_THAT(f.store.AddFeed("Case", "https://A.example/feed", "", {}),
              IsOk());
  base::Result<FeedsConfig> list = f.store.LoadFeeds();
  ASSERT_THAT(list, IsOk());
  EXPECT_THAT(
      list->feeds,
      ElementsAre(Field(&Feed::name, "One"), Field(&Feed::name, "One"),
                  Field(&Feed::name, "Slash"), Field(&Feed::name, "Case")));
}

// Two subscriptions never share a feed folder: add refuses the second,
// naming both.
TEST(AddFeed, RefusesANameWhoseFolderIsTaken) {
  Fixture f;
  // Two feeds named "Tech", one without a category and one in "News", give the cases below two
  // taken folders to run into.
  ASSERT_THAT(f.store.AddFeed("Tech", "https://a.example/feed", "", {}),
              IsOk());
  ASSERT_THAT(f.store.AddFeed("Tech", "https://b.example/feed", "News", {}),
              IsOk());
  const std::string before = f.feedsText();
  // The third row shows that the category's case is ignored as well: "TECH" in "news" lands in the
  // folder of "Tech" in "News".
  const struct {
    std::string name, category, error;
  } cases[] = {
      {"tech", "", "feed \"tech\" would share the folder of \"Tech\""},
      {"Tech", "", "feed \"Tech\" would share the folder of \"Tech\""},
      {"TECH", "news", "feed \"TECH\" would share the folder of \"Tech\""},
      {"te:ch", "", "feed \"te:ch\" would share the folder of \"Tech\""},
  };
  // Every case uses the same URL, which works because a refused feed is not stored. The "te:ch"
  // row has to stay last: once it is added, the URL is taken and the file no longer equals
  // `before`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status refused =
        f.store.AddFeed(c.name, "https://c.example/feed", c.category, {});
    if (c.name == "te:ch") {
      // Another folder ("te-ch"): added.
      EXPECT_THAT(refused, IsOk());
      continue;
    }
    EXPECT_THAT(refused, HasError(c.error));
    EXPECT_TRUE(refused.error().Is(base::ErrorKind::kAlreadyExists));
    EXPECT_EQ(f.feedsText(), before);
  }
}

// An import renames a feed whose folder is taken, and skips a URL that is
// listed; each outcome says which.
TEST(AddFeeds, RenamesToAFreeFolderAndSkipsKnownURLs) {
  FeedsConfig list;
  list.feeds = {{"Tech", "u1", "", {}}};
  // Traced in order: u2 and u3 find "tech" taken and get 2 and 3. u1 is already listed. u4 resumes
  // at 3, finds it taken and gets 4. u5 is free because its folder is in category "x". u6 asks for
  // "tech (2)", now taken by u2, and starts its own count at 2. The last u2 repeats a URL added
  // earlier in this same import.
  const std::vector<Feed> imported = {
      {"tech", "u2", "", {}},  {"Tech", "u3", "", {}},
      {"Tech", "u1", "", {}},  {"TECH", "u4", "", {}},
      {"Tech", "u5", "x", {}}, {"tech (2)", "u6", "", {}},
      {"Tech", "u2", "", {}},
  };
  const std::vector<Addition> outcomes = AddFeeds(list, imported);
  // Matches both fields of an Addition, so a right name with the wrong outcome fails too.
  const auto outcome = [](AddOutcome o, std::string name) {
    return ::testing::AllOf(Field(&Addition::outcome, o),
                            Field(&Addition::name, name));
  };
  EXPECT_THAT(outcomes,
              ElementsAre(outcome(AddOutcome::kRenamed, "tech (2)"),
                          outcome(AddOutcome::kRenamed, "Tech (3)"),
                          outcome(AddOutcome::kAlreadySubscribed, "Tech"),
                          outcome(AddOutcome::kRenamed, "TECH (4)"),
                          outcome(AddOutcome::kAdded, "Tech"),
                          outcome(AddOutcome::kRenamed, "tech (2) (2)"),
                          outcome(AddOutcome::kAlreadySubscribed, "Tech")));
  // Six folders, all different: the feed listed at the start and the five that were added. The two
  // skipped feeds leave no trace in the list.
  std::vector<std::string> folders;
  for (const Feed& feed : list.feeds) {
    folders.push_back(FeedFolder(feed.category, feed.name));
  }
  EXPECT_THAT(folders, ElementsAre("tech", "tech-(2)", "tech-(3)", "tech-(4)",
                                   "x/tech", "tech-(2)-(2)"));
}

TEST(RemoveFeed, DropsEveryFeedOfTheName) {
  Fixture f;
  // A list from before two subscriptions were kept from one folder.
  FeedsConfig old;
  // Saved through SaveFeeds because it stores a list as given; AddFeed would refuse the second
  // "A", whose category and name match the first.
  old.feeds = {
      {"A", "u1", "c", {}}, {"B", "u2", "c", {}}, {"A", "u3", "c", {}}};
  ASSERT_THAT(f.store.SaveFeeds(old), IsOk());

  // Removing "a" succeeds and the list is written again, yet the text stays the same because no
  // feed has that exact name.
  const std::string before = f.feedsText();
  ASSERT_THAT(f.store.RemoveFeed("a"), IsOk());  // names match exactly
  EXPECT_EQ(f.feedsText(), before);

  ASSERT_THAT(f.store.RemoveFeed("A"), IsOk());
  base::Result<FeedsConfig> list = f.store.LoadFeeds();
  ASSERT_THAT(list, IsOk());
  EXPECT_THAT(list->feeds, ElementsAre(Field(&Feed::url, "u2")));

  // With the last feed gone the list becomes `feeds: []` again, so the text equals that of a newly
  // created list.
  ASSERT_THAT(f.store.RemoveFeed("B"), IsOk());
  EXPECT_EQ(f.feedsText(), kEmptyList);
}

TEST(UpdateFeeds, WritesOnlyAChangeAndCreatesAMissingListOnce) {
  Fixture f;
  auto add = [](FeedsConfig& list) -> base::Result<bool> {
    list.feeds.push_back({"A", "https://a.example/", "x", {}});
    return true;
  };
  // Clearing the list makes a mistaken write visible: if these edits were saved over an existing
  // list, feed A would vanish from the file.
  auto keep = [](FeedsConfig& list) -> base::Result<bool> {
    list.feeds.clear();  // edits that are not asked to be written
    return false;
  };
  // Edits first and then fails, so the test also shows that a refused change does not reach the
  // file.
  auto refuse = [](FeedsConfig& list) -> base::Result<bool> {
    list.feeds.clear();
    return base::Fail("no");
  };
  // Turns the empty list into one with a feed. sizeof counts the terminating zero, so subtracting
  // 5 drops the last four characters, ` []` and the newline, and leaves the text ending in
  // `feeds:`.
  const std::string one =
      std::string(kEmptyList, sizeof kEmptyList - 5) +
      "\n    - name: A\n      url: https://a.example/\n      category: x\n";

  // Missing list: refused or unchanged, it is created empty, as LoadFeeds
  // would; changed, it is written with the change.
  EXPECT_THAT(f.store.UpdateFeeds(refuse), HasError("no"));
  EXPECT_EQ(f.feedsText(), kEmptyList);
  // Removes only the list, so the next update again starts from a missing file, though the data
  // folder now exists.
  ASSERT_EQ(::unlink(f.feedsPath().c_str()), 0);
  EXPECT_THAT(f.store.UpdateFeeds(keep), IsOk());
  EXPECT_EQ(f.feedsText(), kEmptyList);
  ASSERT_EQ(::unlink(f.feedsPath().c_str()), 0);
  EXPECT_THAT(f.store.UpdateFeeds(add), IsOk());
  EXPECT_EQ(f.feedsText(), one);

  // An existing list is left alone unless the change asks for a write.
  EXPECT_THAT(f.store.UpdateFeeds(keep), IsOk());
  EXPECT_THAT(f.store.UpdateFeeds(refuse), HasError("no"));
  EXPECT_EQ(f.feedsText(), one);
}

// Peeks at three states in turn: no data folder, a list with one feed, and a list that does not
// parse.
TEST(PeekFeeds, ReadsWithoutCreatingAnything) {
  Fixture f;
  base::Result<FeedsConfig> none = PeekFeeds(f.dir.Join("data"));
  ASSERT_THAT(none, IsOk());
  EXPECT_TRUE(none->feeds.empty());
  // Checks the folder and not just the list, since a lock file or a created list would need it.
  EXPECT_FALSE(f.dir.Exists("data"));
  ASSERT_THAT(f.store.AddFeed("A", "https://a.example/", "x", {}), IsOk());
  base::Result<FeedsConfig> one = PeekFeeds(f.dir.Join("data"));
  ASSERT_THAT(one, IsOk());
  EXPECT_THAT(one->feeds, ElementsAre(Field(&Feed::name, "A")));
  // An unclosed bracket. Only a missing file is treated as empty; a broken one is reported with
  // the same "parse feeds.yaml" prefix that LoadFeeds gives.
  f.dir.Write("data/feeds.yaml", "feeds: [\n");
  EXPECT_THAT(PeekFeeds(f.dir.Join("data")),
              HasError("parse feeds.yaml: yaml: line 2: did not find expected "
                       "node content"));
}

TEST(LoadFeeds, HandEditedExtraKeysLoadAndAreDroppedOnWrite) {
  Fixture f;
  // Holds a comment, two-space indentation, unknown keys at all three levels, and only two of the
  // five sync keys.
  f.dir.Write("data/feeds.yaml",
              "# my feeds\n"
              "version: 2\n"
              "sync:\n"
              "  enabled: true\n"
              "  interval: 1h\n"
              "  colour: blue\n"
              "feeds:\n"
              "  - name: A\n"
              "    url: u1\n"
              "    category: c\n"
              "    note: {x: 1}\n");
  base::Result<FeedsConfig> list = f.store.LoadFeeds();
  ASSERT_THAT(list, IsOk());
  EXPECT_TRUE(list->sync.enabled);
  EXPECT_EQ(list->sync.interval, "1h");
  EXPECT_EQ(list->sync.concurrency, 0);
  // Adding a feed rewrites the file from the decoded structures. The comment, `version`, `colour`
  // and `note` are therefore gone, the indentation is uniform, and the sync keys that were absent
  // appear with default values.
  ASSERT_THAT(f.store.AddFeed("B", "u2", "", {}), IsOk());
  EXPECT_EQ(f.feedsText(),
            "sync:\n"
            "    enabled: true\n"
            "    interval: 1h\n"
            "    jitter: 0\n"
            "    on_startup: false\n"
            "    concurrency: 0\n"
            "feeds:\n"
            "    - name: A\n"
            "      url: u1\n"
            "      category: c\n"
            "    - name: B\n"
            "      url: u2\n"
            "      category: \"\"\n");
}

TEST(LoadFeeds, BadFilesFailAndNothingIsWritten) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  // One case fails on syntax; the other two are valid YAML whose values have the wrong type for
  // the field they fill.
  const std::vector<Case> cases = {
      {"not yaml", "sync: [\nfeeds: x\n",
       "parse feeds.yaml: yaml: line 3: did not find expected ',' or ']'"},
      {"text for a number", "sync:\n    enabled: true\n    jitter: abc\n",
       "parse feeds.yaml: yaml: line 3: cannot unmarshal !!str `abc` into "
       "int"},
      {"list for a record", "feeds:\n    - [a, b]\n",
       "parse feeds.yaml: yaml: line 2: cannot unmarshal !!seq into "
       "mapping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // A fresh fixture for each case, so the text written here is the only state the calls below
    // can meet.
    f.dir.Write("data/feeds.yaml", c.text);
    EXPECT_THAT(f.store.LoadFeeds(), HasError(c.error));
    // Adding and removing read the list before changing it, so they fail with the same message as
    // loading and the text stays as it was.
    EXPECT_THAT(f.store.AddFeed("N", "u", "", {}), HasError(c.error));
    EXPECT_THAT(f.store.RemoveFeed("N"), HasError(c.error));
    EXPECT_EQ(f.feedsText(), c.text);
  }

  Fixture f;
  ASSERT_EQ(::mkdir(f.dir.Join("data").c_str(), 0755), 0);
  // A directory in the list's place exists as far as Stat is concerned, so loading goes on to read
  // it and fails there instead of creating an empty list.
  ASSERT_EQ(::mkdir(f.feedsPath().c_str(), 0755), 0);
  EXPECT_THAT(f.store.LoadFeeds(),
              HasError(fmt::format("read feeds.yaml: read {}: is a directory",
                                   f.feedsPath())));
  EXPECT_THAT(f.store.SaveFeeds(FeedsConfig{}),
              HasError(fmt::format("write feeds.yaml: open {}: is a directory",
                                   f.feedsPath())));
}

TEST(SaveFeeds, FailsWhenDataFolderCannotBeMade) {
  // No Fixture here: the plain file named "data" has to block the data folder. Saving and adding
  // both stop at ensureDataDir, before a lock file is opened, which is why they share one message.
  TempDir dir;
  dir.Write("data", "a file");
  Store store(dir.Join("data/content"), dir.Join("data"));
  const std::string error = fmt::format(
      "create config dir: mkdir {}: not a directory", dir.Join("data"));
  EXPECT_THAT(store.SaveFeeds(FeedsConfig{}), HasError(error));
  EXPECT_THAT(store.AddFeed("N", "u", "", {}), HasError(error));
  // The file's status is not "missing" here, so loading tries to read it.
  EXPECT_THAT(store.LoadFeeds(),
              HasError(fmt::format("read feeds.yaml: open {}: not a directory",
                                   dir.Join("data/feeds.yaml"))));
}

// Two processes add different feeds at the same moment, many times, while
// this one keeps reading the list: every feed survives and every read
// parses.
TEST(AddFeed, ConcurrentProcessesLoseNothing) {
  Fixture f;
  constexpr int kPerProcess = 100;
  // Creates the list before forking, so the reads in the parent find a file and do not need the
  // lock.
  ASSERT_THAT(f.store.LoadFeeds(), IsOk());

  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A failed expectation in a child would not reach the parent's test result, so the child
      // counts failures and reports them through its exit status. It leaves with _exit, which
      // skips the cleanup that the parent will do, such as destructors and exit handlers.
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        std::string id = fmt::format("p{}-{}", p, i);
        if (!f.store.AddFeed(id, "https://example.com/" + id, "c", {})) {
          ++failures;
        }
        // Removing a name nobody has rewrites the file too.
        if (i % 10 == 0 && !f.store.RemoveFeed("nobody")) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }

  int reads = 0;
  int bad_reads = 0;
  // -1 marks a child that has not been collected yet, which keeps the loop from waiting twice for
  // the same process.
  std::vector<int> statuses(children.size(), -1);
  for (;;) {
    bool running = false;
    for (std::size_t c = 0; c < children.size(); ++c) {
      if (statuses[c] != -1) continue;
      int status = 0;
      // With WNOHANG, waitpid returns 0 while the child is still running, so the parent goes on to
      // another read instead of blocking.
      if (::waitpid(children[c], &status, WNOHANG) == children[c]) {
        statuses[c] = status;
      } else {
        running = true;
      }
    }
    if (!running) break;
    // Competes with the children's writes: each of them rewrites the file 110 times, for 100
    // additions and 10 removals.
    base::Result<FeedsConfig> list = f.store.LoadFeeds();
    ++reads;
    if (!list) ++bad_reads;
  }
  for (int status : statuses) {
    // A child killed by a signal fails here too, since WIFEXITED is false for it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads";

  base::Result<FeedsConfig> list = f.store.LoadFeeds();
  ASSERT_THAT(list, IsOk());
  // 200 feeds in total. A smaller number would mean that one process had overwritten the other's
  // addition.
  ASSERT_EQ(list->feeds.size(), 2u * kPerProcess);
  std::vector<int> next(2, 0);
  for (const Feed& feed : list->feeds) {
    // Each process's feeds keep their own order.
    const int p = feed.name[1] - '0';
    // For "p1-42", the character at index 1 gives process 1, and next[1] must be 42 by then. The
    // two processes may interleave freely, but a gap, a repeat or a swap within one of them fails.
    ASSERT_EQ(feed.name, fmt::format("p{}-{}", p, next[p]));
    ++next[p];
  }
}

}  // namespace
}  // namespace fsstore
