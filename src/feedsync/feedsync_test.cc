#include "feedsync/feedsync.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/time.h"
#include "feedsync/queue.h"
#include "fsstore/store.h"
#include "http/client.h"
#include "output/output.h"
#include "support/support.h"

namespace feedsync {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAreArray;
using testsupport::LocalServer;
using testsupport::Response;
using testsupport::TempDir;

const char kRSS[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Harbour Notes</title>
<item><title>Low tide</title><link>http://h.test/1</link>
<description>Mud flats.</description>
<pubDate>Tue, 05 Mar 2024 09:30:00 +0000</pubDate></item>
<item><title>High tide</title><link>http://h.test/2</link>
<description>Boats out.</description>
<pubDate>Wed, 06 Mar 2024 18:00:00 -0500</pubDate></item>
</channel></rss>)";

const char kAtom[] = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>Lighthouse Log</title>
<entry><title>Lamp serviced</title><link href="http://l.test/1"/>
<updated>2024-04-01T20:15:00+02:00</updated>
<content type="html">&lt;p&gt;New bulb.&lt;/p&gt;</content></entry>
</feed>)";

const char kJSON[] = R"({"version": "https://jsonfeed.org/version/1.1",
 "title": "Ferry Times",
 "items": [
  {"id": "1", "title": "Winter timetable", "url": "http://f.test/1",
   "content_text": "Fewer crossings.", "date_published": "2024-01-10T07:00:00Z"},
  {"id": "2", "title": "Spring timetable", "url": "http://f.test/2",
   "content_html": "<b>More</b> crossings.", "date_published": "2024-03-20T07:00:00Z"}
 ]})";

using testsupport::RefusedPort;

// The lines a Printer wrote, read back from two temporary files.
class Capture {
 public:
  Capture() : out_(std::tmpfile()), err_(std::tmpfile()) {}
  ~Capture() {
    std::fclose(out_);
    std::fclose(err_);
  }
  output::Printer printer() const {
    return output::Printer(fileno(out_), fileno(err_));
  }
  std::vector<std::string> Out() const { return lines(out_); }
  std::vector<std::string> Err() const { return lines(err_); }

 private:
  static std::vector<std::string> lines(std::FILE* f) {
    std::string text;
    char buf[4096];
    ::lseek(fileno(f), 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fileno(f), buf, sizeof buf)) > 0;) {
      text.append(buf, static_cast<size_t>(n));
    }
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos;) {
      out.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    EXPECT_EQ(start, text.size()) << "output does not end in a line feed";
    return out;
  }

  std::FILE* out_;
  std::FILE* err_;
};

// A client with a short time-out, so a stalled feed ends quickly.
ClientFactory clientWithTimeout(std::chrono::milliseconds timeout) {
  return [timeout]() -> base::Result<std::shared_ptr<http::Client>> {
    return std::make_shared<http::Client>(http::Options{.timeout = timeout});
  };
}

fsstore::Feed feed(std::string name, std::string url,
                   std::string category = "news") {
  fsstore::Feed f;
  f.name = std::move(name);
  f.url = std::move(url);
  f.category = std::move(category);
  return f;
}

Response resp(int status, std::string body, std::string type) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(type);
  return r;
}

// A store in a temporary folder.
struct StoreFixture {
  TempDir dir;
  fsstore::Store store{dir.Join("content"), dir.path()};

  std::vector<std::string> Files(const std::string& category,
                                 const std::string& name) const {
    std::vector<std::string> names;
    auto entries = base::ListDir(store.GetFeedDir(category, name));
    if (entries) {
      for (const base::DirEntry& e : *entries) names.push_back(e.name);
    }
    return names;
  }
};

