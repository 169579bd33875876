/*
 * Runs the gazette use cases end to end against real files in a temporary folder, with a fixed
 * clock and a scripted feed server in place of the network. A test subscribes feeds, puts articles
 * in the store directly or through a sync, calls the service, and then compares both the returned
 * values and the files on disk. The fixture's own store and the service share one context, so what
 * either writes the other finds at its next call. Article numbers are positions in the unread
 * listing and shift as articles are archived, so the order of the calls within a test decides
 * which article a number means.
 */
#include "gazette/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/file.h"
#include "base/process.h"
#include "feedsync/state.h"
#include "reading/id.h"
#include "support/support.h"

namespace gazette {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::FakeClock;
using testsupport::ScopedTZ;
using testsupport::TempDir;

// A text that does not parse is recorded as a test failure and yields a default time, so the
// caller goes on. EXPECT is used because ASSERT needs a function that returns void.
base::Time T(std::string_view text) {
  auto t = base::ParseRFC3339(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(base::Time());
}

// Two entries with distinct links and dates, so a first sync of one feed maps 2 and writes 2.
// Tests that expect "2/2" or "2/0" depend on this count.
const char kHarbour[] = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Harbour</title>
<item><title>Low tide</title><link>http://h.test/1</link>
<pubDate>Tue, 05 Mar 2024 09:30:00 +0000</pubDate></item>
<item><title>High tide</title><link>http://h.test/2</link>
<pubDate>Wed, 06 Mar 2024 18:00:00 +0000</pubDate></item>
</channel></rss>)";

// The use cases over a temporary data folder, a fake clock and a scripted
// feed server.
struct ServiceTest : ::testing::Test {
  // Declared first, so the zone is set before the other members are built and restored after they
  // are gone. Windows in days and plain dates are taken on the local calendar, and the expected
  // times assume UTC.
  ScopedTZ tz{"UTC0"};
  TempDir dir;
  std::ostringstream out, err;
  // Noon on 10 March 2024 is "now" for the whole fixture. The article dates in the tests are
  // chosen around it, so moving it changes what the day windows select.
  FakeClock clock{T("2024-03-10T12:00:00Z")};
  // Built from the streams and the clock above and used by the service below. Members are
  // destroyed in reverse order, so the service goes before the context it refers to; keep this
  // order when adding members.
  app::Context app{
      config::Folders{.config = dir.Join("conf"), .data = dir.Join("data")},
      out, err, clock};
  Service service{app};
  // Looked up at the moment of each request, so a test may add, replace or erase a page after it
  // has made its transport.
  std::map<std::string, std::string> bodies;  // URL to feed text

  // A URL without an entry fails as a broken connection would, not with an HTTP status, which is
  // where the expected "connection refused" comes from. The returned function holds a pointer to
  // the fixture and must not outlive it.
  feedsync::Transport Server() {
    return [this](const std::string& url,
                  const http::Headers&) -> base::Result<http::Response> {
      auto it = bodies.find(url);
      if (it == bodies.end()) return base::Fail("connection refused");
      http::Response response;
      response.status = 200;
      response.body = it->second;
      return response;
    };
  }

  // Opens a store over the service's own data folder at each call, so tests can prepare or inspect
  // the files without going through the service.
  fsstore::Store Store() const { return *app.OpenStore(); }

  void Add(const std::string& name, const std::string& category,
           const std::string& url = "") {
    ASSERT_THAT(service.Subscribe(
                    {name, url.empty() ? "http://" + name : url, category, {}}),
                IsOk());
  }

  // An unread article of subscription `feed` in `category`.
  void Save(const std::string& feed, const std::string& category,
            const std::string& title, const std::string& published) {
    fsstore::Article a;
    a.title = title;
    a.url = "http://x/" + title;
    a.published_at = T(published);
    a.feed = feed;
    a.category = category;
    a.content = "<p>Body of " + title + "</p>";
    // Written past the service, so no sync state arises. The category and feed name must match a
    // subscription added with Add, since the listings go by the folders of the subscriptions.
    ASSERT_THAT(Store().SaveArticle(a), IsOk());
  }

