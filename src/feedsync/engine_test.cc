/*
 * Runs the sync engine against a scripted server and a fake clock, with a real store and state
 * file in a temporary directory. A test sets the answers, runs the engine, then compares the
 * reported results, the requests the server saw, the files written and the saved state. Store,
 * state and server keep their contents between runs within a test, so advancing the clock and
 * changing an answer plays out a later sync. A few tests bring their own transport to control
 * timing or to act in the middle of a run, and some call the retry parsing, the state functions or
 * StoreFeed directly.
 */
#include "feedsync/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/time.h"
#include "feedsync/feedsync.h"
#include "feedsync/state.h"
#include "fsstore/store.h"
#include "rss/feed.h"
#include "support/support.h"

namespace feedsync {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::FakeClock;
using testsupport::ScopedTZ;
using testsupport::TempDir;

using namespace std::chrono_literals;

// Both entries carry dates, so their file names start with 2024-03-05 and 2024-03-06 whatever the
// fake clock says.
const char kDated[] = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Harbour</title>
<item><title>Low tide</title><link>http://h.test/1</link>
<pubDate>Tue, 05 Mar 2024 09:30:00 +0000</pubDate></item>
<item><title>High tide</title><link>http://h.test/2</link>
<pubDate>Wed, 06 Mar 2024 18:00:00 +0000</pubDate></item>
</channel></rss>)";

// One undated entry with a link, one with only a title.
const char kUndated[] = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Buoys</title>
<item><title>Buoy moved</title><link>http://b.test/1</link></item>
<item><title>Bell buoy silent</title></item>
</channel></rss>)";

// A scripted server: answers per URL, and every request it saw.
class FakeTransport {
 public:
  struct Seen {
    std::string url;
    http::Headers headers;
  };

