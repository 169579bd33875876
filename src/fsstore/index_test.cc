/*
 * Checks that a listing served through the listing index equals one read from the article files
 * alone, whatever happens to the files or to the index file in between. Most tests start from a
 * Fixture, a temporary content folder with three feeds, whose own clock decides when file stamps
 * count as settled. The usual path is to list once so that an index is written, disturb something,
 * then list again and compare. The tests of saving, partial reading and adopting drive
 * ListingIndex directly and then decode the file it wrote.
 */
#include "fsstore/index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/time.h"
#include "fsstore/internal.h"
#include "fsstore/store.h"
#include "support/support.h"

namespace fsstore {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The day moves the publication time, which gives each saved file its name: day 2 is 1709630000 +
// 172800, which falls on 2024-03-07, hence 2024-03-07-beta-blog.md for the second article of Blog.
// The title doubles as the tail of the URL and the text of the body, so articles with different
// titles differ in all three.
Article Make(std::string title, std::string feed, std::string category,
             int day) {
  Article a;
  a.title = std::move(title);
  a.url = "https://example.com/" + a.title;
  a.published_at = base::Time::FromUnix(1709630000 + day * 86400, 0, 3600);
  a.feed = std::move(feed);
  a.category = std::move(category);
  a.content = "<p>body of " + a.title + "</p>";
  return a;
}

// Every file and folder below `root` dated an hour back, so that the index
// trusts the stamps it records and only a real change can tell it apart.
void Age(const std::string& root) {
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Failures go into the error code and are dropped, so an entry that cannot be dated does not
    // throw.
    fs::last_write_time(entry.path(), past, ignored);
  }
  // The iterator visits what lies below the root but not the root itself, so it is dated
  // separately.
  fs::last_write_time(root, past, ignored);
}

// Writes `text` into the existing file in place (same inode), as an editor
// that does not replace files does.
void WriteInPlace(const std::string& path, const std::string& text) {
  ASSERT_TRUE(fs::is_regular_file(path)) << path;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the check below, since buffered text may reach the file only here and a failed
  // write would otherwise go unseen.
  out.close();
  ASSERT_TRUE(out) << path;
}

// A store of three feeds, one of them without a category, each with four unread articles and one
// archived. That makes six folders, three unread and three in the archive, which is the count the
// tests expect in a full index. Tests change files below dir, keep list in step with the
// subscriptions and call Settle when recorded stamps have to be trusted.
struct Fixture {
  TempDir dir;
  // Starts at the time the files are written: their stamps are fresh until
  // Settle moves it on.
  testsupport::FakeClock clock{base::Now()};
  // Declared after dir and clock because members are built in that order and the store is given
  // both.
  Store store{dir.Join("data/content"), dir.Join("data"), clock};
  FeedsConfig list;

  Fixture() {
    list.feeds = {{"Blog", "u1", "tech", {}},
                  {"Wire", "u2", "news", {}},
                  {"Loose", "u3", "", {}}};
    EXPECT_THAT(store.SaveFeeds(list), IsOk());
    // Counts on across feeds, so Blog gets days 1 to 4 and 5 for its archived article, Wire 6 to
    // 10 and Loose 11 to 15. Adding a title before beta would change the file name the first test
    // relies on.
    int day = 0;
    for (const Feed& feed : list.feeds) {
      std::vector<Article> batch;
      for (const char* title : {"alpha", "beta", "gamma", "delta"}) {
        batch.push_back(Make(std::string(title) + " " + feed.name, feed.name,
                             feed.category, ++day));
      }
      for (const base::Result<Saved>& saved : store.SaveArticles(batch)) {
        EXPECT_THAT(saved, IsOk());
      }
      // One archived article per feed.
      Article read = Make("old " + feed.name, feed.name, feed.category, ++day);
      EXPECT_THAT(store.SaveArticle(read), IsOk());
      // Saved first and then archived, so the article reaches the archive folder by the store's
      // own route.
      EXPECT_THAT(store.ArchiveArticle(read), IsOk());
    }
    // Done last, because each save above would give its file and folder a new time again.
    Age(dir.Join("data/content"));
  }