  // Keeps order and duplicates, so a comparison of titles also checks the sorting and that nothing
  // is listed twice.
  std::vector<std::string> Titles(const std::vector<reading::Item>& items) {
    std::vector<std::string> titles;
    for (const reading::Item& item : items) {
      titles.push_back(item.article.title);
    }
    return titles;
  }
};

// Every result of a sync, as "name: entries/new".
class Lines : public feedsync::Reporter {
 public:
  // Turns the result into text at once, so nothing of it is kept after the call. A failed result
  // must carry an error, since that branch reads it without asking.
  void Report(const feedsync::FeedResult& r) override {
    lines.push_back(r.success ? fmt::format("{}: {}/{}", r.feed->name,
                                            r.articles, r.written)
                              : r.feed->name + ": " + r.error->message());
  }
  std::vector<std::string> lines;
};

// Names match exactly: another case, an empty name and a name with a terminal escape sequence all
// miss. The last also shows that the error carries the name just as it was given.
TEST_F(ServiceTest, UnsubscribingAnUnknownNameChangesNothing) {
  Add("Harbour", "sea");
  // The raw bytes are compared rather than the parsed list, so even a rewrite that changed only
  // the formatting would show.
  const std::string before = dir.Read("data/feeds.yaml");
  for (const char* name : {"nope", "harbour", "", "Harbour\x1b[2J"}) {
    EXPECT_THAT(service.Unsubscribe(name),
                HasError(std::string("feed not found: ") + name));
  }
  EXPECT_EQ(dir.Read("data/feeds.yaml"), before);
  // The exact name does work, which shows that the refusals above were about the names and not
  // about the list.
  ASSERT_THAT(service.Unsubscribe("Harbour"), IsOk());
  auto feeds = service.ListFeeds();
  ASSERT_THAT(feeds, IsOk());
  EXPECT_THAT(*feeds, IsEmpty());
}

TEST_F(ServiceTest, SyncOfAnUnknownNameFailsBeforeTheSettingsAreRead) {
  Add("Harbour", "sea");
  Lines lines;
  // No transport is passed, so the run would have had to build its own client from the settings.
  // The absent config.yaml and the silent reporter show that it stopped before that.
  EXPECT_THAT(service.Sync({.name = "nope"}, lines),
              HasError("feed not found: nope"));
  EXPECT_FALSE(dir.Exists("conf/config.yaml"));
  EXPECT_THAT(lines.lines, IsEmpty());
}

// "New" is what a run wrote; entries count every entry mapped. Unsubscribing
// drops the subscription's sync state.
TEST_F(ServiceTest, SyncCountsWrittenArticlesAsNew) {
  Add("Harbour", "sea", "http://h.test/f");
  Add("Quay", "sea", "http://q.test/f");
  // Only Harbour is served. Quay's address stays unknown to the server, so one run covers a
  // success and a failure.
  bodies["http://h.test/f"] = kHarbour;
  Lines first;
  // With the default of one job and reports in order, the lines come in the order the feeds were
  // added.
  auto summary = service.Sync({.transport = Server()}, first);
  ASSERT_THAT(summary, IsOk());
  EXPECT_THAT(first.lines,
              ElementsAre("Harbour: 2/2", "Quay: connection refused"));
  EXPECT_EQ(summary->feeds, 2);
  EXPECT_EQ(summary->succeeded, 1);
  EXPECT_EQ(summary->failed, 1);
  EXPECT_EQ(summary->entries, 2);
  EXPECT_EQ(summary->written, 2);
  EXPECT_FALSE(summary->error);

  Lines again;
  // The same feed text again: both entries are mapped, but both are stored already, so the line
  // reads 2/0 and nothing counts as new.
  summary = service.Sync({.name = "Harbour", .transport = Server()}, again);
  ASSERT_THAT(summary, IsOk());
  EXPECT_THAT(again.lines, ElementsAre("Harbour: 2/0"));
  EXPECT_EQ(summary->written, 0);

  // With a name, the failure is kept for the command to return.
  summary = service.Sync({.name = "Quay", .transport = Server()}, again);
  ASSERT_THAT(summary, IsOk());
  // A feed that fails does not fail the call, so the result is still OK and the cause sits in the
  // summary. It has the prefix "parse feed: ", which the reporter's line does not.
  ASSERT_TRUE(summary->error);
  EXPECT_EQ(summary->error->message(), "parse feed: connection refused");

  const std::string state_path = feedsync::StatePath(dir.Join("data"));
  // Both subscriptions have sync state, the one that never could be fetched included.
  ASSERT_EQ(feedsync::LoadState(state_path).size(), 2u);
  ASSERT_THAT(service.Unsubscribe("Harbour"), IsOk());
  const feedsync::State state = feedsync::LoadState(state_path);
  EXPECT_EQ(state.size(), 1u);
  // The key is the URL, a blank and the folder below the content directory, with the name in lower
  // case: Quay in "sea" gives "sea/quay".
  EXPECT_EQ(state.count("http://q.test/f sea/quay"), 1u);
}

// A feed whose new files cannot be named at the end of the pass (its folder
// went away meanwhile) is counted as failed, not as synced, and its new
// articles not as new.
TEST_F(ServiceTest, SyncCountsFilesNotNamedAtTheEndAsFailed) {
  Add("Harbour", "sea", "http://h.test/f");
  Add("Quay", "sea", "http://q.test/f");
  bodies["http://h.test/f"] = kHarbour;
  bodies["http://q.test/f"] = kHarbour;
  // Taken before the sync, since the transport needs the path in the middle of the run.
  const std::string harbour = Store().GetFeedDir("sea", "Harbour");
  const feedsync::Transport server = Server();
  // Relies on the default of one job: Quay is requested only after Harbour has been handled, so
  // its request is the moment to remove Harbour's folder. With more workers the two could overlap
  // and the timing would be lost.
  const feedsync::Transport removing =
      [&](const std::string& url,
          const http::Headers& headers) -> base::Result<http::Response> {
    // Harbour's batch is written by now, under temporary names.
    if (url == "http://q.test/f") {
      // The overload with an error code does not throw, so a failed removal shows as a test
      // failure instead of an exception passing through the engine.
      std::error_code ec;
      std::filesystem::remove_all(harbour, ec);
      EXPECT_FALSE(ec) << ec.message();
    }
    return server(url, headers);
  };
  Lines lines;
  auto summary = service.Sync({.transport = removing}, lines);
  ASSERT_THAT(summary, IsOk());
  // Two feeds but three lines: Harbour is reported once when its batch is written and a second
  // time when its files cannot be given their final names.
  ASSERT_EQ(lines.lines.size(), 3u);
  EXPECT_EQ(lines.lines[0], "Harbour: 2/2");
  EXPECT_EQ(lines.lines[1], "Quay: 2/2");
  EXPECT_TRUE(
      lines.lines[2].starts_with("Harbour: could not store 2 of 2 "
                                 "entries"))
      << lines.lines[2];
  // The second report replaces Harbour's first in the sums. Both feeds mapped and wrote 2, yet
  // entries and written end at 2 instead of 4, and Harbour moves from succeeded to failed.
  EXPECT_EQ(summary->feeds, 2);
  EXPECT_EQ(summary->succeeded, 1);
  EXPECT_EQ(summary->failed, 1);
  EXPECT_EQ(summary->unstored, 1);
  EXPECT_EQ(summary->entries, 2);
  EXPECT_EQ(summary->written, 2);
}

// Without a worker count the run takes feeds.yaml's concurrency, and the
// reporter hears of every subscription's start and end besides its result.
TEST_F(ServiceTest, SyncTakesTheListsConcurrencyAndReportsProgress) {
  // Four feeds for three workers: one more than the limit, so a run that started a worker per feed
  // could get past the expected peak.
  for (const char* name : {"a", "b", "c", "d"}) {
    Add(name, "sea", std::string("http://") + name + ".test/f");
  }
  // Changes the list as a user editing feeds.yaml would. The service loads it afresh, so the next
  // sync sees the new value.
  fsstore::FeedsConfig list = *Store().LoadFeeds();
  list.sync.concurrency = 3;
  ASSERT_THAT(Store().SaveFeeds(list), IsOk());
  // Guards the two counters below, which the transport changes from several workers at once.
  std::mutex mu;
  std::condition_variable changed;
  int in_flight = 0;
  int peak = 0;
  // Each request waits until three are under way (at most a few seconds,
  // so that a run with fewer workers fails instead of hanging).
  auto transport = [&](const std::string&,
                       const http::Headers&) -> base::Result<http::Response> {
    // A unique_lock and not a lock_guard, because the wait below has to release the mutex while it
    // sleeps; otherwise no second request could get in.
    std::unique_lock lock(mu);
    peak = std::max(peak, ++in_flight);
    changed.notify_all();
    // The condition tests the peak, which never falls, and not the number in flight. So a waiter
    // that wakes after another has left still passes, and the fourth request, which may come
    // alone, does not wait at all.
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return peak >= 3; });
    // The wait returns with the mutex held again, so the decrement is guarded too.
    --in_flight;
    http::Response response;
    response.status = 200;
    response.body = kHarbour;
    return response;
  };
  // Adds the progress calls to the recorded result lines. Fetching and Fetched may come from
  // different workers, so each of the three overrides takes the lock before it touches the
  // records.
  struct Progress final : Lines {
    void Planned(const std::vector<fsstore::Feed>& feeds) override {
      std::lock_guard lock(mu);
      events.push_back(fmt::format("planned {}", feeds.size()));
    }
    void Fetching(size_t index) override {
      std::lock_guard lock(mu);
      ++fetching[index];
    }
    void Fetched(size_t index) override {
      std::lock_guard lock(mu);
      ++fetched[index];
    }
    // Separate from the test's own mutex of the same name: inside this struct the name means this
    // member, so progress calls never contend with the waiting transport.
    std::mutex mu;
    std::vector<std::string> events;
    std::map<size_t, int> fetching, fetched;
  } progress;
  // kListConcurrency is 0, which asks for the 3 saved in feeds.yaml; leaving jobs out would mean
  // one worker.
  auto summary = service.Sync(
      {.jobs = SyncRequest::kListConcurrency, .transport = transport},
      progress);
  ASSERT_THAT(summary, IsOk());
  // Exactly 3: less would mean the setting was ignored, more that the limit was not kept.
  EXPECT_EQ(peak, 3);
  EXPECT_THAT(progress.events, ElementsAre("planned 4"));
  // Counted by subscription index, so a call that is missing, repeated or made for a wrong index
  // shows, whatever order the workers ran in.
  const std::map<size_t, int> once = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
  EXPECT_EQ(progress.fetching, once);
  EXPECT_EQ(progress.fetched, once);
  // The fetches overlap, yet the results come in subscription order, since that is the default way
  // of reporting.
  EXPECT_THAT(progress.lines,
              ElementsAre("a: 2/2", "b: 2/2", "c: 2/2", "d: 2/2"));
}