base::Time T(std::string_view text) {
  auto t = base::ParseRFC3339(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(base::Time());
}

TEST(ToArticleTest, MapsEveryField) {
  const fsstore::Feed sub = feed("Harbour Notes", "http://h.test/", "Local");
  struct Case {
    std::string name;
    rss::Item item;
    std::string want_content;
  };
  const std::vector<Case> cases = {
      {"content wins",
       {"T", "http://x/1", "<p>full</p>", "summary",
        T("2024-03-04T23:30:00-05:00")},
       "<p>full</p>"},
      {"description when no content",
       {"T", "http://x/1", "", "summary", T("2024-03-04T23:30:00-05:00")},
       "summary"},
      {"both empty",
       {"T", "http://x/1", "", "", T("2024-03-04T23:30:00-05:00")},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fsstore::Article a = ToArticle(c.item, sub);
    EXPECT_EQ(a.title, "T");
    EXPECT_EQ(a.url, "http://x/1");
    EXPECT_EQ(base::FormatRFC3339(a.published_at), "2024-03-04T23:30:00-05:00");
    EXPECT_EQ(a.feed, "Harbour Notes");
    EXPECT_EQ(a.category, "Local");
    EXPECT_TRUE(a.read_at.IsZero());
    EXPECT_EQ(a.content, c.want_content);
  }
}

TEST(ToArticleTest, UndatedEntryTakesTheCurrentLocalTime) {
  rss::Item item;
  item.title = "Undated";
  item.link = "http://x/2";
  const base::Time before = base::Now();
  fsstore::Article a = ToArticle(item, feed("F", "http://x/"));
  const base::Time after = base::Now();
  EXPECT_FALSE(a.published_at.Before(before));
  EXPECT_FALSE(a.published_at.After(after));
  EXPECT_EQ(a.published_at.OffsetSeconds(),
            base::ToLocal(a.published_at).OffsetSeconds());
}

TEST(WorkerCountTest, DefaultsAndCaps) {
  struct Case {
    int64_t concurrency;
    size_t subscriptions;
    int want;
  };
  for (const Case& c : std::vector<Case>{{0, 12, 5},
                                         {-3, 12, 5},
                                         {50, 3, 3},
                                         {8, 200, 8},
                                         {0, 2, 2},
                                         {1, 1, 1},
                                         {30, 40, 30}}) {
    EXPECT_EQ(WorkerCount(c.concurrency, c.subscriptions), c.want)
        << c.concurrency << " with " << c.subscriptions;
  }
}

TEST(QueueTest, DrainsWhatIsQueuedAfterClose) {
  Queue<int> q(2);
  EXPECT_TRUE(q.Put(1));
  EXPECT_TRUE(q.Put(2));
  q.Close();
  EXPECT_FALSE(q.Put(3));
  EXPECT_EQ(q.Take(), 1);
  EXPECT_EQ(q.Take(), 2);
  EXPECT_EQ(q.Take(), std::nullopt);
}

TEST(DoSyncTest, NoSubscriptionsPrintsNothing) {
  StoreFixture fx;
  Capture cap;
  bool made = false;
  Counts c = doSync(
      fx.store, {},
      {.printer = cap.printer(),
       .new_client = [&]() -> base::Result<std::shared_ptr<http::Client>> {
         made = true;
         return std::make_shared<http::Client>();
       }});
  EXPECT_EQ(c.succeeded, 0);
  EXPECT_EQ(c.failed, 0);
  EXPECT_EQ(c.articles, 0);
  EXPECT_FALSE(made);
  EXPECT_THAT(cap.Out(), ElementsAre());
  EXPECT_THAT(cap.Err(), ElementsAre());
}

TEST(DoSyncTest, ClientFailureSyncsNothing) {
  StoreFixture fx;
  LocalServer server;
  server.Serve("/rss", resp(200, kRSS, "application/rss+xml"));
  fsstore::FeedsConfig list;
  list.feeds = {feed("Harbour", server.url("/rss"))};
  Capture cap;
  Counts c = doSync(
      fx.store, list,
      {.printer = cap.printer(),
       .new_client = []() -> base::Result<std::shared_ptr<http::Client>> {
         return base::Fail("no transport");
       }});
  EXPECT_EQ(c.succeeded + c.failed + c.articles, 0);
  EXPECT_THAT(cap.Out(), ElementsAre("  Concurrency: 1 workers"));
  EXPECT_THAT(cap.Err(),
              ElementsAre("Error: Failed to create HTTP client: no transport"));
  EXPECT_TRUE(server.requests().empty());
}

// Every kind of feed and every kind of failure in one pass; then the same
// pass again, which writes nothing but prints the same lines.
TEST(DoSyncTest, OneLinePerSubscriptionAndTheCounts) {
  StoreFixture fx;
  RefusedPort refused_port;
  LocalServer server;
  server.Serve("/rss", resp(200, kRSS, "application/rss+xml"));
  server.Serve("/atom", resp(200, kAtom, "application/atom+xml"));
  server.Serve("/json", resp(200, kJSON, "application/feed+json"));
  server.Serve("/500", resp(500, "oops", "text/plain"));
  server.Serve("/garbage",
               resp(200, "<html><body>not a feed</body></html>", "text/html"));
  server.Serve("/empty", resp(200, "", "text/plain"));
  Response loop = resp(302, "", "text/plain");
  loop.headers["Location"] = "/loop";
  server.Serve("/loop", loop);
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(refused_port.port()) + "/feed";

  fsstore::FeedsConfig list;
  list.sync.concurrency = 3;
  list.feeds = {feed("Harbour", server.url("/rss")),
                feed("Lighthouse", server.url("/atom"), "tech"),
                feed("Ferry", server.url("/json")),
                feed("Missing", server.url("/404")),
                feed("Broken", server.url("/500")),
                feed("Garbage", server.url("/garbage")),
                feed("Empty", server.url("/empty")),
                feed("Loop", server.url("/loop")),
                feed("Refused", refused),
                feed("No URL", "")};
  const std::vector<std::string> want_results = {
      "  [Harbour] OK: 2 articles",
      "  [Lighthouse] OK: 1 articles",
      "  [Ferry] OK: 2 articles",
      "  [Missing] Failed: http error: 404 Not Found",
      "  [Broken] Failed: http error: 500 Internal Server Error",
      "  [Garbage] Failed: Failed to detect feed type",
      "  [Empty] Failed: Failed to detect feed type",
      "  [Loop] Failed: get \"" + server.url("/loop") +
          "\": stopped after 10 redirects",
      "  [No URL] Failed: get \"\": parse \"\": missing protocol scheme",
  };
  // curl names the milliseconds it tried for.
  std::vector<::testing::Matcher<std::string>> want_lines(want_results.begin(),
                                                          want_results.end());
  want_lines.push_back(
      MatchesRegex("  \\[Refused\\] Failed: get \"" + refused +
                   "\": Failed to connect to 127.0.0.1 port " +
                   std::to_string(refused_port.port()) +
                   " after [0-9]+ ms: Couldn't connect to server"));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first pass" : "second pass");
    Capture cap;
    Counts c =
        doSync(fx.store, list,
               {.printer = cap.printer(),
                .new_client = clientWithTimeout(std::chrono::seconds(30))});
    EXPECT_EQ(c.succeeded, 3);
    EXPECT_EQ(c.failed, 7);
    EXPECT_EQ(c.articles, 5);
    std::vector<std::string> lines = cap.Out();
    ASSERT_EQ(lines.size(), want_lines.size() + 2);
    EXPECT_EQ(lines.front(), "  Concurrency: 3 workers");
    EXPECT_THAT(lines.back(), MatchesRegex("  Elapsed: [0-9.]+(ms|s)"));
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end() - 1),
                UnorderedElementsAreArray(want_lines));
    EXPECT_THAT(cap.Err(), ElementsAre());

    EXPECT_THAT(
        fx.Files("news", "Harbour"),
        ElementsAre("2024-03-05-low-tide.md", "2024-03-06-high-tide.md"));
    EXPECT_THAT(fx.Files("tech", "Lighthouse"),
                ElementsAre("2024-04-01-lamp-serviced.md"));
    EXPECT_THAT(fx.Files("news", "Ferry"),
                ElementsAre("2024-01-10-winter-timetable.md",
                            "2024-03-20-spring-timetable.md"));
  }
  auto spring = fx.store.ReadArticle(fx.store.GetFeedDir("news", "Ferry") +
                                     "/2024-03-20-spring-timetable.md");
  ASSERT_THAT(spring, IsOk());
  EXPECT_EQ(spring->content, "<b>More</b> crossings.");
  EXPECT_EQ(spring->url, "http://f.test/2");
  for (const testsupport::Request& r : server.requests()) {
    EXPECT_EQ(r.headers.at("user-agent"), "Tidewell/1.0") << r.path;
  }
}