  // Past the time after which the index trusts the stamps of the files
  // written so far.
  void Settle() { clock.Advance(std::chrono::hours(1)); }

  std::string path(const std::string& relative) const {
    return dir.Join("data/content/" + relative);
  }

  // Every listing through the index beside the same listing of the files
  // alone (bodies dropped): unread and archived, folder by folder, and the
  // whole unread listing.
  void ExpectListingsMatchFiles() const {
    // Built anew on each call, as the refs point into list.feeds and a test may have added a feed
    // since the last call.
    std::vector<FolderRef> refs;
    for (const Feed& feed : list.feeds) refs.push_back({&feed, Shelf::kUnread});
    for (const Feed& feed : list.feeds)
      refs.push_back({&feed, Shelf::kArchive});
    // One call covers all the folders, and result i belongs to ref i, which the loop below depends
    // on.
    const auto indexed = store.ListFolders(refs);
    ASSERT_EQ(indexed.size(), refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
      SCOPED_TRACE(refs[i].feed->name +
                   (refs[i].shelf == Shelf::kUnread ? " unread" : " archive"));
      auto files = refs[i].shelf == Shelf::kUnread
                       ? store.ListFeedArticles(*refs[i].feed)
                       : store.ListArchivedArticles(*refs[i].feed);
      // Both sides have to succeed even for a folder that has been removed; a missing feed folder
      // is expected to list as empty, not as an error.
      ASSERT_THAT(files, IsOk());
      ASSERT_THAT(indexed[i], IsOk());
      // The index keeps front matter only, so the bodies are dropped before comparing. All other
      // fields, and the order of the articles, still have to agree.
      for (Article& a : *files) a.content.clear();
      EXPECT_EQ(*indexed[i], *files);
    }
    auto whole = store.ListArticles("");
    auto front = store.ListArticles("", Detail::kFrontMatter);
    ASSERT_THAT(whole, IsOk());
    ASSERT_THAT(front, IsOk());
    for (Article& a : *whole) a.content.clear();
    EXPECT_EQ(*front, *whole);
  }
};