// One folder listed twice (feeds.yaml edited by hand): the listing holds its
// articles twice and every front end numbers them by the later copy, as
// `articles` does; a view, a lookup by number and one by id agree.
TEST_F(ServiceTest, NumbersFollowOneRuleEverywhere) {
  Add("Alpha", "news");
  Add("Beta", "news");
  Save("Alpha", "news", "a1", "2024-03-09T08:00:00Z");
  Save("Beta", "news", "b1", "2024-03-09T09:00:00Z");
  fsstore::FeedsConfig list = *Store().LoadFeeds();
  // The same name, category and URL, and so the same folder. The standard lets a vector append one
  // of its own elements, even when that makes it grow.
  list.feeds.push_back(list.feeds[0]);  // Alpha again, at the end
  ASSERT_THAT(Store().SaveFeeds(list), IsOk());

  // A folder that two subscriptions reach is listed once, where the first
  // reaches it.
  auto page = service.ListArticles({});
  ASSERT_THAT(page, IsOk());
  ASSERT_THAT(Titles(page->items), ElementsAre("a1", "b1"));
  // The numbers run 1, 2 without a gap, so the second entry for the folder uses up no number.
  std::vector<int64_t> numbers;
  for (const reading::Item& item : page->items) numbers.push_back(item.number);
  EXPECT_THAT(numbers, ElementsAre(1, 2));

  // The key "all" and the display name "All" differ only in case, which the last check uses: a
  // view is found by its key alone. Seven days back from 10 March take in both articles.
  dir.Write("conf/views.yaml", "views:\n  all:\n    name: All\n    days: 7\n");
  auto view = service.RunView("all");
  ASSERT_THAT(view, IsOk());
  ASSERT_EQ(view->items.size(), 2u);
  // Goes round in a circle: the number the view shows must find the same id, and that id must give
  // the same number back. Otherwise a user could archive another article than the one seen.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(view->items[i].number, page->items[i].number) << i;
    EXPECT_EQ(view->items[i].id, page->items[i].id) << i;
    auto by_number = service.Find(std::to_string(view->items[i].number));
    ASSERT_THAT(by_number, IsOk());
    EXPECT_EQ(by_number->id, view->items[i].id);
    auto by_id = service.Find(view->items[i].id);
    ASSERT_THAT(by_id, IsOk());
    EXPECT_EQ(by_id->number, view->items[i].number);
  }
  EXPECT_THAT(service.RunView("All"), HasError("view 'All' not found"));
}

// Each argument has its outcome; an id that matches nothing is one failure
// among the others, and a number counts among the articles still unread.
TEST_F(ServiceTest, ArchiveHandlesEachArgument) {
  Add("Harbour", "sea");
  Save("Harbour", "sea", "one", "2024-03-07T08:00:00Z");
  Save("Harbour", "sea", "two", "2024-03-08T08:00:00Z");
  Save("Harbour", "sea", "three", "2024-03-09T08:00:00Z");
  auto listed = service.ListArticles({});
  ASSERT_THAT(listed, IsOk());
  // The id is kept because numbers move during the call: "two" is number 2 now and number 1 once
  // "one" has gone.
  const std::string two = listed->items[1].id;
  // Makes sure the made-up text has the form of an id. If it had not, it would be refused as
  // invalid and the lookup of an unknown id would go untested.
  ASSERT_TRUE(reading::IsArticleID("yesterday1"));

  // Traced: the first "1" archives "one", leaving "two" and "three". The id takes "two", so the
  // second "1" is "three", and 5 then lies beyond an empty listing. The repeated id finds its
  // article already archived, and the id in capitals is read in lower case before the lookup.
  auto outcomes = service.Archive(
      {"yesterday1", "1", "x", "0", two, "1", "5", two, "YESTERDAY1"});
  ASSERT_THAT(outcomes, IsOk());
  using Kind = ArchiveOutcome::Kind;
  std::vector<std::string> got;
  // Each kind is told from the field it fills: the reference for a refused argument, the article
  // for one that was found, the error for a failure.
  for (const ArchiveOutcome& o : *outcomes) {
    switch (o.kind) {
      case Kind::kArchived:
        got.push_back("archived " + o.item.article.title);
        break;
      case Kind::kAlreadyArchived:
        got.push_back("already " + o.item.article.title);
        break;
      case Kind::kInvalid:
        got.push_back("invalid " + o.ref.text);
        break;
      case Kind::kOutOfRange:
        got.push_back("out of range " + std::to_string(o.ref.number));
        break;
      case Kind::kFailed:
        got.push_back("failed " + o.error.message());
        break;
    }
  }
  EXPECT_THAT(
      got, ElementsAre("failed no article with id yesterday1", "archived one",
                       "invalid x", "invalid 0", "archived two",
                       "archived three", "out of range 5", "already two",
                       "failed no article with id yesterday1"));
  auto left = service.ListArticles({});
  ASSERT_THAT(left, IsOk());
  EXPECT_THAT(left->items, IsEmpty());
}