  // Replaces the earlier answer for the URL. An answer stays until then, so repeated runs get the
  // same one.
  void Answer(const std::string& url, http::Response response) {
    std::lock_guard lock(mu_);
    answers_[url] = std::move(response);
  }
  std::vector<Seen> Requests() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // Forgets the requests seen but keeps the answers, so a test can count the requests of its next
  // run alone.
  void Clear() {
    std::lock_guard lock(mu_);
    seen_.clear();
  }
  // The returned function holds a pointer to this object, which must outlive every engine built on
  // it.
  Transport transport() {
    return
        [this](const std::string& url,
               const http::Headers& headers) -> base::Result<http::Response> {
          std::lock_guard lock(mu_);
          // Recorded before the lookup, so a request that is refused counts as well.
          seen_.push_back({url, headers});
          auto it = answers_.find(url);
          // A URL without an answer fails as a connection would, not with an HTTP status.
          if (it == answers_.end()) return base::Fail("connection refused");
          return it->second;
        };
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, http::Response> answers_;
  std::vector<Seen> seen_;
};

http::Response ok(std::string body, http::Headers headers = {}) {
  http::Response r;
  r.status = 200;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

http::Response status(int code, http::Headers headers = {}) {
  http::Response r;
  r.status = code;
  r.headers = std::move(headers);
  return r;
}

// The category is fixed to "sea", the one that Files() looks in.
fsstore::Feed sub(std::string name, std::string url) {
  fsstore::Feed f;
  f.name = std::move(name);
  f.url = std::move(url);
  f.category = "sea";
  return f;
}

// Every result, in the order reported.
class Recorder final : public Reporter {
 public:
  void Begin(const fsstore::Feed& feed) override {
    events.push_back("begin " + feed.name);
  }
  void Report(const FeedResult& result) override {
    events.push_back("report " + result.feed->name);
    // The copy still points to the feed in the list given to Run, so that list must live as long
    // as `feed` is read.
    results.push_back(result);
  }
  std::vector<std::string> events;
  std::vector<FeedResult> results;
};

// Gives "Harbour 2" for a full answer, "Harbour 304 2" for an unchanged feed and "Harbour error:
// ..." for a failure. A failed result must have its error set, since it is read without a check.
std::string line(const FeedResult& r) {
  if (!r.success) return r.feed->name + " error: " + r.error->message();
  return r.feed->name + (r.not_modified ? " 304 " : " ") +
         std::to_string(r.articles);
}

base::Time T(std::string_view text) {
  auto t = base::ParseRFC3339(text);
  // Bad text in a test fails that test and goes on with a zero time, where value() would throw.
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(base::Time());
}

// Members are built in the order they are declared and destroyed in reverse. The engine keeps
// references to the store and the clock, and its transport points to the server, so it has to come
// last. The fixed time zone keeps the times in messages the same on any machine.
struct EngineFixture : ::testing::Test {
  ScopedTZ tz{"UTC0"};
  TempDir dir;
  fsstore::Store store{dir.Join("content"), dir.path()};
  FakeClock clock{T("2026-03-10T12:00:00Z")};
  FakeTransport server;
  std::string state_path = StatePath(dir.path());
  Engine engine{store, server.transport(), clock, state_path};

  // The default options mean one worker on the calling thread, so requests and results follow the
  // order of the list. The status check also covers the saving of the state file.
  std::vector<std::string> Run(const std::vector<fsstore::Feed>& feeds,
                               RunOptions options = {}) {
    Recorder r;
    EXPECT_TRUE(engine.Run(feeds, options, r).has_value());
    std::vector<std::string> lines;
    for (const FeedResult& result : r.results) lines.push_back(line(result));
    return lines;
  }
  std::vector<std::string> Files(const std::string& name) const {
    std::vector<std::string> names;
    // A folder that cannot be listed gives an empty list, not a test failure.
    if (auto entries = base::ListDir(store.GetFeedDir("sea", name))) {
      for (const base::DirEntry& e : *entries) names.push_back(e.name);
    }
    return names;
  }
  // The conditional headers of the last request.
  http::Headers Conditions() const {
    // Only the last request is examined, so this suits runs whose last request is the feed itself.
    http::Headers out;
    auto seen = server.Requests();
    if (seen.empty()) return out;
    for (const auto& [name, value] : seen.back().headers) {
      if (name.starts_with("If-")) out.emplace_back(name, value);
    }
    return out;
  }
};

TEST_F(EngineFixture, SendsStoredValidatorsAndTakes304AsUnchanged) {
  const std::vector<fsstore::Feed> feeds = {sub("Harbour", "http://h.test/f")};
  server.Answer(
      "http://h.test/f",
      ok(kDated, {{"ETag", "\"v1\""},
                  {"Last-Modified", "Tue, 10 Mar 2026 08:00:00 GMT"}}));
  EXPECT_THAT(Run(feeds), ElementsAre("Harbour 2"));
  // Without a state entry there is no last full answer, and so nothing to make the request
  // conditional.
  EXPECT_THAT(Conditions(), IsEmpty());
  EXPECT_EQ(
      server.Requests().front().headers.front(),
      (std::pair<std::string, std::string>("User-Agent", "Tidewell/1.0")));

  server.Answer("http://h.test/f", status(304));
  clock.Advance(30min);
  // A 304 has no body; the 2 is the count kept in the state from the first run.
  EXPECT_THAT(Run(feeds), ElementsAre("Harbour 304 2"));
  // The matcher is ordered: the engine adds the ETag condition before the date.
  EXPECT_THAT(
      Conditions(),
      ElementsAre(
          std::pair<std::string, std::string>("If-None-Match", "\"v1\""),
          std::pair<std::string, std::string>(
              "If-Modified-Since", "Tue, 10 Mar 2026 08:00:00 GMT")));
  EXPECT_THAT(Files("Harbour"),
              ElementsAre("2024-03-05-low-tide.md", "2024-03-06-high-tide.md"));

  // A day after the last full answer the request goes out unconditionally,
  // and a 304 to it is an error like any other status.
  clock.Advance(24h);
  // The last full answer is now 24.5 hours old, since the 304 in between did not renew its time.
  // That is past kFullFetchAge, so no validators are sent, and the 304 falls outside 200 to 299.
  EXPECT_THAT(Run(feeds),
              ElementsAre("Harbour error: http error: 304 Not Modified"));
  EXPECT_THAT(Conditions(), IsEmpty());

  // A server that ignores the validators: its full answer is stored as
  // usual and its new validators replace the old.
  server.Answer("http://h.test/f", ok(kDated, {{"ETag", "\"v2\""}}));
  EXPECT_THAT(Run(feeds), ElementsAre("Harbour 2"));
  EXPECT_EQ(LoadState(state_path).at(StateKey(feeds[0])).etag, "\"v2\"");
  clock.Advance(1h);
  EXPECT_THAT(Run(feeds), ElementsAre("Harbour 2"));
  // The latest answer had no Last-Modified, which cleared the stored one, so only the ETag goes
  // out.
  EXPECT_THAT(Conditions(), ElementsAre(std::pair<std::string, std::string>(
                                "If-None-Match", "\"v2\"")));
}

TEST_F(EngineFixture, RetryAfterMakesTheSubscriptionWait) {
  const std::vector<fsstore::Feed> feeds = {sub("Seconds", "http://a.test/f"),
                                            sub("Date", "http://b.test/f"),
                                            sub("None", "http://c.test/f")};
  // The wait counts from the time of the request: 12:00:00 plus 120 seconds is 12:02:00.
  server.Answer("http://a.test/f", status(429, {{"Retry-After", "120"}}));
  // The lower-case header name checks that the lookup ignores case.
  server.Answer(
      "http://b.test/f",
      status(503, {{"retry-after", "Tue, 10 Mar 2026 15:00:00 GMT"}}));
  server.Answer("http://c.test/f", status(429));
  // The run that receives the Retry-After reports the HTTP status; the wait shows only from the
  // next run on.
  EXPECT_THAT(Run(feeds),
              ElementsAre("Seconds error: http error: 429 Too Many Requests",
                          "Date error: http error: 503 Service Unavailable",
                          "None error: http error: 429 Too Many Requests"));

  server.Clear();
  clock.Advance(60s);
  // At 12:01:00 both waits still hold and are answered from the state alone. The third server
  // named no time, so it is asked again.
  EXPECT_THAT(
      Run(feeds),
      ElementsAre(
          "Seconds error: server asked to wait until 2026-03-10 12:02:00",
          "Date error: server asked to wait until 2026-03-10 15:00:00",
          "None error: http error: 429 Too Many Requests"));
  ASSERT_EQ(server.Requests().size(), 1u);  // only the one without a wait

  server.Answer("http://a.test/f", ok(kDated));
  // Now 12:02:01, one second past the first wait.
  clock.Advance(61s);
  EXPECT_EQ(Run(feeds)[0], "Seconds 2");
  // The wait is cleared once it has passed; otherwise it would stay in the saved entry.
  EXPECT_TRUE(
      LoadState(state_path).at(StateKey(feeds[0])).retry_after.IsZero());
}

// Summaries whose entries link to pages on two hosts.
const char kSummaries[] = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Wire</title>
<item><title>One</title><link>http://p.test/1</link>
<description>Summary one</description>
<pubDate>Tue, 05 Mar 2024 09:30:00 +0000</pubDate></item>
<item><title>Two</title><link>http://p.test/2</link>
<description>Summary two</description>
<pubDate>Tue, 05 Mar 2024 10:30:00 +0000</pubDate></item>
<item><title>Three</title><link>http://q.test/3</link>
<description>Summary three</description>
<pubDate>Tue, 05 Mar 2024 11:30:00 +0000</pubDate></item>
<item><title>Four</title><link>http://q.test/4</link>
<description>Summary four</description>
<pubDate>Tue, 05 Mar 2024 12:30:00 +0000</pubDate></item>
</channel></rss>)";

// The navigation link is there to be left out: the test looks for the paragraph text and for the
// absence of "Home".
const char kArticlePage[] =
    "<html><head><title>One</title></head><body><nav><a href=\"/\">Home</a>"
    "</nav><div class=\"article-body\"><p>The quay reopened on Monday after "
    "a month of repairs, and the cafe by the lifeboat station was the first "
    "to open its doors, with tea, cake and a view of the boats.</p><p>Boats "
    "may moor again at the western berths, the harbour master said, "
    "although the steps stay closed until June.</p></div></body></html>";

TEST_F(EngineFixture, FullTextStoresTheArticlesOfNewEntriesPages) {
  fsstore::Feed wire = sub("Wire", "http://w.test/f");
  wire.full_text = true;
  // The same feed without full_text is the control: it must keep its summaries and request no
  // pages.
  const std::vector<fsstore::Feed> feeds = {wire,
                                            sub("Plain", "http://w.test/f")};
  server.Answer("http://w.test/f", ok(kSummaries));
  server.Answer("http://p.test/1", ok(kArticlePage));
  // A page that loads but holds no article text; its entry must fall back to the summary.
  server.Answer("http://p.test/2",
                ok("<html><body><div id=\"root\"></div></body></html>"));
  // Starts a wait for the whole host, so the good page at q.test/4 must not be requested in this
  // run.
  server.Answer("http://q.test/3", status(429, {{"Retry-After", "60"}}));
  server.Answer("http://q.test/4", ok(kArticlePage));
  Recorder r;
  ASSERT_TRUE(engine.Run(feeds, {}, r).has_value());
  ASSERT_EQ(r.results.size(), 2u);
  // Four new entries have links, but only the first page yields an article: the second is empty,
  // the third answers 429 and the fourth is held back by the wait.
  EXPECT_EQ(FullTextNote(r.results[0]), " (full text: 1 of 4)");
  EXPECT_EQ(FullTextNote(r.results[1]), "");
  // The host that asked to wait got no second request; the other
  // subscription fetched no page.
  std::vector<std::string> urls;
  for (const auto& seen : server.Requests()) urls.push_back(seen.url);
  // The exact order can be checked because one worker finishes the first subscription, pages
  // included, before it starts the second.
  EXPECT_THAT(
      urls, ElementsAre("http://w.test/f", "http://p.test/1", "http://p.test/2",
                        "http://q.test/3", "http://w.test/f"));

  const auto body = [&](const std::string& feed, const std::string& name) {
    auto read = store.ReadArticle(
        base::JoinPath({store.GetFeedDir("sea", feed), name}));
    EXPECT_TRUE(read.has_value()) << name;
    return read ? read->content : std::string();
  };
  const std::string one = body("Wire", "2024-03-05-one.md");
  EXPECT_THAT(one, ::testing::HasSubstr("<p>The quay reopened on Monday"));
  EXPECT_THAT(one, ::testing::Not(::testing::HasSubstr("Home")));
  // An entry is stored even when its page gives nothing, with the feed's own summary as its
  // content.
  EXPECT_EQ(body("Wire", "2024-03-05-two.md"), "Summary two");
  EXPECT_EQ(body("Wire", "2024-03-05-four.md"), "Summary four");
  EXPECT_EQ(body("Plain", "2024-03-05-one.md"), "Summary one");

  // Nothing new: no page is fetched.
  server.Clear();
  clock.Advance(2min);
  Recorder again;
  // The list is a temporary that ends with this statement, so the recorded `feed` pointers must
  // not be read afterwards. FullTextNote does not use them.
  ASSERT_TRUE(engine.Run({wire}, {}, again).has_value());
  EXPECT_EQ(FullTextNote(again.results.at(0)), " (full text: 0 of 0)");
  // The one request is the feed itself, fetched whole because its answer carried no validators.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(EngineFixture, FullTextFetchesAtMostMaxPagesPerPass) {
  fsstore::Feed wire = sub("Wire", "http://w.test/f");
  wire.full_text = true;
  server.Answer("http://p.test/1", ok(kArticlePage));
  server.Answer("http://p.test/2", ok(kArticlePage));
  auto parsed = rss::ParseFeed(kSummaries);
  ASSERT_TRUE(parsed.has_value());
  FeedState state;
  // StoreFeed is called directly because the engine leaves max_pages at its default.
  const FullText full_text{.get = server.transport(), .max_pages = 1};
  const Stored stored =
      StoreFeed(store, wire, std::move(*parsed), clock, &state, &full_text);
  EXPECT_EQ(stored.written, 4);
  // `pages` counts the entries that qualify, not the requests made: four links, one page fetched,
  // one article extracted.
  EXPECT_EQ(stored.pages, 4);
  EXPECT_EQ(stored.extracted, 1);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(RetryAfterTimeTest, ReadsSecondsAndDatesWithinADay) {
  const base::Time now = T("2026-03-10T12:00:00Z");
  // A value with any letter is read as a date, so "1e3" and "soon" fail there, while "-5" fails as
  // a number that is not positive. 999999 seconds is over eleven days and is cut to one; a number
  // too large for 64 bits is treated the same way.
  struct Case {
    const char* value;
    const char* want;  // nullptr: no wait
  } cases[] = {
      {"120", "2026-03-10T12:02:00Z"},
      {" 5 ", "2026-03-10T12:00:05Z"},
      {"0", nullptr},
      {"-5", nullptr},
      {"1e3", nullptr},
      {"soon", nullptr},
      {"", nullptr},
      {"999999", "2026-03-11T12:00:00Z"},  // capped at a day
      {"99999999999999999999999", "2026-03-11T12:00:00Z"},
      {"Tue, 10 Mar 2026 13:30:00 GMT", "2026-03-10T13:30:00Z"},
      {"Mon, 09 Mar 2026 13:30:00 GMT", nullptr},  // in the past
      {"Fri, 20 Mar 2026 13:30:00 GMT", "2026-03-11T12:00:00Z"},
  };
  for (const Case& c : cases) {
    std::optional<base::Time> got = RetryAfterTime(c.value, now);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.value;
    } else {
      ASSERT_TRUE(got.has_value()) << c.value;
      // The result carries the offset of `now`, so it is brought to UTC before the texts are
      // compared.
      EXPECT_EQ(base::FormatRFC3339(got->UTC()), c.want) << c.value;
    }
  }
}

TEST_F(EngineFixture, AtMostTwoRequestsToOneHostAtATime) {
  std::mutex mu;
  std::map<std::string, int> busy;
  std::map<std::string, int> most;
  std::atomic<int> total_busy = 0;
  std::atomic<int> total_most = 0;
  Transport slow = [&](const std::string& url,
                       const http::Headers&) -> base::Result<http::Response> {
    const std::string host = url.substr(0, url.find('/', 7));
    {
      std::lock_guard lock(mu);
      // The count and its peak change under one lock, so no overlap between two requests can be
      // missed.
      most[host] = std::max(most[host], ++busy[host]);
    }
    const int now = ++total_busy;
    int seen = total_most.load();
    // Raises the maximum without a lock. A failed exchange reloads `seen`, and the loop ends once
    // another thread has recorded a value at least as high.
    while (now > seen && !total_most.compare_exchange_weak(seen, now)) {
    }
    // Holds the request open long enough for other workers to overlap with it.
    std::this_thread::sleep_for(5ms);
    --total_busy;
    std::lock_guard lock(mu);
    --busy[host];
    return ok(kDated);
  };
  // Without a state path the engine neither loads nor saves a state file.
  const Engine capped(store, slow, clock);
  std::vector<fsstore::Feed> feeds;
  for (int i = 0; i < 16; ++i) {
    // Eight feeds go to each host. The engine lower-cases its host keys, while this test counts by
    // the URL as written, so "TWO" stays in capitals here.
    const std::string host = i % 2 ? "http://one.test" : "http://TWO.test";
    feeds.push_back(
        sub("f" + std::to_string(i), host + "/" + std::to_string(i)));
  }
  Recorder r;
  ASSERT_TRUE(capped.Run(feeds, {.workers = 8}, r).has_value());
  ASSERT_EQ(r.results.size(), 16u);
  // Only upper bounds are checked, since how far the requests really overlap depends on the
  // scheduler.
  EXPECT_LE(most["http://one.test"], kPerHostRequests);
  EXPECT_LE(most["http://TWO.test"], kPerHostRequests);
  // Two hosts at two requests each allow four at once, although eight workers run.
  EXPECT_LE(total_most.load(), 2 * kPerHostRequests);
}

TEST_F(EngineFixture, InOrderRunsReportInListOrderWhateverFinishesFirst) {
  // Later feeds answer first.
  Transport reversed =
      [](const std::string& url,
         const http::Headers&) -> base::Result<http::Response> {
    const int n = url.back() - '0';
    // The delay shrinks with the feed's number: 10 ms for f1 down to 2 ms for f5, so with several
    // workers later feeds tend to finish before earlier ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (6 - n)));
    // A failure in the middle must keep its place in the order like any other result.
    if (n == 3) return status(404);
    return ok(kDated);
  };
  const Engine engine2(store, reversed, clock);
  std::vector<fsstore::Feed> feeds;
  for (int i = 1; i <= 5; ++i) {
    feeds.push_back(
        sub("f" + std::to_string(i),
            "http://h" + std::to_string(i) + ".test/" + std::to_string(i)));
  }
  // One worker takes the path without threads or queues, three share the five feeds, and eight are
  // cut down to five threads.
  for (int workers : {1, 3, 8}) {
    Recorder r;
    ASSERT_TRUE(engine2.Run(feeds, {.workers = workers, .in_order = true}, r)
                    .has_value());
    EXPECT_THAT(r.events,
                ElementsAre("begin f1", "report f1", "begin f2", "report f2",
                            "begin f3", "report f3", "begin f4", "report f4",
                            "begin f5", "report f5"))
        << workers << " workers";
    ASSERT_EQ(r.results.size(), 5u);
    EXPECT_EQ(line(r.results[2]), "f3 error: http error: 404 Not Found");
    // Still 2 in the later rounds, when the files exist already: `articles` counts the entries in
    // the feed, not those written.
    EXPECT_EQ(line(r.results[4]), "f5 2");
  }
}

TEST_F(EngineFixture, UndatedEntriesAreStoredOnce) {
  const std::vector<fsstore::Feed> feeds = {sub("Buoys", "http://b.test/f")};
  server.Answer("http://b.test/f", ok(kUndated));
  EXPECT_THAT(Run(feeds), ElementsAre("Buoys 2"));
  const std::vector<std::string> first = Files("Buoys");
  // Entries without a date are filed under the day of the fake clock. A second copy stored on a
  // later day would therefore get a new name and show up in the comparisons below.
  EXPECT_THAT(first, ElementsAre("2026-03-10-bell-buoy-silent.md",
                                 "2026-03-10-buoy-moved.md"));

  // Days later the feed still offers both: counted, not stored again.
  clock.Advance(72h);
  EXPECT_THAT(Run(feeds), ElementsAre("Buoys 2"));
  EXPECT_EQ(Files("Buoys"), first);

  // An entry the feed dropped leaves the state; offered again later, its
  // file still says it is stored.
  server.Answer("http://b.test/f", ok(R"(<rss version="2.0"><channel>
<item><title>Buoy moved</title><link>http://b.test/1</link></item>
</channel></rss>)"));
  EXPECT_THAT(Run(feeds), ElementsAre("Buoys 1"));
  // The entry that has only a title is gone from the feed, so the state must no longer list it.
  EXPECT_THAT(LoadState(state_path).at(StateKey(feeds[0])).undated_titles,
              IsEmpty());
  server.Answer("http://b.test/f", ok(kUndated));
  clock.Advance(24h);
  EXPECT_THAT(Run(feeds), ElementsAre("Buoys 2"));
  // The state had forgotten the dropped entry, so only its existing file can prevent a second
  // copy.
  EXPECT_EQ(Files("Buoys"), first);

  // Nor does a lost state store them again.
  ASSERT_THAT(base::RemoveFile(state_path), IsOk());
  clock.Advance(24h);
  EXPECT_THAT(Run(feeds), ElementsAre("Buoys 2"));
  EXPECT_EQ(Files("Buoys"), first);
}

TEST_F(EngineFixture, ABrokenStateFileIsRebuilt) {
  const std::vector<fsstore::Feed> feeds = {sub("Harbour", "http://h.test/f")};
  server.Answer("http://h.test/f", ok(kDated, {{"ETag", "\"v1\""}}));
  // The cases are an empty file, bytes that are not JSON, an unsupported version, fields of the
  // wrong type beside an entry for an unlisted feed, and a list at the top level.
  for (const char* broken :
       {"", "\x01\xff garbage", "{\"version\": 99, \"feeds\": {}}",
        "{\"version\": 1, \"feeds\": {\"http://h.test/f\": {\"etag\": 5, "
        "\"count\": \"x\"}, \"http://gone.test/\": {\"etag\": "
        "\"\\\"old\\\"\"}}}",
        "[1, 2]"}) {
    dir.Write("sync-state.json", broken);
    server.Clear();
    // Whatever the file holds, the run must succeed, and its save must leave a readable file
    // behind.
    EXPECT_THAT(Run(feeds), ElementsAre("Harbour 2")) << broken;
    // No validator may be taken from the damaged file: one the server accepted would bring a 304
    // in place of the articles.
    EXPECT_THAT(Conditions(), IsEmpty()) << broken;
    EXPECT_EQ(LoadState(state_path).at(StateKey(feeds[0])).etag, "\"v1\"")
        << broken;
  }
}

TEST(StateTest, RoundTripsAndMergesUnderTheLock) {
  TempDir dir;
  const std::string path = StatePath(dir.path());
  FeedState a;
  a.etag = "\"x\"";
  a.last_modified = "Tue, 10 Mar 2026 08:00:00 GMT";
  a.full_fetch = T("2026-03-10T12:00:00Z");
  a.last_status = 200;
  a.failures = 2;
  a.retry_after = T("2026-03-10T13:00:00Z");
  a.count = 7;
  a.undated_links = {"http://x/1"};
  // Bytes beyond ASCII check that titles survive the encoding of the file.
  a.undated_titles = {"T\xc3\xa9"};
  ASSERT_TRUE(UpdateState(path, {{"http://a/", a}}).has_value());
  FeedState b;
  b.count = 1;
  // Only the second entry is passed. The first must still be there afterwards, so an update merges
  // into the file and does not replace it.
  ASSERT_TRUE(UpdateState(path, {{"http://b/", b}}).has_value());
  State loaded = LoadState(path);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded.at("http://a/"), a);
  EXPECT_EQ(loaded.at("http://b/"), b);
  // A save that keeps only the listed keys drops the others.
  ASSERT_TRUE(
      UpdateState(path, {}, {.all = false, .keys = {"http://b/"}}).has_value());
  // An empty change set can still remove entries, because the key list alone decides what stays.
  EXPECT_EQ(LoadState(path).count("http://a/"), 0u);
  EXPECT_EQ(LoadState(path).at("http://b/"), b);
}

// The state belongs to a subscription's URL and folder: moved to another
// category, it is fetched unconditionally into its new folder (a 304 would
// report articles the folder never got), and the entry of its old place is
// dropped with the save. "new" counts only what a run wrote.
TEST_F(EngineFixture, AMovedSubscriptionStartsAfresh) {
  fsstore::Feed harbour = sub("Harbour", "http://h.test/f");
  fsstore::FeedsConfig list;
  list.feeds = {harbour};
  // When it saves the state, the engine reads the list on disk to decide which entries to keep, so
  // the list must be stored as well as passed to Run.
  ASSERT_TRUE(store.SaveFeeds(list).has_value());
  server.Answer("http://h.test/f", ok(kDated, {{"ETag", "\"v1\""}}));
  Recorder first;
  ASSERT_TRUE(engine.Run(list.feeds, {}, first).has_value());
  ASSERT_EQ(first.results.size(), 1u);
  EXPECT_EQ(first.results[0].articles, 2);
  EXPECT_EQ(first.results[0].written, 2);

  // The same feed again, same folder: two entries, none new.
  clock.Advance(1h);
  server.Answer("http://h.test/f", ok(kDated, {{"ETag", "\"v1\""}}));
  Recorder again;
  ASSERT_TRUE(engine.Run(list.feeds, {}, again).has_value());
  EXPECT_EQ(again.results[0].articles, 2);
  // `articles` still counts both entries, but their files exist, so nothing is written.
  EXPECT_EQ(again.results[0].written, 0);

  // A 304 to a conditional request: entries as last counted, none new.
  server.Answer("http://h.test/f", status(304));
  Recorder unchanged;
  ASSERT_TRUE(engine.Run(list.feeds, {}, unchanged).has_value());
  EXPECT_TRUE(unchanged.results[0].not_modified);
  EXPECT_EQ(unchanged.results[0].articles, 2);
  EXPECT_EQ(unchanged.results[0].written, 0);

  fsstore::Feed moved = harbour;
  moved.category = "coast";
  list.feeds = {moved};
  ASSERT_TRUE(store.SaveFeeds(list).has_value());
  server.Clear();
  server.Answer("http://h.test/f", ok(kDated, {{"ETag", "\"v1\""}}));
  Recorder after;
  ASSERT_TRUE(engine.Run(list.feeds, {}, after).has_value());
  // The state key includes the folder, so the moved feed finds no entry and sends no validators,
  // although its URL is the same.
  EXPECT_THAT(Conditions(), IsEmpty());
  EXPECT_EQ(after.results[0].written, 2);
  auto files = base::ListDir(store.GetFeedDir("coast", "Harbour"));
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(files->size(), 2u);
  const State state = LoadState(state_path);
  // One entry, not two: the old key is no longer among those of the saved list.
  EXPECT_EQ(state.size(), 1u);
  EXPECT_EQ(state.count(StateKey(moved)), 1u);
}

// A state file written when entries were keyed by URL alone still serves
// its subscription once; the save replaces the entry by the keyed one.
TEST_F(EngineFixture, AnEntryKeyedByURLAloneIsReadOnce) {
  const std::vector<fsstore::Feed> feeds = {sub("Harbour", "http://h.test/f")};
  fsstore::FeedsConfig list;
  list.feeds = feeds;
  ASSERT_TRUE(store.SaveFeeds(list).has_value());
  // The full fetch lies an hour before the fake clock's noon, recent enough for the old entry's
  // ETag to be sent.
  dir.Write("sync-state.json",
            R"({"version": 1, "feeds": {"http://h.test/f": {"etag": "\"v0\"",
                "full_fetch": "2026-03-10T11:00:00Z", "count": 2}}})");
  server.Answer("http://h.test/f", status(304));
  EXPECT_THAT(Run(feeds), ElementsAre("Harbour 304 2"));
  EXPECT_THAT(Conditions(), ElementsAre(std::pair<std::string, std::string>(
                                "If-None-Match", "\"v0\"")));
  const State state = LoadState(state_path);
  // The entry was saved again under its new key, and the bare URL is not a key of the saved list,
  // so it is dropped.
  EXPECT_EQ(state.count("http://h.test/f"), 0u);
  EXPECT_EQ(state.at(StateKey(feeds[0])).etag, "\"v0\"");
}