// A feed whose entries cannot be written fails with what failed and how
// many; the other feeds and the files already there stay as they were.
TEST(DoSyncTest, UnwritableFeedFolderFailsThatFeed) {
  StoreFixture fx;
  LocalServer server;
  server.Serve("/rss", resp(200, kRSS, "application/rss+xml"));
  fsstore::FeedsConfig list;
  list.feeds = {feed("Harbour", server.url("/rss")),
                feed("Blocked", server.url("/rss"), "blocked")};
  // A file where the category folder should be: no folder can be made.
  ASSERT_THAT(base::MakeDirs(fx.store.BaseDir()), IsOk());
  ASSERT_THAT(base::WriteFileAtomic(fx.store.BaseDir() + "/blocked", "x"),
              IsOk());
  // And one entry of Harbour already on disk, with other content.
  const std::string kept =
      fx.store.GetFeedDir("news", "Harbour") + "/2024-03-05-low-tide.md";
  fsstore::Article old;
  old.title = "Low tide";
  old.published_at = T("2024-03-05T09:30:00Z");
  old.feed = "Harbour";
  old.category = "news";
  old.content = "kept";
  ASSERT_THAT(fx.store.SaveArticle(old), IsOk());
  const std::string before = base::ReadFile(kept).value_or("");

  Capture cap;
  Counts c =
      doSync(fx.store, list,
             {.printer = cap.printer(),
              .new_client = clientWithTimeout(std::chrono::seconds(30))});
  EXPECT_EQ(c.succeeded, 1);
  EXPECT_EQ(c.failed, 1);
  EXPECT_EQ(c.articles, 2);
  std::vector<std::string> lines = cap.Out();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end() - 1),
              UnorderedElementsAreArray(std::vector<std::string>{
                  "  [Harbour] OK: 2 articles",
                  "  [Blocked] Failed: could not store 2 of 2 entries: create "
                  "article dir: mkdir " +
                      fx.store.BaseDir() + "/blocked: not a directory"}));
  EXPECT_EQ(base::ReadFile(kept).value_or(""), before);
}