// Ids given together are archived in one batch; one given twice is
// archived once.
TEST_F(ServiceTest, ArchiveOfManyIdsMovesEachOnce) {
  Add("Harbour", "sea");
  Save("Harbour", "sea", "one", "2024-03-07T08:00:00Z");
  Save("Harbour", "sea", "two", "2024-03-08T08:00:00Z");
  auto listed = service.ListArticles({});
  ASSERT_THAT(listed, IsOk());
  const std::string one = listed->items[0].id;
  const std::string two = listed->items[1].id;

  // Given in another order than the listing, with a repeat. The outcomes must follow the
  // arguments, one for each, although the files are moved together.
  auto outcomes = service.Archive({two, one, two});
  ASSERT_THAT(outcomes, IsOk());
  using Kind = ArchiveOutcome::Kind;
  ASSERT_EQ(outcomes->size(), 3u);
  EXPECT_EQ((*outcomes)[0].kind, Kind::kArchived);
  EXPECT_EQ((*outcomes)[1].kind, Kind::kArchived);
  EXPECT_EQ((*outcomes)[2].kind, Kind::kAlreadyArchived);
  // The repeated id too must give the article at its new place in the archive, not the path it had
  // before the move.
  for (const ArchiveOutcome& o : *outcomes) {
    EXPECT_EQ(o.item.state, reading::State::kArchived);
    EXPECT_TRUE(base::Exists(o.item.path)) << o.item.path;
  }
  EXPECT_THAT(service.ListArticles({})->items, IsEmpty());
  auto all = service.ListArticles({.shelf = Shelf::kArchived});
  ASSERT_THAT(all, IsOk());
  EXPECT_THAT(Titles(all->items), ElementsAre("one", "two"));
}

// The file listing names each folder once however many subscriptions reach
// it, and an article an interrupted archive left in both folders once, as
// archived.
TEST_F(ServiceTest, FileListingNamesEachArticleOnce) {
  Add("Harbour", "sea");
  Save("Harbour", "sea", "one", "2024-03-07T08:00:00Z");
  Save("Harbour", "sea", "two", "2024-03-08T08:00:00Z");
  // A second entry for the same folder, as in a list edited by hand; the listing must not show
  // that folder twice.
  fsstore::FeedsConfig list = *Store().LoadFeeds();
  list.feeds.push_back(list.feeds[0]);
  ASSERT_THAT(Store().SaveFeeds(list), IsOk());
  const fsstore::Store store = Store();
  const std::string unread = store.GetFeedDir("sea", "Harbour");
  const std::string archive = store.GetArchiveDir("sea", "Harbour");
  auto names = base::ListDir(unread);
  ASSERT_THAT(names, IsOk());
  std::string kept, copied;
  // The conditional picks which of the two strings is assigned, so the real file names are sorted
  // out by title without assuming how they are built.
  for (const base::DirEntry& entry : *names) {
    (entry.name.find("two") != std::string::npos ? copied : kept) = entry.name;
  }
  ASSERT_FALSE(copied.empty());
  // Nothing has been archived yet, so the archive folder has to be made before a file can be put
  // there.
  ASSERT_THAT(base::MakeDirs(archive), IsOk());
  // Leaves the same file under the same name in both folders, the state between copying an article
  // to the archive and removing the unread one.
  auto text = base::ReadFile(base::JoinPath({unread, copied}));
  ASSERT_THAT(text, IsOk());
  ASSERT_THAT(base::WriteFileAtomic(base::JoinPath({archive, copied}), *text),
              IsOk());

  auto folders = service.ListFiles("");
  ASSERT_THAT(folders, IsOk());
  std::vector<std::string> got;
  for (const FolderListing& folder : *folders) {
    for (const auto& file : folder.files) {
      got.push_back(
          (folder.shelf == reading::State::kUnread ? "unread " : "archived ") +
          file.name);
    }
  }
  // Drops the three characters of ".md", since the listing gives file names without the ending.
  const auto stem = [](const std::string& name) {
    return name.substr(0, name.size() - 3);
  };
  EXPECT_THAT(got,
              ElementsAre("unread " + stem(kept), "archived " + stem(copied)));
  // The listing does not just hide the second copy: after the call the file is gone from the
  // unread folder, so ListFiles can change the disk.
  EXPECT_FALSE(base::Exists(base::JoinPath({unread, copied})));
}

// A Markdown body cut short never ends inside a code block: the cut comes
// before it and says so (read_article's max_chars).
TEST_F(ServiceTest, ReadCutsMarkdownBeforeACodeBlock) {
  Add("Harbour", "sea");
  fsstore::Article a;
  a.title = "code";
  a.url = "http://x/code";
  a.published_at = T("2024-03-09T08:00:00Z");
  a.feed = "Harbour";
  a.category = "sea";
  // Set by hand because Save writes a fixed body. The first paragraph is 19 characters long, so a
  // limit of 30 falls within the code block that follows.
  a.content =
      "<p>Set the tide table:</p><pre><code>tide --at 6\ntide --at 18"
      "</code></pre><p>Done.</p>";
  ASSERT_THAT(Store().SaveArticle(a), IsOk());
  auto read = service.Read(
      {.ref = "1", .format = html::Format::kMarkdown, .max_chars = 30});
  ASSERT_THAT(read, IsOk());
  // The whole text is 60 characters, counting three-character fences and the blank lines. The cut
  // keeps the 19 before the block and so omits 41, more than the 30 that a cut at the limit itself
  // would leave out.
  EXPECT_EQ(read->body.text,
            "Set the tide table:\n\n"
            "[\u2026 41 more characters: cut before a code block]");
  EXPECT_EQ(read->body.omitted, 41u);
  EXPECT_EQ(read->body.cut_before, html::CutBefore::kCodeBlock);
  EXPECT_FALSE(read->archived);
}

TEST_F(ServiceTest, ReadRendersAndArchivesOnce) {
  Add("Harbour", "sea");
  Save("Harbour", "sea", "one", "2024-03-09T08:00:00Z");
  Save("Harbour", "sea", "two", "2024-03-09T09:00:00Z");
  // Number 2 is "two", the later of the day's articles. The text format leaves the paragraph tags
  // out of the body.
  auto read = service.Read(
      {.ref = "2", .format = html::Format::kText, .archive = true});
  ASSERT_THAT(read, IsOk());
  EXPECT_EQ(read->body.text, "Body of two");
  EXPECT_TRUE(read->archived);
  EXPECT_FALSE(read->archive_error);
  // The item describes the article after the move: archived, at its new path, and with number 0,
  // because only unread articles are numbered.
  EXPECT_EQ(read->item.state, reading::State::kArchived);
  EXPECT_EQ(read->item.number, 0);
  EXPECT_EQ(read->item.path,
            dir.Join("data/content/archive/sea/harbour/2024-03-09-two.md"));
  EXPECT_TRUE(base::Exists(read->item.path));

  // By id the archived article is shown again and stays where it is.
  auto again = service.Read({.ref = read->item.id, .archive = true});
  // Asking to archive an article that is archived already is no error; the flag only says whether
  // this call moved it. No format was given, so the body is the default html with its tags.
  ASSERT_THAT(again, IsOk());
  EXPECT_FALSE(again->archived);
  EXPECT_EQ(again->item.path, read->item.path);
  EXPECT_EQ(again->body.text, "<p>Body of two</p>");

  // One unread article is left, so the number that worked a moment ago is now out of range.
  EXPECT_THAT(service.Read({.ref = "2"}),
              HasError("index out of range: 2 (max: 1)"));
  // A number within a category, with or without the global number.
  Add("Wire", "news");
  Save("Wire", "news", "wired", "2024-03-09T10:00:00Z");
  // "wired" is number 1 within "news" and number 2 overall, after Harbour's remaining article.
  // Without the global number the same article is found and its number stays 0.
  for (const bool numbered : {true, false}) {
    SCOPED_TRACE(numbered);
    auto relative =
        service.Read({.ref = "1", .category = "news", .numbered = numbered});
    ASSERT_THAT(relative, IsOk());
    EXPECT_EQ(relative->item.article.title, "wired");
    EXPECT_EQ(relative->item.number, numbered ? 2 : 0);
  }
  // The two errors depend on the form: "abc" is neither a number nor an id, while "yesterday1" has
  // the form of an id and is looked up.
  EXPECT_THAT(service.Read({.ref = "abc"}), HasError("invalid index: abc"));
  EXPECT_THAT(service.Read({.ref = "yesterday1"}),
              HasError("no article with id yesterday1"));
}