// The new articles of a run are named together once every subscription is
// done: none is visible while the run goes on, and one whose folder went
// away meanwhile is reported again as failed, its validators dropped so the
// next run fetches it whole and stores it.
TEST_F(EngineFixture, ArticlesAreNamedAtTheEndOfTheRun) {
  const std::vector<fsstore::Feed> feeds = {sub("Harbour", "http://h.test/f"),
                                            sub("Pier", "http://p.test/f")};
  server.Answer("http://h.test/f", ok(kDated, {{"ETag", "\"v1\""}}));
  server.Answer("http://p.test/f", ok(kUndated));
  std::vector<std::string> seen_during;
  // Captured by reference, so the second run can use the same engine with the removal turned off.
  bool remove = true;
  const Transport inner = server.transport();
  const Engine removing(
      store,
      [&](const std::string& url,
          const http::Headers& headers) -> base::Result<http::Response> {
        // With one worker Harbour has been fetched and its articles written before Pier is
        // requested, which makes this request the moment to look into Harbour's folder.
        if (url == "http://p.test/f") {
          for (const std::string& name : Files("Harbour")) {
            // Files under temporary names may be there already; only a final ".md" name would mean
            // an article became visible too early.
            if (name.ends_with(".md")) seen_during.push_back(name);
          }
          if (remove) {
            std::error_code ec;
            // Takes the waiting files away with the folder, so naming Harbour's articles at the
            // end of the run must fail.
            std::filesystem::remove_all(store.GetFeedDir("sea", "Harbour"), ec);
          }
        }
        return inner(url, headers);
      },
      clock, state_path);
  Recorder r;
  ASSERT_TRUE(removing.Run(feeds, {.workers = 1, .in_order = true}, r));
  EXPECT_THAT(seen_during, IsEmpty());
  std::vector<std::string> lines;
  for (const FeedResult& result : r.results) lines.push_back(line(result));
  const std::string gone = store.GetFeedDir("sea", "Harbour");
  // Harbour appears twice: first as the success its fetch gave, then as a failure once naming has
  // failed, because Unstored reports again by default. Pier is unaffected.
  EXPECT_THAT(lines, ElementsAre("Harbour 2", "Pier 2",
                                 "Harbour error: could not store 2 of 2 "
                                 "entries: write article: open " +
                                     gone + ": no such file or directory"));
  EXPECT_TRUE(r.results.back().store_failed);
  // The server did send "v1". Had it been kept, the next request could bring a 304 and the lost
  // articles would not be fetched again.
  EXPECT_EQ(LoadState(state_path).at(StateKey(feeds[0])).etag, "");
  EXPECT_THAT(Files("Pier"), ElementsAre("2026-03-10-bell-buoy-silent.md",
                                         "2026-03-10-buoy-moved.md"));

  remove = false;
  clock.Advance(30min);
  // The recorder still holds the results of the first run, so this run is judged by its files
  // alone.
  ASSERT_TRUE(removing.Run(feeds, {.workers = 1, .in_order = true}, r));
  EXPECT_THAT(Files("Harbour"),
              ElementsAre("2024-03-05-low-tide.md", "2024-03-06-high-tide.md"));
}

}  // namespace
}  // namespace feedsync