// Entries stored before and after a failing one stay, and the count says
// what was stored.
TEST(StoreFeedTest, KeepsWhatWasStoredAndCountsTheRest) {
  StoreFixture fx;
  rss::Feed parsed;
  for (const char* title : {"One", "Two", "Three"}) {
    rss::Item item;
    item.title = title;
    item.published = T("2024-03-05T09:30:00Z");
    parsed.items.push_back(item);
  }
  // A date the front matter cannot hold (year 12000).
  parsed.items[1].published = base::Time::FromCivil({12000, 1, 1});
  Stored stored = StoreFeed(fx.store, feed("Harbour", "u"), parsed);
  EXPECT_EQ(stored.count, 2);
  ASSERT_TRUE(stored.error.has_value());
  EXPECT_THAT(
      stored.error->message(),
      MatchesRegex("could not store 1 of 3 entries: format article: .+"));
  EXPECT_THAT(fx.Files("news", "Harbour"),
              ElementsAre("2024-03-05-one.md", "2024-03-05-three.md"));
}

// The pass keeps exactly its worker count of fetches in flight: the first
// requests are held until that many have arrived. Each feed has a server of
// its own, as at most two requests go to one host at a time.
TEST(DoSyncTest, RunsTheWorkerCountOfFetchesAtOnce) {
  struct Case {
    int64_t concurrency;
    int subscriptions;
    int want;
  };
  for (const Case& tc : std::vector<Case>{{0, 12, 5}, {4, 12, 4}, {50, 3, 3}}) {
    SCOPED_TRACE(tc.concurrency);
    StoreFixture fx;
    std::mutex mu;
    std::condition_variable cv;
    int in_flight = 0, max_in_flight = 0;
    bool open = false;
    std::vector<std::unique_ptr<LocalServer>> servers;
    fsstore::FeedsConfig list;
    list.sync.concurrency = tc.concurrency;
    std::vector<std::string> want_lines;
    for (int i = 0; i < tc.subscriptions; ++i) {
      auto& server = servers.emplace_back(std::make_unique<LocalServer>());
      server->HandlePrefix("/feed/", [&](const testsupport::Request&) {
        std::unique_lock lock(mu);
        max_in_flight = std::max(max_in_flight, ++in_flight);
        if (in_flight >= tc.want) open = true;
        cv.notify_all();
        // Bounded, so a pass with too few workers fails instead of hanging.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
        --in_flight;
        return resp(200, kRSS, "application/rss+xml");
      });
      const std::string name = "Feed " + std::to_string(i);
      list.feeds.push_back(
          feed(name, server->url("/feed/" + std::to_string(i))));
      want_lines.push_back("  [" + name + "] OK: 2 articles");
    }
    Capture cap;
    Counts c =
        doSync(fx.store, list,
               {.printer = cap.printer(),
                .new_client = clientWithTimeout(std::chrono::seconds(30))});
    EXPECT_EQ(max_in_flight, tc.want);
    EXPECT_EQ(c.succeeded, tc.subscriptions);
    EXPECT_EQ(c.articles, 2 * tc.subscriptions);
    std::vector<std::string> lines = cap.Out();
    ASSERT_EQ(lines.size(), want_lines.size() + 2);
    EXPECT_EQ(lines.front(),
              "  Concurrency: " + std::to_string(tc.want) + " workers");
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end() - 1),
                UnorderedElementsAreArray(want_lines));
  }
}