// Each case changes the content folder without telling the index, then compares listings twice:
// once when the index has to notice the change, and once when it answers from what it has just
// written.
TEST(ListingIndex, ListingsShowWhatTheFilesSayAfterChangesBehindItsBack) {
  const std::string blog = "tech/blog/";
  const std::string beta = blog + "2024-03-07-beta-blog.md";
  struct Case {
    const char* name;
    std::function<void(Fixture&)> change;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Fixture&) {}},
      {"edited in place, same size, time set back",
       [&](Fixture& f) {
         // The old time is put back after the edit, and both titles are 11 characters long, so
         // neither size nor modification time gives the change away. The stamp has to differ in
         // something else.
         const auto before = fs::last_write_time(f.path(beta));
         std::string text = f.dir.Read("data/content/" + beta);
         text.replace(text.find("title: beta"), 11, "title: BETA");
         WriteInPlace(f.path(beta), text);
         fs::last_write_time(f.path(beta), before);
       }},
      {"edited in place, longer title",
       [&](Fixture& f) {
         std::string text = f.dir.Read("data/content/" + beta);
         // Replaces 11 characters with 19, so the file grows by 8 bytes and its size alone tells
         // the change.
         text.replace(text.find("title: beta"), 11, "title: beta, edited");
         WriteInPlace(f.path(beta), text);
       }},
      {"marked read in place",
       [&](Fixture& f) {
         std::string text = f.dir.Read("data/content/" + beta);
         // Both strings are 29 characters, so the size stays the same. The article has to leave
         // the unread listing although its file stays in the folder.
         text.replace(text.find("read_at: 0001-01-01T00:00:00Z"), 29,
                      "read_at: 2024-03-09T10:00:00Z");
         WriteInPlace(f.path(beta), text);
       }},
      {"replaced through a rename, as editors save",
       [&](Fixture& f) {
         std::string text = f.dir.Read("data/content/" + beta);
         text.replace(text.find("title: beta"), 11, "title: b3ta");
         // Written under another name and renamed over the article, so the name stays while a
         // different file stands behind it.
         f.dir.Write("data/content/" + blog + ".swap", text);
         fs::rename(f.path(blog + ".swap"), f.path(beta));
       }},
      {"added by hand",
       [&](Fixture& f) {
         f.dir.Write("data/content/" + blog + "2024-01-01-by-hand.md",
                     *formatArticle(Make("by hand", "Blog", "tech", 0)));
       }},
      {"deleted", [&](Fixture& f) { fs::remove(f.path(beta)); }},
      {"moved to another feed's folder",
       [&](Fixture& f) {
         // Two folders change at once: the article has to go from one listing and appear in the
         // other, though its front matter still names the first feed.
         fs::rename(f.path(beta), f.path("news/wire/2024-03-07-beta-blog.md"));
       }},
      {"moved into the archive by hand",
       [&](Fixture& f) {
         fs::rename(f.path(beta),
                    f.path("archive/" + blog + "2024-03-07-beta-blog.md"));
       }},
      {"renamed within its folder",
       [&](Fixture& f) {
         fs::rename(f.path(beta), f.path(blog + "2024-03-07-renamed.md"));
       }},
      {"garbled",
       [&](Fixture& f) { WriteInPlace(f.path(beta), "no front matter here"); }},
      {"cut short by a killed writer",
       [&](Fixture& f) {
         // Forty characters end inside the front matter, as the title and read_at lines together
         // are longer than that.
         const std::string text = f.dir.Read("data/content/" + beta);
         WriteInPlace(f.path(beta), text.substr(0, 40));
       }},
      {"a half-written temporary file beside it",
       [&](Fixture& f) {
         f.dir.Write("data/content/" + blog + ".2024-03-09-new.md.tmp99999.0",
                     "---\ncategory: te");
       }},
      {"a folder named like an article",
       [&](Fixture& f) { fs::create_directories(f.path(blog + "x.md")); }},
      {"a file replaced by a folder",
       [&](Fixture& f) {
         // The name stays in the folder but no longer belongs to a regular file, so the recorded
         // article must not be listed from the old entry.
         fs::remove(f.path(beta));
         fs::create_directories(f.path(beta));
       }},
      {"a feed folder removed",
       [&](Fixture& f) { fs::remove_all(f.path("news/wire")); }},
      {"a new subscription's folder",
       [&](Fixture& f) {
         // The feed joins the fixture's own list too, since the comparison walks that list and
         // would otherwise pass over the new folder.
         f.list.feeds.push_back({"Fresh", "u4", "tech", {}});
         ASSERT_THAT(f.store.SaveFeeds(f.list), IsOk());
         ASSERT_THAT(f.store.SaveArticle(Make("first", "Fresh", "tech", 1)),
                     IsOk());
       }},
      {"saved and archived through the store",
       [&](Fixture& f) {
         ASSERT_THAT(f.store.SaveArticle(Make("synced", "Blog", "tech", 30)),
                     IsOk());
         // The article to archive is taken from a front matter listing, so it is handed over with
         // an empty body, as a caller listing through the index would do.
         auto unread = f.store.ListArticles("tech", Detail::kFrontMatter);
         ASSERT_THAT(unread, IsOk());
         ASSERT_THAT(f.store.ArchiveArticle(unread->front()), IsOk());
       }},
  };
  // One store per case, all made first: the index trusts a stamp only once
  // it has settled, and the cases must test trusted stamps.
  std::vector<std::unique_ptr<Fixture>> stores;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Held by pointer so that a growing vector does not move a fixture whose store was given its
    // clock.
    stores.push_back(std::make_unique<Fixture>());
  }
  for (std::unique_ptr<Fixture>& f : stores) f->Settle();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Fixture& f = *stores[i];
    f.ExpectListingsMatchFiles();  // builds the index
    base::Result<std::string> bytes =
        base::ReadFile(f.dir.Join("data/content.index"));
    ASSERT_THAT(bytes, IsOk());
    base::Result<IndexFolders> index = decodeIndex(*bytes);
    ASSERT_THAT(index, IsOk());
    ASSERT_EQ(index->size(), 6u);
    for (const auto& [key, folder] : *index) {
      // An untrusted entry is read again at the next listing whatever its stamp says, so the
      // change would be found without the stamps being tested at all.
      EXPECT_TRUE(folder.trusted) << key;
      for (const IndexEntry& e : folder.entries) {
        EXPECT_TRUE(e.trusted && e.listed) << key << "/" << e.name;
      }
    }
    cases[i].change(f);
    f.ExpectListingsMatchFiles();
    // And again from the index the last listing wrote.
    f.ExpectListingsMatchFiles();
  }
}

}  // namespace
}  // namespace fsstore