// The page an entry links to, whose article is longer than the feed's.
const char kStoryPage[] =
    "<html><head><title>two</title></head><body><nav><a href=\"/\">Home</a>"
    "</nav><div class=\"article-body\"><p>The quay reopened on Monday after "
    "a month of repairs, and the cafe by the lifeboat station was the first "
    "to open its doors, with tea, cake and a view of the boats.</p><p>Boats "
    "may moor again at the western berths, the harbour master said, "
    "although the steps stay closed until June, when the last stones are "
    "set.</p></div><footer>(c) Harbour Notes</footer></body></html>";

TEST_F(ServiceTest, ReadFullShowsThePageAndArchivesOnlyOnSuccess) {
  Add("Harbour", "sea");
  Save("Harbour", "sea", "one", "2024-03-09T08:00:00Z");
  Save("Harbour", "sea", "two", "2024-03-09T09:00:00Z");
  const std::string one =
      dir.Join("data/content/sea/harbour/2024-03-09-one.md");
  // The file as the feed delivered it, for comparison after the failed reads below.
  const std::string stored = dir.Read(one);

  // No page at the link, a page without an article: an error, and the
  // article stays unread and unchanged.
  bodies["http://x/one"] = "<html><body><div id=\"root\"></div></body></html>";
  // The page is fetched but holds only an empty element, so the extraction fails. Archiving has to
  // wait for the body, or the article would leave the unread list without having been shown.
  EXPECT_THAT(
      service.Read(
          {.ref = "1", .archive = true, .full = true, .transport = Server()}),
      HasError("extract http://x/one: no article found"));
  // The same link now fails one step earlier, in the fetch, and the error names that step.
  bodies.erase("http://x/one");
  EXPECT_THAT(
      service.Read(
          {.ref = "1", .archive = true, .full = true, .transport = Server()}),
      HasError("fetch page: connection refused"));
  // Read from the unread path, so this checks two things at once: the file was not moved and its
  // text was not changed.
  EXPECT_EQ(dir.Read(one), stored);

  bodies["http://x/two"] = kStoryPage;
  // Still number 2, because the failed calls left "one" unread. Had either archived it, this
  // number would be out of range.
  auto read = service.Read({.ref = "2",
                            .format = html::Format::kText,
                            .archive = true,
                            .full = true,
                            .transport = Server()});
  ASSERT_THAT(read, IsOk());
  // Only the story remains: the navigation link and the footer are gone, and the two paragraphs
  // are parted by a blank line.
  EXPECT_EQ(read->body.text,
            "The quay reopened on Monday after a month of repairs, and the "
            "cafe by the lifeboat station was the first to open its doors, "
            "with tea, cake and a view of the boats.\n\nBoats may moor again "
            "at the western berths, the harbour master said, although the "
            "steps stay closed until June, when the last stones are set.");
  EXPECT_TRUE(read->archived);
  // The file keeps what the feed carried.
  EXPECT_THAT(dir.Read("data/content/archive/sea/harbour/2024-03-09-two.md"),
              ::testing::HasSubstr("<p>Body of two</p>"));
}

TEST_F(ServiceTest, ListingFiltersOrdersAndPages) {
  Add("Harbour", "sea");
  Add("Wire", "news");
  Save("Harbour", "sea", "old", "2024-03-01T08:00:00Z");
  Save("Harbour", "sea", "recent", "2024-03-09T08:00:00Z");
  Save("Wire", "news", "newest", "2024-03-10T08:00:00Z");
  Save("Wire", "news", "older", "2024-03-08T08:00:00Z");
  // Number 1 is the oldest article of the first feed. It is moved so that the shelves differ in
  // the cases below.
  ASSERT_THAT(service.Archive({"1"}), IsOk());  // "old"

  // Fields a query does not name keep their defaults: unread, listing order, no limit. That order
  // goes by feed first, so "recent" of Harbour precedes the earlier "older" of Wire, and with both
  // shelves the archived article comes last.
  const struct {
    const char* name;
    ArticleQuery query;
    std::vector<std::string> want;
    int64_t total;
  } cases[] = {
      {"unread", {}, {"recent", "older", "newest"}, 3},
      {"archived", {.shelf = Shelf::kArchived}, {"old"}, 1},
      {"all", {.shelf = Shelf::kAll}, {"recent", "older", "newest", "old"}, 4},
      {"feed", {.feed = "Wire"}, {"older", "newest"}, 2},
      {"category",
       {.category = "sea", .shelf = Shelf::kAll},
       {"recent", "old"},
       2},
      {"since", {.since_days = 2}, {"recent", "newest"}, 2},
      // At the very time counts as since.
      {"since a time",
       {.since = T("2024-03-09T08:00:00Z")},
       {"recent", "newest"},
       2},
      {"newest",
       {.order = Order::kNewestFirst},
       {"newest", "recent", "older"},
       3},
      {"page",
       {.order = Order::kOldestFirst, .offset = 1, .limit = 1},
       {"recent"},
       3},
      {"past the end", {.offset = 9, .limit = 2}, {}, 3},
  };
  // The trace names the failing case. The total is checked apart from the titles because it counts
  // what the filters select before the page is cut: an offset past the end gives no items but
  // still 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = service.ListArticles(c.query);
    ASSERT_THAT(page, IsOk());
    EXPECT_EQ(Titles(page->items), c.want);
    EXPECT_EQ(page->total, c.total);
  }
}

