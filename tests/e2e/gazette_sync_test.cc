// gazette sync end to end against a local feed server: every feed format,
// every failure row, --name, and a second sync that writes nothing.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using gazettetest::Failure;
using ::testing::MatchesRegex;
using testsupport::LocalServer;
using testsupport::Response;
using testsupport::RunResult;

// The help text that a failing sync prints after its error. Tests hand it to Failure and compare
// the result exactly, so a changed flag description has to be changed here too.
const char kSyncUsage[] =
    "Usage:\n"
    "  gazette sync [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help          help for sync\n"
    "  -j, --jobs int      Fetch N feeds at a time, lines still in feed order "
    "(default: feeds.yaml's concurrency)\n"
    "  -n, --name string   Sync specific feed by name\n";

// The second item's time, 23:30 at -0500, is already 5 March in UTC, so its file name shows which
// date is used. The first title holds a colon and a blank: each becomes a hyphen in the file name
// (low-tide--mud-flats), and the title has to be quoted in the front matter.
const char kRSS[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Harbour Notes</title>
<item><title>Low tide: mud flats</title><link>http://h.test/1</link>
<description>&lt;p&gt;Mud flats.&lt;/p&gt;</description>
<pubDate>Tue, 05 Mar 2024 09:30:00 +0000</pubDate></item>
<item><title>High tide</title><link>http://h.test/2</link>
<description>Boats out.</description>
<pubDate>Mon, 04 Mar 2024 23:30:00 -0500</pubDate></item>
</channel></rss>)";

// The entry carries both a summary and a content element. The stored article is expected to hold
// the content, so "short" must not turn up in it.
const char kAtom[] = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>Lighthouse Log</title>
<entry><title>Lamp serviced</title><link href="http://l.test/1"/>
<updated>2024-04-01T20:15:00+02:00</updated>
<summary>short</summary>
<content type="html">&lt;p&gt;New bulb.&lt;/p&gt;</content></entry>
</feed>)";

// One item has its body in content_text and the other in content_html, so both ways of giving a
// body are covered.
const char kJSON[] = R"({"version": "https://jsonfeed.org/version/1.1",
 "title": "Ferry Times",
 "items": [
  {"id": "1", "title": "Winter timetable", "url": "http://f.test/1",
   "content_text": "Fewer crossings.", "date_published": "2024-01-10T07:00:00Z"},
  {"id": "2", "title": "Spring timetable", "url": "http://f.test/2",
   "content_html": "<b>More</b> crossings.", "date_published": "2024-03-20T07:00:00Z"}
 ]})";

using testsupport::RefusedPort;

Response resp(int status, std::string body, std::string type) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(type);
  return r;
}

// Googletest builds a new fixture for each test, so each starts with its own server, request log
// and refused port. The constructor registers the shared routes, Subscribe points feeds.yaml at
// them, and the tests then run the program and compare output, stored files and logged requests.
// Tests needing special replies add a route before they run the program.
class GazetteSyncTest : public gazettetest::GazetteTest {
 protected:
  // No route is set up for /404. The tests subscribe to it as an unknown path and expect the
  // server's "404 Not Found".
  GazetteSyncTest() {
    server_.Serve("/rss", resp(200, kRSS, "application/rss+xml"));
    server_.Serve("/atom", resp(200, kAtom, "application/atom+xml"));
    server_.Serve("/json", resp(200, kJSON, "application/feed+json"));
    server_.Serve("/500", resp(500, "oops", "text/plain"));
    server_.Serve("/garbage", resp(200, "<html><body>not a feed</body></html>",
                                   "text/html"));
    server_.Serve("/empty", resp(200, "", "text/plain"));
    // This route redirects to itself, so the fetch can only end at the client's redirect limit,
    // which the first test expects to be 10.
    Response loop = resp(302, "", "text/plain");
    loop.headers["Location"] = "/loop";
    server_.Serve("/loop", loop);
  }

  std::string Refused() const {
    return "http://127.0.0.1:" + std::to_string(refused_.port()) + "/feed";
  }