namespace fsstore {
namespace {

// Spoils or blocks the index file, adds an article it does not know, and expects the listings to
// be right regardless. Where the index can be replaced, a whole one has to be there afterwards.
TEST(ListingIndex, AnyIndexFileListsWhatTheFilesSay) {
  struct Case {
    const char* name;
    std::function<void(const std::string& index, const std::string& good)>
        spoil;
    bool rewritten;  // the listing writes a good index again
  };
  const std::vector<Case> cases = {
      {"missing",
       [](const std::string& index, const std::string&) { fs::remove(index); },
       true},
      {"empty",
       [](const std::string& index, const std::string&) {
         WriteInPlace(index, "");
       },
       true},
      {"truncated",
       [](const std::string& index, const std::string& good) {
         WriteInPlace(index, good.substr(0, good.size() / 2));
       },
       true},
      {"garbage",
       [](const std::string& index, const std::string& good) {
         WriteInPlace(index, std::string(good.size(), 'x'));
       },
       true},
      {"one byte flipped",
       [](const std::string& index, const std::string& good) {
         std::string bad = good;
         // Flipping a bit always changes the byte, so this differs from the good file in exactly
         // one place while its length stays right.
         bad[bad.size() / 2] ^= 0x20;
         WriteInPlace(index, bad);
       },
       true},
      {"from an older version",
       [](const std::string& index, const std::string& good) {
         std::string old = good;
         old[4] = 0;  // the version field
         WriteInPlace(index, old);
       },
       true},
      {"a half-written replacement beside it (killed mid-save)",
       [](const std::string& index, const std::string& good) {
         // The good index stays in place; only a stray file is added next to it, which must not be
         // taken for the index.
         std::ofstream(fs::path(index).parent_path() /
                       ".content.index.tmp99999.0")
             << good.substr(0, good.size() / 3);
       },
       true},
      {"a folder in its place",
       [](const std::string& index, const std::string&) {
         // A folder can neither be read as an index nor be replaced by renaming a file over it, so
         // only the listings are checked in this case.
         fs::remove(index);
         fs::create_directories(index);
       },
       false},
      {"locked by another process",
       [](const std::string&, const std::string&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string index = f.dir.Join("data/content.index");
    f.ExpectListingsMatchFiles();
    const std::string good = f.dir.Read("data/content.index");
    ASSERT_THAT(decodeIndex(good), IsOk());
    // The index as it was, and an article it does not know.
    c.spoil(index, good);
    // Makes the recorded news/wire folder out of date, so the listing below has something new to
    // write in every case.
    ASSERT_THAT(f.store.SaveArticle(Make("later", "Wire", "news", 40)), IsOk());
    // Declared outside the branch so that the lock is held through the listing and released at the
    // end of the round.
    std::optional<base::FileLock> lock;
    if (std::string(c.name) == "locked by another process") {
      auto taken = base::FileLock::Acquire(index + ".lock");
      ASSERT_THAT(taken, IsOk());
      lock.emplace(std::move(*taken));
    }
    f.ExpectListingsMatchFiles();
    if (c.rewritten) {
      EXPECT_THAT(decodeIndex(f.dir.Read("data/content.index")), IsOk());
    } else if (lock) {
      // Byte for byte the same: a save that ignored the lock would have added the new article and
      // changed the file.
      EXPECT_EQ(f.dir.Read("data/content.index"), good);
    }
  }
}

TEST(ListingIndex, TwoProcessesSavingAtOnceLoseNoEntry) {
  Fixture f;
  const std::string content = f.dir.Join("data/content");
  f.ExpectListingsMatchFiles();
  // Both read the index, then each learns of a different new file and
  // writes what it learnt.
  ListingIndex first(content);
  ListingIndex second(content);
  f.dir.Write("data/content/tech/blog/2024-01-01-one.md",
              *formatArticle(Make("one", "Blog", "tech", 0)));
  ASSERT_THAT(first.Check({"tech/blog"})[0], IsOk());
  f.dir.Write("data/content/news/wire/2024-01-01-two.md",
              *formatArticle(Make("two", "Wire", "news", 0)));
  // Checked before the first index saves, so the second one's knowledge of tech/blog predates
  // one.md.
  ASSERT_THAT(second.Check({"news/wire"})[0], IsOk());
  first.Save();
  // This save finds a file newer than the one it started from. Writing its own view alone would
  // bring back the old tech/blog part and lose one.md, so it has to merge.
  second.Save();

  auto index = decodeIndex(f.dir.Read("data/content.index"));
  ASSERT_THAT(index, IsOk());
  const auto names = [&](const std::string& key) {
    std::vector<std::string> out;
    // A missing key yields an empty folder here, so a lost folder shows up as a failed Contains
    // below.
    for (const IndexEntry& e : (*index)[key].entries) out.push_back(e.name);
    return out;
  };
  EXPECT_THAT(names("tech/blog"), ::testing::Contains("2024-01-01-one.md"));
  EXPECT_THAT(names("news/wire"), ::testing::Contains("2024-01-01-two.md"));
  EXPECT_EQ(index->size(), 6u);
  f.ExpectListingsMatchFiles();
}

TEST(ListingIndex, AProcessThatReadsOnAfterAnotherSavedLosesNoEntry) {
  Fixture f;
  const std::string content = f.dir.Join("data/content");
  f.ExpectListingsMatchFiles();
  // The first reads the head of the index alone, and learns of one new
  // file; the second learns of another in the same folder and saves; the
  // first then needs a folder further on, which it reads from the new file.
  ListingIndex first(content, base::SystemClock(), 1);
  // Uses the default head size, unlike the first index, whose head of one byte forces it back to
  // the file for anything it needs.
  ListingIndex second(content);
  f.dir.Write("data/content/tech/blog/2024-01-01-one.md",
              *formatArticle(Make("one", "Blog", "tech", 0)));
  ASSERT_THAT(first.Check({"tech/blog"})[0], IsOk());
  f.dir.Write("data/content/tech/blog/2024-01-02-two.md",
              *formatArticle(Make("two", "Blog", "tech", 0)));
  // Finds both new files, while the first index still knows only one.md for this folder.
  ASSERT_THAT(second.Check({"tech/blog"})[0], IsOk());
  second.Save();
  ASSERT_THAT(first.Check({"news/wire"})[0], IsOk());
  // The first index holds an older view of tech/blog than the file does. Saving that view over the
  // stored one would drop two.md.
  first.Save();

  auto index = decodeIndex(f.dir.Read("data/content.index"));
  ASSERT_THAT(index, IsOk());
  std::vector<std::string> names;
  for (const IndexEntry& e : (*index)["tech/blog"].entries) {
    names.push_back(e.name);
  }
  EXPECT_THAT(names, ::testing::IsSupersetOf(
                         {"2024-01-01-one.md", "2024-01-02-two.md"}));
  EXPECT_EQ(index->size(), 6u);
  f.ExpectListingsMatchFiles();
}

// Encodes two folders made by hand, expects the same back, then expects decoding to fail for each
// shorter prefix and for one byte too many.
TEST(ListingIndex, EncodingRoundTripsAndRejectsEveryCut) {
  IndexFolders folders;
  IndexFolder& folder = folders["tech/blog"];
  folder.stamp = {7, 4096, 1700000000123456789, 1700000000123456789};
  folder.trusted = true;
  IndexEntry listed;
  listed.name = "2024-03-05-a.md";
  listed.stamp = {8, 300, 1, 2};
  listed.trusted = true;
  listed.listed = true;
  listed.article = Make("Ünïcode — title", "Blog", "tech", 1);
  // The body is not part of an index entry, so leaving it set would make the comparison after
  // decoding fail.
  listed.article.content.clear();
  // The negative last argument makes sure that signed values survive encoding.
  listed.article.read_at = base::Time::FromUnix(1709900000, 5, -18000);
  IndexEntry skipped;
  // Everything but the name keeps its default, which covers an entry for a file that listings
  // skip.
  skipped.name = "2024-03-05-b.md";
  // Kept sorted by name, as IndexFolder requires.
  folder.entries = {listed, skipped};
  // Creates a folder with no entries and a default stamp, so an empty part is encoded as well.
  folders["archive/tech/blog"];

  const std::string bytes = encodeIndex(folders);
  base::Result<IndexFolders> decoded = decodeIndex(bytes);
  ASSERT_THAT(decoded, IsOk());
  EXPECT_EQ(*decoded, folders);
  // Starts at 0, so the empty string is rejected too, and ends one byte short of the whole.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(decodeIndex(bytes.substr(0, cut)).has_value()) << cut;
  }
  EXPECT_FALSE(decodeIndex(bytes + "x").has_value());
}

}  // namespace
}  // namespace fsstore

namespace fsstore {
namespace {

// A command that needs only the first folders reads the head of the index
// file; the rest is read when asked for, from whatever file is there then.
TEST(ListingIndex, FoldersReadPartByPartListWhatTheFilesSay) {
  struct Case {
    const char* name;
    std::size_t head;       // of the index file, read first
    bool replaced_between;  // another process rewrites it after that
  };
  const std::vector<Case> cases = {
      {"head holds part of the header", 1, false},
      {"head holds part of the table", 40, false},
      {"head holds the table and part of a folder", 400, false},
      {"head holds the whole file", kIndexHead, false},
      {"part of the table, then replaced", 40, true},
      {"part of a folder, then replaced", 400, true},
      {"whole, then replaced", kIndexHead, true},
  };
  std::vector<std::unique_ptr<Fixture>> stores;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    stores.push_back(std::make_unique<Fixture>());
    stores.back()->ExpectListingsMatchFiles();  // builds the index
  }
  for (std::unique_ptr<Fixture>& f : stores) f->Settle();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Fixture& f = *stores[i];
    // The listing before Settle recorded stamps that were still fresh, so a second one is needed
    // to read the files again and mark them trusted.
    f.ExpectListingsMatchFiles();  // the index trusts every stamp now
    const Feed& blog = f.list.feeds[0];
    const Feed& wire = f.list.feeds[1];
    const Feed& loose = f.list.feeds[2];
    const std::string wire_key = FeedFolder(wire.category, wire.name);
    const std::string loose_key = FeedFolder(loose.category, loose.name);
    // Folders listed after the first change behind the index's back.
    f.dir.Write("data/content/" + wire_key + "/2024-01-01-later.md",
                *formatArticle(Make("later", "Wire", "news", 0)));
    // Checks one folder and compares its unread articles with the files. Take copies instead of
    // handing over, because the index forgets a folder handed over and the Save further down needs
    // all three.
    const auto expect_files = [&](ListingIndex& index, const Feed& feed) {
      const std::string key = FeedFolder(feed.category, feed.name);
      ASSERT_THAT(index.Check({key})[0], IsOk());
      auto files = f.store.ListFeedArticles(feed);
      ASSERT_THAT(files, IsOk());
      for (Article& a : *files) a.content.clear();
      EXPECT_EQ(
          index.Take(key, ReadState::kUnreadOnly, ListingIndex::Handing::kCopy),
          *files)
          << key;
    };
    // Shares the fixture's clock, so it agrees with the store on which stamps have settled.
    ListingIndex index(f.dir.Join("data/content"), f.clock, cases[i].head);
    expect_files(index, blog);
    if (cases[i].replaced_between) {
      // An edit to a later folder that the new file records.
      for (const auto& file : fs::directory_iterator(f.path(loose_key))) {
        if (!file.is_regular_file()) continue;
        std::string text = f.dir.Read("data/content/" + loose_key + "/" +
                                      file.path().filename().string());
        // Edits the first regular file only; the break matters because one change is enough to
        // make the next listing write a new index.
        text.replace(text.find("title: "), 7, "title: edited ");
        WriteInPlace(file.path().string(), text);
        break;
      }
      f.ExpectListingsMatchFiles();  // writes a new index file
    }
    // In the replaced cases the offsets and bytes held so far belong to the former file. Mixing
    // them with bytes of the new one would give garbled folders, so the index has to notice the
    // replacement.
    expect_files(index, wire);
    expect_files(index, loose);
    index.Save();
    // The file keeps every folder, those this index did not read too.
    auto stored = decodeIndex(f.dir.Read("data/content.index"));
    ASSERT_THAT(stored, IsOk());
    EXPECT_EQ(stored->size(), 6u);
    std::vector<std::string> names;
    for (const IndexEntry& e : (*stored)[wire_key].entries) {
      names.push_back(e.name);
    }
    // Without a replacement in between, only this index has seen the new file, so its name can
    // have reached the stored index only through the Save above.
    EXPECT_THAT(names, ::testing::Contains("2024-01-01-later.md"));
    f.ExpectListingsMatchFiles();
  }
}

// What indexes of their own learnt, one adopting index saves: the file
// then holds every folder they checked, and a folder one of them found gone
// is dropped from it.
TEST(ListingIndexAdopt, SavesWhatOtherIndexesLearnt) {
  Fixture f;
  f.Settle();
  const std::string content = f.dir.Join("data/content");
  {
    // Checks the three unread folders only, so the file starts with three entries and none for the
    // archive.
    ListingIndex all(content, f.clock);
    (void)all.Check({"tech/blog", "news/wire", "loose"});
    all.Save();
  }
  fs::remove_all(f.path("loose"));
  ListingIndex pass(content, f.clock);
  ListingIndex blog(content, f.clock);
  ListingIndex loose(content, f.clock);
  ASSERT_THAT(blog.Check({"tech/blog"}).front(), IsOk());
  // The folder is gone, so the check fails; that outcome is itself something learnt and is passed
  // on by Adopt below.
  EXPECT_FALSE(loose.Check({"loose"}).front());
  pass.Adopt(blog, {"tech/blog"});
  pass.Adopt(loose, {"loose"});
  // This index has checked nothing itself, so whatever it changes in the file comes from the two
  // it adopted.
  pass.Save();

  base::Result<std::string> bytes =
      base::ReadFile(ListingIndex::PathFor(content));
  ASSERT_THAT(bytes, IsOk());
  base::Result<IndexFolders> saved = decodeIndex(*bytes);
  ASSERT_THAT(saved, IsOk());
  std::vector<std::string> keys;
  for (const auto& [key, folder] : *saved) keys.push_back(key);
  // The news/wire folder was checked by neither adopted index and has to be carried over from the
  // stored file, while loose is dropped. The keys come sorted because IndexFolders is a map.
  EXPECT_THAT(keys, ::testing::ElementsAre("news/wire", "tech/blog"));
  std::vector<std::string> titles;
  for (const IndexEntry& entry : saved->at("tech/blog").entries) {
    titles.push_back(entry.article.title);
  }
  // Entries are sorted by file name, which begins with the publication date, so delta (day 4)
  // follows gamma (day 3) despite the alphabet. The archived article lies in another folder and
  // does not appear.
  EXPECT_THAT(titles, ::testing::ElementsAre("alpha Blog", "beta Blog",
                                             "gamma Blog", "delta Blog"));
}

}  // namespace
}  // namespace fsstore