// With a category, each listed article carries its number among that
// category's unread articles, whatever the feed, time and order filters
// leave out.
TEST_F(ServiceTest, ListingKeepsRelativeNumbersThroughFilters) {
  Add("Harbour", "sea");
  Add("Wire", "news");
  Add("Pier", "sea");
  Save("Harbour", "sea", "h1", "2024-03-01T08:00:00Z");
  Save("Wire", "news", "w1", "2024-03-02T08:00:00Z");
  Save("Pier", "sea", "p1", "2024-03-03T08:00:00Z");
  Save("Pier", "sea", "p2", "2024-03-09T08:00:00Z");
  // The unread articles of "sea" are h1, p1, p2 at 1, 2, 3. Leaving out Harbour and turning the
  // order round must not renumber them, so p2 keeps 3 and p1 keeps 2.
  auto page = service.ListArticles(
      {.category = "sea", .feed = "Pier", .order = Order::kNewestFirst});
  ASSERT_THAT(page, IsOk());
  EXPECT_EQ(Titles(page->items), (std::vector<std::string>{"p2", "p1"}));
  EXPECT_EQ(page->positions, (std::vector<int64_t>{3, 2}));
  // The global number counts w1 as well: h1, w1, p1, p2 in the order of the subscriptions, so p2
  // is 4 while its relative number is 3.
  EXPECT_EQ(page->items[0].number, 4);
  // Now the time window drops h1, and p1 is still 2: positions are counted before the filters. No
  // article here is archived, so none has position 0.
  page = service.ListArticles({.category = "sea",
                               .shelf = Shelf::kAll,
                               .since = T("2024-03-02T00:00:00Z")});
  ASSERT_THAT(page, IsOk());
  EXPECT_EQ(Titles(page->items), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(page->positions, (std::vector<int64_t>{2, 3}));
}

TEST_F(ServiceTest, SinceTakesDurationsDaysWeeksAndDates) {
  // Passed in rather than read from the clock, so each window can be worked out by hand: 36 hours
  // before noon on 10 March is midnight on 9 March, and two weeks before it is 25 February, 2024
  // being a leap year.
  const base::Time now = T("2024-03-10T12:00:00Z");
  const struct {
    const char* text;
    const char* want;
  } good[] = {
      {"36h", "2024-03-09T00:00:00Z"},
      {" 90m ", "2024-03-10T10:30:00Z"},
      {"1h30m", "2024-03-10T10:30:00Z"},
      {"7d", "2024-03-03T12:00:00Z"},
      {"2w", "2024-02-25T12:00:00Z"},
      {"2024-03-01", "2024-03-01T00:00:00Z"},
      {"2024-03-05T10:00:00+02:00", "2024-03-05T10:00:00+02:00"},
      // A date to come selects nothing, and is no error.
      {"2030-01-01", "2030-01-01T00:00:00Z"},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    auto since = ParseSince(c.text, now);
    ASSERT_THAT(since, IsOk());
    // Compared as text, so an offset that was given, such as +02:00, must be kept and not turned
    // into UTC.
    EXPECT_EQ(base::FormatRFC3339(*since), c.want);
  }
  // Among the refused texts are zero and negative spans, days the calendar does not have, a date
  // without leading zeros, days mixed with weeks and a count far too large. The error quotes the
  // text untrimmed, blanks included.
  for (const char* text :
       {"", " ", "0", "-1h", "0d", "1.5d", "7 days", "yesterday", "d", "2w3d",
        "2024-02-30", "2024-13-01", "2024-3-1", "99999999d", "-7d"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT(ParseSince(text, now),
                HasError(fmt::format("invalid --since \"{}\": use a "
                                     "duration (36h, 7d, 2w) or a date "
                                     "(2026-12-01)",
                                     text)));
  }
  // The fallback is a third order, so a parse that failed cannot pass for the expected value.
  EXPECT_EQ(ParseOrder("newest").value_or(Order::kListing),
            Order::kNewestFirst);
  EXPECT_EQ(ParseOrder("oldest").value_or(Order::kListing),
            Order::kOldestFirst);
  EXPECT_THAT(ParseOrder("Newest"),
              HasError("invalid --sort \"Newest\": use newest or oldest"));
}

// Several arguments of read: every number counts in the listing as it was
// before anything moved; one that names no article stops them all.
TEST_F(ServiceTest, ResolveTakesEveryNumberFromOneListing) {
  Add("Harbour", "sea");
  Add("Wire", "news");
  for (const char* title : {"a", "b", "c"}) {
    // The day follows from the letter: "a" gives 1, "b" 2 and "c" 3, so the numbers in the listing
    // run in alphabetical order.
    Save("Harbour", "sea", title,
         "2024-03-0" + std::to_string(title[0] - 'a' + 1) + "T08:00:00Z");
  }
  Save("Wire", "news", "w", "2024-03-05T08:00:00Z");
  auto all = service.ListArticles({});
  ASSERT_THAT(all, IsOk());
  const std::string id_of_w = all->items[3].id;

  // The result follows the first mention of each article: c, a, w. The second "3" and "3x", which
  // is read as 3, name "c" again and add nothing.
  auto items = service.Resolve({"3", "1", id_of_w, "3", "3x"});
  ASSERT_THAT(items, IsOk());
  EXPECT_EQ(Titles(*items), (std::vector<std::string>{"c", "a", "w"}));
  items = service.Resolve({"1", "3"}, "sea");
  ASSERT_THAT(items, IsOk());
  EXPECT_EQ(Titles(*items), (std::vector<std::string>{"a", "c"}));

  const std::string before =
      dir.Read("data/content/sea/harbour/2024-03-01-a.md");
  // In the first case "2" is good, so the message ends by saying that nothing was read. In the
  // second no argument is good and that ending is left out. The causes stand in the order of the
  // arguments.
  const struct {
    std::vector<std::string> refs;
    const char* want;
  } bad[] = {
      {{"2", "x", "9", "zzzzzzzzzz"},
       "invalid index: x; index out of range: 9 (max: 4); no article with id "
       "zzzzzzzzzz; nothing was read"},
      {{"0", "-2"}, "invalid index: 0; invalid index: -2"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.want);
    EXPECT_THAT(service.Resolve(c.refs), HasError(c.want));
  }
  // Number 4 exists in the full listing but not among the three of "sea", so the maximum named is
  // that of the category.
  EXPECT_THAT(service.Resolve({"4", "1"}, "sea"),
              HasError("index out of range: 4 (max: 3); nothing was read"));
  // Nothing was archived.
  auto after = service.ListArticles({});
  ASSERT_THAT(after, IsOk());
  EXPECT_EQ(after->total, 4);
  // The total alone would not show a changed file, so the text of the first article is compared
  // too.
  EXPECT_EQ(dir.Read("data/content/sea/harbour/2024-03-01-a.md"), before);
}

TEST_F(ServiceTest, CountsUnreadAndArchivedPerFeed) {
  Add("Harbour", "sea");
  Add("Quay", "port");
  Add("Wire", "news");
  Save("Harbour", "sea", "one", "2024-03-07T08:00:00Z");
  Save("Harbour", "sea", "two", "2024-03-08T08:00:00Z");
  Save("Wire", "news", "w", "2024-03-08T08:00:00Z");
  // The numbers are taken one after the other: once "one" is gone, the unread articles are "two"
  // and "w", so "2" means "w" and "two" stays unread.
  ASSERT_THAT(service.Archive({"1", "2"}), IsOk());  // "one", then "w"
  auto counts = service.CountArticles();
  ASSERT_THAT(counts, IsOk());
  std::vector<std::string> got;
  // The form is unread/archived. Quay never had an article and must still appear, with zeros, in
  // its place between the others.
  for (const FeedCount& count : *counts) {
    got.push_back(fmt::format("{}: {}/{}", count.feed.name, count.unread,
                              count.archived));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Harbour: 1/1", "Quay: 0/0",
                                           "Wire: 0/1"}));
}