// A feed that never answers ends with the client's time-out; the other
// worker syncs everything else meanwhile, so those results come first.
TEST(DoSyncTest, StalledFeedIsBoundedByTheTimeOut) {
  StoreFixture fx;
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  LocalServer server;
  // Declared after the server: lets the stalled handler go before the
  // server shuts down.
  struct Release {
    std::mutex& mu;
    std::condition_variable& cv;
    bool& released;
    ~Release() {
      std::lock_guard lock(mu);
      released = true;
      cv.notify_all();
    }
  } release{mu, cv, released};
  server.Handle("/stall", [&](const testsupport::Request&) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    return resp(200, kRSS, "application/rss+xml");
  });
  server.Serve("/rss", resp(200, kRSS, "application/rss+xml"));
  server.Serve("/atom", resp(200, kAtom, "application/atom+xml"));
  server.Serve("/json", resp(200, kJSON, "application/feed+json"));
  fsstore::FeedsConfig list;
  list.sync.concurrency = 2;
  list.feeds = {feed("Stalled", server.url("/stall")),
                feed("Harbour", server.url("/rss")),
                feed("Lighthouse", server.url("/atom")),
                feed("Ferry", server.url("/json"))};
  Capture cap;
  Counts c = doSync(fx.store, list,
                    {.printer = cap.printer(),
                     .new_client = clientWithTimeout(std::chrono::seconds(2))});
  EXPECT_EQ(c.succeeded, 3);
  EXPECT_EQ(c.failed, 1);
  EXPECT_EQ(c.articles, 5);
  std::vector<std::string> lines = cap.Out();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "  Concurrency: 2 workers");
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4),
              UnorderedElementsAreArray({"  [Harbour] OK: 2 articles",
                                         "  [Lighthouse] OK: 1 articles",
                                         "  [Ferry] OK: 2 articles"}));
  EXPECT_THAT(lines[4], MatchesRegex("  \\[Stalled\\] Failed: get \"" +
                                     server.url("/stall") +
                                     "\": Operation timed out after [0-9]+ "
                                     "milliseconds with 0 bytes received"));
}

}  // namespace
}  // namespace feedsync