  // feeds.yaml with the given (name, url, category) subscriptions.
  void Subscribe(const std::vector<std::vector<std::string>>& feeds) {
    // The text is assembled by hand: only the URL is quoted, so a name or category must be
    // readable as plain YAML. By the usage text, the concurrency of 5 is what a run without --jobs
    // uses.
    std::string text =
        "sync:\n    enabled: true\n    interval: 30m\n    jitter: 0\n"
        "    on_startup: true\n    concurrency: 5\nfeeds:\n";
    for (const auto& f : feeds) {
      text += "    - name: " + f[0] + "\n      url: \"" + f[1] +
              "\"\n      category: " + f[2] + "\n";
    }
    // A second call within a test replaces the whole list, which is how the 304 test moves its
    // feed to another category.
    WriteData("feeds.yaml", text);
  }

  // The article files below the content folder, with their bytes.
  std::map<std::string, std::string> Articles() const {
    // Keys are paths relative to the content folder, and a folder has the value "<dir>". Comparing
    // two results therefore shows added, missing and changed files alike, stray temporary files
    // included.
    return gazettetest::Snapshot(ContentDir());
  }

  LocalServer server_;
  RefusedPort refused_;
};

TEST_F(GazetteSyncTest, SyncsEveryFormatAndReportsEveryFailure) {
  Subscribe({{"Harbour", server_.url("/rss"), "news"},
             {"Lighthouse", server_.url("/atom"), "tech"},
             {"Ferry", server_.url("/json"), "news"},
             {"Missing", server_.url("/404"), "news"},
             {"Broken", server_.url("/500"), "news"},
             {"Garbage", server_.url("/garbage"), "news"},
             {"Empty", server_.url("/empty"), "news"},
             {"Loop", server_.url("/loop"), "news"},
             {"Refused", Refused(), "news"}});
  // A regular expression, because the connection error holds a time in milliseconds that differs
  // from run to run. The dots after each feed name are escaped, and the second half of the test
  // relies on that when it rewrites the counts.
  const std::string want =
      "Syncing Harbour\\.\\.\\. 2 new articles\n"
      "Syncing Lighthouse\\.\\.\\. 1 new articles\n"
      "Syncing Ferry\\.\\.\\. 2 new articles\n"
      "Syncing Missing\\.\\.\\. error: http error: 404 Not Found\n"
      "Syncing Broken\\.\\.\\. error: http error: 500 Internal Server Error\n"
      "Syncing Garbage\\.\\.\\. error: Failed to detect feed type\n"
      "Syncing Empty\\.\\.\\. error: Failed to detect feed type\n"
      "Syncing Loop\\.\\.\\. error: get \"" +
      server_.url("/loop") +
      "\": stopped after 10 redirects\n"
      "Syncing Refused\\.\\.\\. error: get \"" +
      Refused() + "\": Failed to connect to 127.0.0.1 port " +
      std::to_string(refused_.port()) +
      " after [0-9]+ ms: Couldn't connect to server\n"
      "\n"
      "Total: 5 new articles\n";

  // Six of the nine feeds fail to fetch or parse, yet the status is 0 and standard error stays
  // empty. In a sync of all feeds such failures show up only in the feed's own line.
  RunResult r = Run({"sync"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, MatchesRegex(want));
  const std::map<std::string, std::string> stored = Articles();
  // The whole tree is compared, so the failed feeds must leave no folder behind. Times keep the
  // offset the feed gave, with +0000 written as Z, and the title holding a colon is the one in
  // quotes.
  EXPECT_EQ(stored, (std::map<std::string, std::string>{
                        {"news", "<dir>"},
                        {"news/harbour", "<dir>"},
                        // Filed under the date at the entry's own offset.
                        {"news/harbour/2024-03-04-high-tide.md",
                         "---\n"
                         "category: news\n"
                         "feed: Harbour\n"
                         "published_at: 2024-03-04T23:30:00-05:00\n"
                         "read_at: 0001-01-01T00:00:00Z\n"
                         "title: High tide\n"
                         "url: http://h.test/2\n"
                         "---\n"
                         "\n"
                         "Boats out."},
                        {"news/harbour/2024-03-05-low-tide--mud-flats.md",
                         "---\n"
                         "category: news\n"
                         "feed: Harbour\n"
                         "published_at: 2024-03-05T09:30:00Z\n"
                         "read_at: 0001-01-01T00:00:00Z\n"
                         "title: 'Low tide: mud flats'\n"
                         "url: http://h.test/1\n"
                         "---\n"
                         "\n"
                         "<p>Mud flats.</p>"},
                        {"news/ferry", "<dir>"},
                        {"news/ferry/2024-01-10-winter-timetable.md",
                         "---\n"
                         "category: news\n"
                         "feed: Ferry\n"
                         "published_at: 2024-01-10T07:00:00Z\n"
                         "read_at: 0001-01-01T00:00:00Z\n"
                         "title: Winter timetable\n"
                         "url: http://f.test/1\n"
                         "---\n"
                         "\n"
                         "Fewer crossings."},
                        {"news/ferry/2024-03-20-spring-timetable.md",
                         "---\n"
                         "category: news\n"
                         "feed: Ferry\n"
                         "published_at: 2024-03-20T07:00:00Z\n"
                         "read_at: 0001-01-01T00:00:00Z\n"
                         "title: Spring timetable\n"
                         "url: http://f.test/2\n"
                         "---\n"
                         "\n"
                         "<b>More</b> crossings."},
                        {"tech", "<dir>"},
                        {"tech/lighthouse", "<dir>"},
                        {"tech/lighthouse/2024-04-01-lamp-serviced.md",
                         "---\n"
                         "category: tech\n"
                         "feed: Lighthouse\n"
                         "published_at: 2024-04-01T20:15:00+02:00\n"
                         "read_at: 0001-01-01T00:00:00Z\n"
                         "title: Lamp serviced\n"
                         "url: http://l.test/1\n"
                         "---\n"
                         "\n"
                         "<p>New bulb.</p>"},
                    }));
  // This covers each request that reached the server, the redirected ones too. A request without
  // the header makes at() throw, which also fails the test.
  for (const testsupport::Request& req : server_.requests()) {
    EXPECT_EQ(req.headers.at("user-agent"), "Tidewell/1.0") << req.path;
  }

  // Again: the same lines, none new, and no file changes.
  r = Run({"sync"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The pattern looks in the text of `want`, where a count follows an escaped dot or "Total:". So
  // "\. 2 new" becomes "\. 0 new" and "Total: 5 new" becomes "Total: 0 new", while the error
  // lines, "after [0-9]+ ms" among them, stay as they are.
  EXPECT_THAT(
      r.out, MatchesRegex(std::regex_replace(
                 want, std::regex(R"((\\\.|Total:) [0-9]+ new)"), "$1 0 new")));
  EXPECT_EQ(Articles(), stored);
}

TEST_F(GazetteSyncTest, NoSubscriptions) {
  // With no subscriptions, --name x gives the same answer as a plain sync rather than "feed not
  // found": the empty list is dealt with before the name is looked up.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"sync"}, {"sync", "--name", "x"}}) {
    SCOPED_TRACE(args.back());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No feeds to sync\n");
    EXPECT_EQ(r.err, "");
    // The test wrote no feeds.yaml, so the first run creates it with these zero values. The second
    // run finds it there and must leave it the same.
    EXPECT_EQ(ReadData("feeds.yaml"),
              "sync:\n"
              "    enabled: false\n"
              "    interval: \"\"\n"
              "    jitter: 0\n"
              "    on_startup: false\n"
              "    concurrency: 0\n"
              "feeds: []\n");
  }
}

TEST_F(GazetteSyncTest, NameSyncsTheFirstFeedOfThatName) {
  // The two Ferry entries differ in URL and category, so a wrong pick would show both in the
  // folders and in the request log.
  Subscribe({{"Harbour", server_.url("/rss"), "news"},
             {"Ferry", server_.url("/json"), "news"},
             {"Ferry", server_.url("/atom"), "other"}});
  // The second run finds both entries stored: none is new.
  for (const auto& [flag, fresh] :
       {std::pair<const char*, int>{"--name", 2}, {"-n", 0}}) {
    SCOPED_TRACE(flag);
    RunResult r = Run({"sync", flag, "Ferry"});
    EXPECT_EQ(r.status, 0);
    // A sync by name prints the feed's line alone, without the blank line and the total.
    EXPECT_EQ(r.out,
              "Syncing Ferry... " + std::to_string(fresh) + " new articles\n");
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> stored = Articles();
    EXPECT_TRUE(stored.contains("news/ferry/2024-03-20-spring-timetable.md"));
    EXPECT_FALSE(stored.contains("news/harbour"));
    EXPECT_FALSE(stored.contains("other"));
  }
  // The log spans both runs. Only /json in it proves that neither Harbour nor the second Ferry was
  // fetched at all, not merely that nothing of theirs was stored.
  for (const testsupport::Request& req : server_.requests()) {
    EXPECT_EQ(req.path, "/json");
  }
}

// With --name a fetch failure becomes the command's failure: the status is 1 and the reason goes
// to standard error behind "parse feed: ", whereas a full sync puts it in the feed's line and ends
// with 0.
TEST_F(GazetteSyncTest, NameFailures) {
  Subscribe({{"Harbour", server_.url("/rss"), "news"},
             {"Missing", server_.url("/404"), "news"},
             {"Garbage", server_.url("/garbage"), "news"}});
  struct Case {
    std::string name;
    // What standard output holds when the command gives up: the line begun for the feed, without a
    // newline, or nothing if the name is unknown.
    std::string out;
    std::string message;
  };
  // The unknown name has to stay first. All cases share one home folder, and the check that
  // config.yaml does not exist would mean nothing after a run that gets far enough to write it.
  for (const Case& c : std::vector<Case>{
           // Names match exactly, case included.
           {"harbour", "", "feed not found: harbour"},
           {"Missing", "Syncing Missing... ",
            "parse feed: http error: 404 Not Found"},
           {"Garbage", "Syncing Garbage... ",
            "parse feed: Failed to detect feed type"},
       }) {
    SCOPED_TRACE(c.name);
    RunResult r = Run({"sync", "--name", c.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, Failure(c.message, kSyncUsage));
    // An unknown name fails before the settings are read or written.
    if (c.out.empty()) {
      EXPECT_FALSE(home_.Exists(".config/tidewell/config.yaml"));
    }
  }
  // The failed feeds leave no empty category or feed folders either.
  EXPECT_EQ(Articles(), (std::map<std::string, std::string>{}));
}

// A store that cannot take a feed's entries makes that feed's line an error
// and the command fail; stored feeds and fetch failures read as before.
TEST_F(GazetteSyncTest, StoreFailuresFailTheCommand) {
  // Harbour and Blocked read the same URL, so the category folder is the only reason for one to
  // succeed and the other to fail.
  Subscribe({{"Harbour", server_.url("/rss"), "news"},
             {"Blocked", server_.url("/rss"), "blocked"},
             {"Missing", server_.url("/404"), "news"}});
  // A file where the feed's category folder should be.
  WriteData("content/blocked", "a file");
  // Both entries fail for the same cause, and the message gives the count with a single reason,
  // not one reason for each entry.
  const std::string blocked =
      "could not store 2 of 2 entries: create "
      "article dir: mkdir " +
      ContentDir() + "/blocked: not a directory";
  RunResult r = Run({"sync"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Syncing Harbour... 2 new articles\n"
            "Syncing Blocked... error: " +
                blocked +
                "\n"
                "Syncing Missing... error: http error: 404 Not Found\n"
                "\n"
                "Total: 2 new articles\n");
  // The count is 1, not 2: Missing failed to fetch, which by itself would leave the status at 0.
  // Only entries that could not be stored fail a full sync.
  EXPECT_EQ(r.err,
            Failure("entries of 1 feed could not be stored", kSyncUsage));

  // By name, the same reason moves from the feed's line to standard error. It has no "parse feed:
  // " in front, since the feed itself was read without trouble.
  r = Run({"sync", "--name", "Blocked"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Syncing Blocked... ");
  EXPECT_EQ(r.err, Failure(blocked, kSyncUsage));
}

// A full disk: no article file can be written.
TEST_F(GazetteSyncTest, FullDiskFailsTheCommand) {
  Subscribe({{"Harbour", server_.url("/rss"), "news"}});
  // The program is started directly instead of through Run because the file size limit has to be
  // set. The home must then be given by hand, or the fixture's feeds.yaml would not be found.
  testsupport::RunOptions options;
  options.home = home_.path();
  // A limit of 0 bytes stops file contents from being written but not folders from being made, so
  // the final snapshot still has news and news/harbour.
  options.max_file_bytes = 0;
  RunResult r = testsupport::RunProgram("gazette", {"sync"}, options);
  EXPECT_EQ(r.status, 1);
  // Under Wine the host's file size limit reaches a Windows program as a
  // general device failure (ERROR_GEN_FAILURE), which reads as an I/O error.
  const std::string reason =
      testsupport::WindowsBinDir() ? "input/output error" : "file too large";
  // Both entries fail, and the path named is that of the first item in the feed's order, not of
  // the earliest date.
  EXPECT_EQ(r.out,
            "Syncing Harbour... error: could not store 2 of 2 entries: write "
            "article: write " +
                ContentDir() +
                "/news/harbour/2024-03-05-low-tide--mud-flats.md: " + reason +
                "\n\nTotal: 0 new articles\n");
  EXPECT_EQ(r.err,
            Failure("entries of 1 feed could not be stored", kSyncUsage));
  // No temporary file is left behind.
  EXPECT_EQ(Articles(), (std::map<std::string, std::string>{
                            {"news", "<dir>"}, {"news/harbour", "<dir>"}}));
}

// A feed name longer than a file name may be is cut to fit, at a character
// start.
TEST_F(GazetteSyncTest, LongFeedNameIsCutToFit) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "\u00e9";  // 300 bytes
  Subscribe({{name, server_.url("/rss"), "news"}});
  RunResult r = Run({"sync"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Syncing " + name +
                       "... 2 new articles\n\nTotal: 2 new articles\n");
  // The name is 150 characters of 2 bytes each. A file name may commonly have 255 bytes, but a cut
  // there would split the 128th character, so the folder keeps 127 whole ones, 254 bytes.
  const std::string folder = "news/" + name.substr(0, 254);
  EXPECT_TRUE(Articles().contains(folder + "/2024-03-04-high-tide.md"));
}

// The connection error's wording holds curl's own timing ("after 4 ms").
std::string withoutTimings(const std::string& out) {
  // Static, so the expression is compiled once and not on each call.
  static const std::regex kTiming(" after [0-9]+ ms");
  return std::regex_replace(out, kTiming, " after N ms");
}

TEST_F(GazetteSyncTest, JobsPrintWhatTheSequentialSyncPrints) {
  Subscribe({{"Harbour", server_.url("/rss"), "news"},
             {"Missing", server_.url("/404"), "news"},
             {"Lighthouse", server_.url("/atom"), "tech"},
             {"Garbage", server_.url("/garbage"), "news"},
             {"Ferry", server_.url("/json"), "news"},
             {"Refused", Refused(), "news"}});
  // This run without --jobs gives the output and files that the runs with other job counts must
  // reproduce.
  RunResult sequential = Run({"sync"});
  ASSERT_EQ(sequential.status, 0);
  const std::map<std::string, std::string> stored = Articles();
  for (std::vector<std::string> args :
       {std::vector<std::string>{"sync", "-j", "3"}, {"sync", "--jobs", "8"}}) {
    SCOPED_TRACE(args.back());
    // Stored articles would make the next run report 0 new instead of 2, so the articles and the
    // sync state both go before each run. Neither call throws if its target does not exist.
    std::filesystem::remove_all(ContentDir());
    std::filesystem::remove(DataDir() + "/sync-state.json");
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Only the time in the refused connection's message may differ. The order of the lines must
    // hold however the parallel fetches finish.
    EXPECT_EQ(withoutTimings(r.out), withoutTimings(sequential.out));
    EXPECT_EQ(Articles(), stored);
  }
  // Zero is rejected before any feed is started, so standard output stays empty.
  RunResult r = Run({"sync", "--jobs", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Failure("--jobs must be at least 1", kSyncUsage));
}

TEST_F(GazetteSyncTest, AnUnchangedFeedAnswers304AndPrintsAsBefore) {
  // Counts full replies only. A 304 leaves it alone, so its value tells whether a run really
  // downloaded the feed again.
  int full = 0;
  server_.Handle("/etag", [&](const testsupport::Request& req) {
    auto match = req.headers.find("if-none-match");
    // The quotes are part of an ETag's value, so the program has to send them back exactly as it
    // received them.
    if (match != req.headers.end() && match->second == "\"v1\"") {
      return resp(304, "", "application/rss+xml");
    }
    ++full;
    Response r = resp(200, kRSS, "application/rss+xml");
    r.headers["ETag"] = "\"v1\"";
    return r;
  });
  Subscribe({{"Harbour", server_.url("/etag"), "news"}});
  const std::string want =
      "Syncing Harbour... 2 new articles\n\nTotal: 2 new articles\n";
  // The articles are stored: a later run finds none new.
  const std::string unchanged =
      "Syncing Harbour... 0 new articles\n\nTotal: 0 new articles\n";
  RunResult first = Run({"sync"});
  EXPECT_EQ(first.out, want);
  const std::map<std::string, std::string> stored = Articles();
  RunResult second = Run({"sync"});
  EXPECT_EQ(second.status, 0);
  // A 304 prints the same line as a feed that was downloaded and had nothing new.
  EXPECT_EQ(second.out, unchanged);
  EXPECT_EQ(Articles(), stored);
  EXPECT_EQ(full, 1);
  // An assertion that stops the test, since the next line reads the second request and would
  // otherwise index past the end.
  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(server_.requests()[1].headers.at("if-none-match"), "\"v1\"");

  // A broken state file costs one full fetch, nothing else.
  WriteData("sync-state.json", "{\"version\": 1, \"feeds\": [tru");
  // The lost state means no validator is sent and the feed comes in full, but the articles on disk
  // still make the count 0.
  RunResult third = Run({"sync"});
  EXPECT_EQ(third.out, unchanged);
  EXPECT_EQ(third.err, "");
  EXPECT_EQ(full, 2);
  // The run replaced the broken file with a good one that holds the ETag again.
  EXPECT_THAT(ReadData("sync-state.json"), ::testing::HasSubstr("v1"));

  // Moved to another category by hand: the validators belong to the old
  // folder, so the new one is fetched in full and gets the articles.
  Subscribe({{"Harbour", server_.url("/etag"), "coast"}});
  RunResult moved = Run({"sync"});
  EXPECT_EQ(moved.out, want);
  EXPECT_EQ(full, 3);
  EXPECT_TRUE(
      DataExists("content/coast/harbour/2024-03-05-low-tide--mud-flats.md"));

  // remove forgets the subscription's state.
  ASSERT_EQ(Run({"remove", "Harbour"}).status, 0);
  EXPECT_THAT(ReadData("sync-state.json"),
              ::testing::Not(::testing::HasSubstr("/etag")));
}

TEST_F(GazetteSyncTest, RetryAfterHoldsTheFeedUntilThen) {
  Response limited = resp(429, "slow down", "text/plain");
  // An hour in seconds, far longer than the test takes, so the later runs are sure to fall within
  // the wait.
  limited.headers["Retry-After"] = "3600";
  server_.Serve("/limited", limited);
  Subscribe({{"Busy", server_.url("/limited"), "news"},
             {"Ferry", server_.url("/json"), "news"}});
  RunResult r = Run({"sync"});
  EXPECT_EQ(r.out,
            "Syncing Busy... error: http error: 429 Too Many Requests\n"
            "Syncing Ferry... 2 new articles\n\nTotal: 2 new articles\n");
  // The wait is remembered between runs of the program. It holds back only Busy: Ferry is still
  // synced, and the status stays 0.
  r = Run({"sync"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(
      r.out,
      MatchesRegex("Syncing Busy\\.\\.\\. error: server asked to wait until "
                   "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
                   "Syncing Ferry\\.\\.\\. 0 new articles\n\n"
                   "Total: 0 new articles\n"));
  // Two full syncs have run by now, so a count of 1 shows that the second printed its error
  // without asking the server.
  int limited_requests = 0;
  for (const testsupport::Request& req : server_.requests()) {
    limited_requests += req.path == "/limited";
  }
  EXPECT_EQ(limited_requests, 1);
  // Naming the feed does not get round the wait. It only turns the message into the command's own
  // failure, as for other fetch errors.
  r = Run({"sync", "--name", "Busy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::StartsWith(
                         "Error: parse feed: server asked to wait until "));
}

// Extra words are ignored.
TEST_F(GazetteSyncTest, PositionalWordsAreIgnored) {
  Subscribe({{"Ferry", server_.url("/json"), "news"}});
  // Neither word is taken as a feed name: the feed is synced as usual and the total of a full sync
  // is printed.
  RunResult r = Run({"sync", "extra", "words"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Syncing Ferry... 2 new articles\n"
            "\n"
            "Total: 2 new articles\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace

// --- On a terminal ---

// What a terminal shows at the end of `typescript`: carriage returns move
// back to the start of the line, characters overwrite, and trailing blanks
// are dropped. `script` turns each "\n" into "\r\n".
std::string screenOf(const std::string& typescript) {
  // Each cell holds one whole UTF-8 character, so a character of several bytes fills a single
  // column. "abc", a carriage return and "X" leave "Xbc". There is a first line from the start, so
  // empty output needs no special case.
  std::vector<std::vector<std::string>> lines(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < typescript.size();) {
    const char c = typescript[i];
    if (c == '\r' || c == '\n') {
      column = 0;
      // Only a newline opens a new line. After a bare carriage return the old cells stay and are
      // overwritten one by one, which is why the program must blank out a longer line itself.
      if (c == '\n') lines.emplace_back();
      ++i;
      continue;
    }
    std::size_t length = 1;
    // The lead byte gives the character's length: from 0xC0 it is 2 bytes, from 0xE0 3 and from
    // 0xF0 4. The comparison needs an unsigned value, because a plain char may be negative for
    // these bytes.
    const auto lead = static_cast<unsigned char>(c);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    std::vector<std::string>& line = lines.back();
    if (line.size() <= column) line.resize(column + 1, " ");
    line[column++] = typescript.substr(i, length);
    i += length;
  }
  std::string screen;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string text;
    for (const std::string& cell : lines[n]) text += cell;
    // For a line of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
    // whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    screen += text;
    // Newlines go between lines only. Output that ends in a newline has an empty last line, so its
    // final newline is kept.
    if (n + 1 < lines.size()) screen += "\n";
  }
  return screen;
}

// The progress lines written between the program's own lines: each run of
// text that a carriage return begins and one ends (or the output ends).
std::vector<std::string> progressLines(const std::string& typescript) {
  std::vector<std::string> found;
  std::size_t at = 0;
  // The search resumes at the character that ended the last run, since one carriage return can end
  // a run and begin the next. In "\rA\r \rB\n" it finds A, drops the blank run and passes over B,
  // which a newline ends.
  while ((at = typescript.find('\r', at)) != std::string::npos) {
    const std::size_t end = typescript.find_first_of("\r\n", at + 1);
    const std::string text = typescript.substr(
        at + 1, (end == std::string::npos ? typescript.size() : end) - at - 1);
    // A run ended by a newline is one of the program's own lines and is left out.
    if (end == std::string::npos || typescript[end] == '\r') {
      const std::string trimmed =
          text.substr(0, text.find_last_not_of(' ') + 1);
      // A run of blanks only is the program wiping its progress line, not a progress line.
      if (!trimmed.empty()) found.push_back(trimmed);
    }
    at = end == std::string::npos ? typescript.size() : end;
  }
  return found;
}

// Runs the sync inside a pseudo-terminal made by the script command, where progress lines appear.
// A skip in SetUp keeps the test body from running, so RunOnTerminal can count on script_ being
// set.
class GazetteSyncTerminalTest : public GazetteSyncTest {
 protected:
  void SetUp() override {
    if (testsupport::WindowsBinDir()) GTEST_SKIP() << "no terminal under Wine";
    script_ = testsupport::FindInPath("script");
    if (script_.empty()) GTEST_SKIP() << "script (util-linux) is not installed";
  }

  // `gazette sync` in a pseudo-terminal `columns` wide; the output as the
  // terminal received it, "\r\n" read back as "\n".
  RunResult RunOnTerminal(int columns,
                          std::map<std::string, std::string> env = {}) {
    testsupport::RunOptions options;
    options.home = home_.path();
    // emplace adds TERM only if the caller gave none, so the "dumb" case keeps its own value.
    // SHELL is set in any case, because script runs its command with that shell.
    env.emplace("TERM", "xterm");
    env["SHELL"] = "/bin/sh";
    options.env = std::move(env);
    // With -q script adds no messages of its own, and with -e it passes on the command's exit
    // status, so r.status is that of gazette. The width is set before exec puts gazette in the
    // shell's place, and the recording goes to /dev/null because the output is captured from
    // script itself.
    RunResult r = testsupport::RunProgram(
        script_,
        {"-qec",
         "stty cols " + std::to_string(columns) + " && exec '" +
             testsupport::ProgramPath("gazette") + "' sync",
         "/dev/null"},
        options);
    // progressLines depends on this: with "\r\n" left in, the program's own lines would end in a
    // carriage return and be taken for progress.
    r.out = std::regex_replace(r.out, std::regex("\r\n"), "\n");
    return r;
  }

  std::string script_;
};

// A feed whose server keeps the request for a while is named with its
// seconds counting on; each line is printed whole, in subscription order,
// after the progress line is erased, so the screen ends as a pipe's output.
TEST_F(GazetteSyncTerminalTest, ProgressNamesASlowFeedAndIsErasedForEachLine) {
  server_.Handle("/slow", [](const testsupport::Request&) {
    // Long enough for the counter to reach 3 seconds before the reply, which the checks below wait
    // to see.
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    return resp(200, kRSS, "application/rss+xml");
  });
  Subscribe({{"Slow", server_.url("/slow"), "news"},
             {"Harbour", server_.url("/rss"), "news"},
             {"Missing", server_.url("/404"), "news"}});
  RunResult r = RunOnTerminal(80);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(screenOf(r.out),
            "Syncing Slow... 2 new articles\n"
            "Syncing Harbour... 2 new articles\n"
            "Syncing Missing... error: http error: 404 Not Found\n"
            "\n"
            "Total: 4 new articles\n");
  const std::vector<std::string> progress = progressLines(r.out);
  ASSERT_FALSE(progress.empty()) << r.out;
  EXPECT_EQ(progress.front(), "Syncing: 0 of 3 feeds done");
  // Signs of life while the server keeps the request: the seconds count.
  auto shows = [&](const std::string& text) {
    return std::find(progress.begin(), progress.end(), text) != progress.end();
  };
  // At 2 seconds one quick feed may still be unfinished, so either count is accepted. By 3 seconds
  // both must be done.
  EXPECT_TRUE(shows("Syncing: 2 of 3 feeds done; waiting for Slow (2s)") ||
              shows("Syncing: 1 of 3 feeds done; waiting for Slow (2s)"))
      << r.out;
  EXPECT_TRUE(shows("Syncing: 2 of 3 feeds done; waiting for Slow (3s)"))
      << r.out;
  // Piped, the same lines and nothing on standard error.
  std::filesystem::remove_all(ContentDir());
  // Without a clean start the piped run would report 0 new articles and could not match the
  // screen.
  std::filesystem::remove(DataDir() + "/sync-state.json");
  RunResult piped = Run({"sync"});
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out + "\n", screenOf(r.out) + "\n");
}

// A narrow terminal gets a progress line that fits; a dumb one, none at
// all; NO_COLOR changes nothing, since the line has no colours.
TEST_F(GazetteSyncTerminalTest, NarrowDumbAndColourlessTerminals) {
  Subscribe({{"Harbour", server_.url("/rss"), "news"},
             {"Lighthouse", server_.url("/atom"), "tech"}});
  const std::string screen =
      "Syncing Harbour... 2 new articles\n"
      "Syncing Lighthouse... 1 new articles\n"
      "\n"
      "Total: 3 new articles\n";
  struct Case {
    std::string name;
    int columns;
    std::map<std::string, std::string> env;
    std::string first_progress;  // empty: none
  };
  // In 16 columns the text is cut to 14 characters and an ellipsis, 15 in all, so the last column
  // stays free.
  const Case cases[] = {
      {"narrow", 16, {}, "Syncing: 0 of \u2026"},
      {"NO_COLOR", 80, {{"NO_COLOR", "1"}}, "Syncing: 0 of 2 feeds done"},
      {"dumb", 80, {{"TERM", "dumb"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(ContentDir());
    std::filesystem::remove(DataDir() + "/sync-state.json");
    RunResult r = RunOnTerminal(c.columns, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(screenOf(r.out), screen);
    // No escape sequences at all: erasing must work with carriage returns and blanks, the only
    // means that screenOf understands.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    const std::vector<std::string> progress = progressLines(r.out);
    if (c.first_progress.empty()) {
      // The raw output is compared here, not the screen, so even a progress line that was erased
      // again would fail the test.
      EXPECT_EQ(r.out, screen);
      continue;
    }
    ASSERT_FALSE(progress.empty()) << r.out;
    EXPECT_EQ(progress.front(), c.first_progress);
    for (const std::string& line : progress) {
      // Length has to count characters, not bytes: the ellipsis alone takes 3 bytes, which would
      // put the narrow line at 17. The comparison is strict, so a line as wide as the terminal
      // fails too.
      EXPECT_LT(base::utf8::Length(line), static_cast<std::size_t>(c.columns))
          << line;
    }
  }
}