TEST_F(ServiceTest, ReadFormatComesFromTheSettingsElseTheOutput) {
  // Each fallback differs from the format expected, so an error cannot pass for the right answer.
  EXPECT_EQ(service.DefaultReadFormat(true).value_or(html::Format::kHtml),
            html::Format::kText);
  EXPECT_EQ(service.DefaultReadFormat(false).value_or(html::Format::kText),
            html::Format::kHtml);
  // Reading does not write the settings file.
  EXPECT_FALSE(dir.Exists("conf/config.yaml"));
  // Once set, the format holds for a terminal and for other output alike.
  dir.Write("conf/config.yaml", "read:\n    format: markdown\n");
  for (const bool terminal : {true, false}) {
    EXPECT_EQ(service.DefaultReadFormat(terminal).value_or(html::Format::kHtml),
              html::Format::kMarkdown);
  }
  dir.Write("conf/config.yaml", "read:\n    format: pdf\n");
  EXPECT_THAT(service.DefaultReadFormat(true),
              HasError("config.yaml: read.format: unknown format \"pdf\" "
                       "(use html, text or markdown)"));
}

// Un-archiving by id brings the file back whole and unread, under its id and
// its number; a name taken in the feed folder meanwhile is never replaced.
TEST_F(ServiceTest, UnarchiveRestoresByIdWithoutReplacing) {
  Add("Harbour", "sea");
  Save("Harbour", "sea", "one", "2024-03-07T08:00:00Z");
  Save("Harbour", "sea", "two", "2024-03-08T08:00:00Z");
  const std::string unread = "data/content/sea/harbour/2024-03-07-one.md";
  const std::string original = dir.Read(unread);
  // Reading with archive moves the article and gives its id in the same call; its number is of no
  // use from then on.
  auto read = service.Read({.ref = "1", .archive = true});
  ASSERT_THAT(read, IsOk());
  const std::string id = read->item.id;

  // The repeated id finds the article already back, so it is not moved twice. "3" is refused
  // although `archive` would take it as a number: only ids are accepted here, since archived
  // articles have no number.
  auto outcomes = service.Unarchive({id, id, "3", "yesterday1"});
  ASSERT_THAT(outcomes, IsOk());
  ASSERT_EQ(outcomes->size(), 4u);
  EXPECT_EQ((*outcomes)[0].kind, RestoreOutcome::Kind::kRestored);
  // As the older of the two, the article takes its former place, so "two" becomes number 2 again.
  EXPECT_EQ((*outcomes)[0].item.number, 1);
  EXPECT_EQ((*outcomes)[0].item.path, dir.Join(unread));
  EXPECT_EQ((*outcomes)[1].kind, RestoreOutcome::Kind::kAlreadyUnread);
  EXPECT_EQ((*outcomes)[2].error.message(), "not an article id: 3");
  EXPECT_EQ((*outcomes)[3].error.message(), "no article with id yesterday1");
  EXPECT_EQ(dir.Read(unread), original);
  EXPECT_FALSE(
      dir.Exists("data/content/archive/sea/harbour/2024-03-07-one.md"));

  // Archived again, and another file takes its name in the feed folder.
  ASSERT_THAT(service.Archive({id}), IsOk());
  // Takes the name the archived article would return to. The move must then fail and leave both
  // files alone, or the text of one would be lost.
  dir.Write(unread, "not to be lost");
  outcomes = service.Unarchive({id});
  ASSERT_THAT(outcomes, IsOk());
  EXPECT_EQ((*outcomes)[0].kind, RestoreOutcome::Kind::kFailed);
  EXPECT_EQ((*outcomes)[0].error.message(), "name taken: " + dir.Join(unread));
  EXPECT_EQ(dir.Read(unread), "not to be lost");
  EXPECT_TRUE(dir.Exists("data/content/archive/sea/harbour/2024-03-07-one.md"));
}

// Status reads what is there and creates nothing; a PID file naming a
// process that is not our daemon (this test) is removed, and said so.
TEST_F(ServiceTest, StatusReadsWithoutCreating) {
  // Called on an empty data folder: a missing list is reported as a fact and not as an error, and
  // the PID path is given although no such file exists.
  auto report = service.Status();
  ASSERT_THAT(report, IsOk());
  EXPECT_FALSE(report->feeds_exist);
  EXPECT_FALSE(report->feeds);
  EXPECT_FALSE(report->daemon.running);
  EXPECT_FALSE(report->daemon.stale_removed);
  EXPECT_EQ(report->daemon.pid_file, dir.Join("data/gazette.pid"));
  EXPECT_FALSE(dir.Exists("data/feeds.yaml"));
  EXPECT_FALSE(dir.Exists("conf/config.yaml"));

  Add("Harbour", "sea");
  Save("Harbour", "sea", "one", "2024-03-09T08:00:00Z");
  // The process is alive but is not the daemon, so a check that only asked whether the number is
  // in use would wrongly report a running one.
  dir.Write("data/gazette.pid", std::to_string(base::CurrentPid()));
  report = service.Status();
  ASSERT_THAT(report, IsOk());
  EXPECT_TRUE(report->feeds_exist);
  ASSERT_TRUE(report->feeds);
  EXPECT_EQ(report->feeds->feeds.size(), 1u);
  EXPECT_EQ(report->unread, 1u);
  EXPECT_FALSE(report->daemon.running);
  // The removal is reported, so that a front end can mention it, and the file itself must be gone.
  EXPECT_TRUE(report->daemon.stale_removed);
  EXPECT_FALSE(dir.Exists("data/gazette.pid"));
}

// init writes the settings into a new list, or into an existing one with
// --force or whose settings were never written, keeping every feed; a list
// that cannot be loaded is never replaced.
TEST_F(ServiceTest, InitWritesSettingsAndKeepsFeeds) {
  // `enabled` is left out on purpose: Init sets it, which is why the expected copy below has it
  // true.
  const fsstore::SyncConfig settings{
      .interval = "1h", .jitter = 15, .on_startup = true, .concurrency = 3};
  fsstore::SyncConfig written = settings;
  written.enabled = true;
  const std::string path = dir.Join("data/feeds.yaml");

  auto outcome = service.Init(settings, false);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->kind, InitOutcome::Kind::kCreated);
  EXPECT_EQ(outcome->path, path);
  fsstore::FeedsConfig list = *Store().LoadFeeds();
  EXPECT_TRUE(list.feeds.empty());
  // The exact text fixes the key order, the indentation and the empty feed list of a new file.
  EXPECT_EQ(dir.Read("data/feeds.yaml"),
            "sync:\n    enabled: true\n    interval: 1h\n    jitter: 15\n"
            "    on_startup: true\n    concurrency: 3\nfeeds: []\n");

  // Written settings: left alone without --force, the flags unchecked.
  Add("Harbour", "sea");
  Add("Quay", "sea");
  const std::string before = dir.Read("data/feeds.yaml");
  // Both values would be refused if they were checked. The plain kExists shows that the decision
  // to leave the list alone comes first.
  outcome = service.Init({.interval = "bad", .concurrency = 99}, false);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->kind, InitOutcome::Kind::kExists);
  EXPECT_EQ(dir.Read("data/feeds.yaml"), before);

  // --force checks them, and writes nothing when they are bad.
  EXPECT_THAT(service.Init({.interval = "30m", .concurrency = 21}, true),
              HasError("--concurrency must be between 1 and 20"));
  EXPECT_EQ(dir.Read("data/feeds.yaml"), before);
  // Concurrency 1 is the lowest value allowed, as 21 above is the first one too high.
  outcome = service.Init({.interval = "2h", .concurrency = 1}, true);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->kind, InitOutcome::Kind::kSettingsWritten);
  EXPECT_EQ(outcome->feeds_kept, 2u);
  list = *Store().LoadFeeds();
  EXPECT_EQ(list.sync.interval, "2h");
  EXPECT_TRUE(list.sync.enabled);
  ASSERT_EQ(list.feeds.size(), 2u);

  // Settings never written (add before init): no --force needed.
  list.sync = fsstore::SyncConfig();
  // Writes empty settings beside the two feeds, the state `add` leaves when it has to create the
  // list.
  ASSERT_THAT(Store().SaveFeeds(list), IsOk());
  outcome = service.Init(settings, false);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->kind, InitOutcome::Kind::kSettingsWritten);
  EXPECT_EQ(outcome->feeds_kept, 2u);
  list = *Store().LoadFeeds();
  // Compares the settings field by field through tuples of references; a new field must be added
  // to both sides to be checked.
  EXPECT_EQ(std::tie(list.sync.enabled, list.sync.interval, list.sync.jitter,
                     list.sync.on_startup, list.sync.concurrency),
            std::tie(written.enabled, written.interval, written.jitter,
                     written.on_startup, written.concurrency));
  EXPECT_EQ(list.feeds.size(), 2u);

  // A broken list: reported as there, or with --force the parse error.
  const std::string broken = "sync: [\nfeeds:\n    - name: Harbour\n";
  // The bracket is never closed, so the list cannot be parsed, though it still names a feed that a
  // replacement would lose.
  dir.Write("data/feeds.yaml", broken);
  // Without force a list that cannot be loaded counts as one that exists, so the call succeeds and
  // changes nothing; only force needs its contents and brings the parse error up.
  outcome = service.Init(settings, false);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->kind, InitOutcome::Kind::kExists);
  auto forced = service.Init(settings, true);
  ASSERT_FALSE(forced);
  EXPECT_TRUE(forced.error().message().starts_with("parse feeds.yaml: "))
      << forced.error().message();
  EXPECT_EQ(dir.Read("data/feeds.yaml"), broken);
}

// A plain TEST, since the function works on the settings alone and needs no store.
TEST(EnableTimedSyncsCommandTest, KeepsTheOtherSettings) {
  struct Case {
    fsstore::SyncConfig settings;
    std::string want;
  };
  // Empty settings need no --force. In the second case both values are valid and kept, while the
  // jitter and the start-up sync differ from init's defaults and are spelled out. In the last two
  // the interval cannot be used and the concurrency lies outside 1 to 20, so 30m and 5 take their
  // place.
  const Case cases[] = {
      {{}, "gazette init --interval 30m --concurrency 5"},
      {{.interval = "2h30m", .jitter = 15, .concurrency = 3},
       "gazette init --force --interval 2h30m --concurrency 3 --jitter 15 "
       "--on-startup=false"},
      {{.interval = "ninety minutes", .on_startup = true, .concurrency = -3},
       "gazette init --force --interval 30m --concurrency 5"},
      {{.interval = "", .on_startup = true, .concurrency = 50},
       "gazette init --force --interval 30m --concurrency 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(EnableTimedSyncsCommand(c.settings), c.want);
  }
}

// An import subscribes http and https addresses only, each once, and gives
// a feed whose folder is taken another name instead of sharing the folder.
TEST_F(ServiceTest, ImportRenamesSharedFoldersAndSkipsOtherSchemes) {
  Add("Tech", "news", "https://a.test/tech");
  // Four entries for four rules: "tech" has a new address but the folder of "Tech", "Again"
  // repeats an address already subscribed, "Local" is not http or https, and "Fine" goes in as it
  // is.
  dir.Write("list.opml", R"(<?xml version="1.0"?>
<opml version="2.0"><body><outline text="news">
<outline text="tech" xmlUrl="https://b.test/tech"/>
<outline text="Again" xmlUrl="https://a.test/tech"/>
<outline text="Local" xmlUrl="file:///etc/passwd"/>
<outline text="Fine" xmlUrl="http://c.test/feed"/>
</outline></body></opml>)");
  auto report = service.Import(dir.Join("list.opml"));
  ASSERT_THAT(report, IsOk());
  // The line for "Local" comes last although its entry stands before "Fine": addresses of other
  // schemes are reported after the feeds that were tried.
  EXPECT_THAT(
      report->lines,
      ElementsAre(
          "Added feed: tech (as \"tech (2)\": the folder of \"tech\" is taken)",
          "Skipped \"Again\": already subscribed", "Added feed: Fine",
          "Skipped \"Local\": url must be an absolute http or https URL, not "
          "\"file:///etc/passwd\""));
  EXPECT_EQ(report->added, 2u);
  const fsstore::FeedsConfig list = *Store().LoadFeeds();
  std::vector<std::string> names;
  for (const fsstore::Feed& feed : list.feeds) {
    names.push_back(feed.name);
  }
  // New feeds go after the existing one, in the order of the document, and the renamed feed is
  // saved under its new name.
  EXPECT_THAT(names, ElementsAre("Tech", "tech (2)", "Fine"));
}

}  // namespace
}  // namespace gazette
