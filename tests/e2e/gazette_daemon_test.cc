// gazette up, down and status end to end: a detached daemon against a local
// feed server, the PID file in each of its states, and the dashboard.
//
// The test process makes itself the subreaper of its descendants, so a
// daemon that outlives the `up -d` that started it becomes its child: every
// test kills and collects all its children at the end, whatever happened.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "gazette_fixture.h"
#include "support/support.h"

// Runs the real gazette program and compares its output, log and PID file with exact expected
// text. A typical test writes feeds.yaml, starts a daemon through StartDaemon, polls the log until
// the daemon has reached a known point, then runs down, status or another up and collects the
// ended process. The helpers share the data folder of the test's home: the log tells when
// something has happened, the PID file and its lock tell which process is the daemon. Waiting
// comes before comparing, because the daemon writes its log at its own pace. Small builders
// assemble the expected dashboard box by box.
extern char** environ;

namespace {

using gazettetest::Failure;
using testsupport::RunResult;

// Failed starts are expected to print this after the error, so a change to the flags of up must be
// repeated here.
const char kUpUsage[] =
    "Usage:\n"
    "  gazette up [flags]\n"
    "\n"
    "Flags:\n"
    "  -d, --detach   Run in background (detached mode)\n"
    "  -h, --help     help for up\n";

// The dates and titles reappear in the expected file names, and the number of items in the
// expected log and dashboard counts, so the feed and those expectations change together.
const char kFeed[] =
    "<?xml version=\"1.0\"?>\n"
    "<rss version=\"2.0\"><channel><title>Blog</title>\n"
    "<item><title>First Post</title><link>https://blog.example/1</link>\n"
    "<pubDate>Tue, 05 Mar 2024 09:30:00 GMT</pubDate>"
    "<description>one</description></item>\n"
    "<item><title>Second Post</title><link>https://blog.example/2</link>\n"
    "<pubDate>Wed, 06 Mar 2024 10:00:00 GMT</pubDate>"
    "<description>two</description></item>\n"
    "</channel></rss>\n";

// The interval goes into the YAML unquoted: a caller who wants an empty text passes the two quote
// characters itself. The feeds block must be a complete section ending in a newline, either a list
// or "feeds: []".
std::string feedsYaml(const std::string& interval, bool enabled,
                      const std::string& feeds_block) {
  // The leading std::string makes each + a string concatenation; a literal and the chosen "true"
  // or "false" are both plain pointers, which cannot be added.
  return std::string("sync:\n    enabled: ") + (enabled ? "true" : "false") +
         "\n    interval: " + interval +
         "\n    jitter: 0\n    on_startup: true\n    concurrency: 2\n" +
         feeds_block;
}

// The status dashboard, built from the box widths of the layout.
std::string rule(const std::string& piece, int n) {
  // Repeats a string rather than a char, because a box-drawing character takes several bytes in
  // UTF-8.
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}
// The caller picks the dashes so that title length and dashes add up to 55, for example Daemon 6 +
// 49 and Configuration 13 + 42. With the three columns before the title and the space after it,
// the line is 59 columns wide.
std::string top(const std::string& title, int dashes) {
  return "┌─ " + title + " " + rule("─", dashes) + "\n";
}
// A corner and 59 dashes make 60 columns, one more than a top line.
std::string bottom() { return "└" + rule("─", 59) + "\n"; }
// The title line is padded on both sides to the width of the double rules: 22 + 14 + 23 = 59
// columns. The trailing spaces are part of the expected output.
std::string header() {
  return "\n" + rule("═", 59) + "\n" + rule(" ", 22) + "GAZETTE STATUS" +
         rule(" ", 23) + "\n" + rule("═", 59) + "\n\n";
}
// Stands in the Configuration box both when feeds.yaml is absent and when it does not parse; in
// either case no Statistics or Feeds box follows.
const char kNoConfiguration[] =
    "│  No configuration found\n"
    "│  Run 'gazette init --interval 30m --concurrency 5'\n";

class GazetteDaemonTest : public gazettetest::GazetteTest {
 protected:
  // Without this an orphaned daemon would be handed to another process, waitpid would not accept
  // its id, and WaitExit could only time out.
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  // Runs after a failed ASSERT as well, since that only leaves the test body, so a failing test
  // does not leave its daemon behind.
  void TearDown() override { KillChildren(); }

  // Every process whose parent is this one: daemons handed over to us and
  // processes the test started. Killed, then collected.
  static void KillChildren() {
    // Kept as text because it is compared with the parent id as it is written in the stat file.
    const std::string self = std::to_string(::getpid());
    auto entries = base::ListDir("/proc");
    if (!entries) return;
    std::vector<int> children;
    for (const base::DirEntry& e : *entries) {
      // Only the all-digit entries of /proc are processes.
      if (e.name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process can end between the listing and this read; it is then skipped.
      auto stat = base::ReadFile("/proc/" + e.name + "/stat");
      if (!stat) continue;
      // The program name stands in parentheses and may itself contain spaces or parentheses, so
      // the fields are counted from the last closing one.
      size_t close = stat->rfind(')');
      if (close == std::string::npos) continue;
      // ") S ppid ..."
      std::string rest = stat->substr(close + 2);
      // The parent id lies between the first and second space. For "1234 (sleep) S 77 1" the rest
      // is "S 77 1", the spaces are at 1 and 4, and the two characters from 2 on give "77".
      size_t first = rest.find(' ');
      size_t second = rest.find(' ', first + 1);
      if (rest.substr(first + 1, second - first - 1) == self) {
        children.push_back(std::stoi(e.name));
      }
    }
    // Every child gets its signal before the first wait, so they end side by side. SIGKILL cannot
    // be caught, which is why the waits below need no time limit. A child that had already ended
    // is still listed until it is collected, and is collected here too.
    for (int pid : children) ::kill(pid, SIGKILL);
    for (int pid : children) ::waitpid(pid, nullptr, 0);
  }

  // Polls `done` until it holds or a generous deadline passes; then fails
  // with `what` and the daemon's log.
  bool WaitFor(const std::function<bool()>& done, const std::string& what) {
    // The steady clock is not moved by changes to the system time, so the limit is a true 60
    // seconds.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before the clock, so one that already holds returns at once. It is
    // called repeatedly until it is true and not again after that, which lets WaitExit pass a
    // condition that uses up the child's status.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        // Records the failure without leaving the test; a caller that cannot go on wraps the call
        // in ASSERT_TRUE.
        ADD_FAILURE() << "timed out waiting for " << what << "\nlog:\n"
                      << Log();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits for a child of ours (a daemon we inherited) to end; its status.
  int WaitExit(int pid) {
    // With WNOHANG, waitpid gives 0 while the child runs and -1 for a process that is not our
    // child, so only the child's end satisfies the condition. That call also collects the child: a
    // second WaitExit for the same id would run into the deadline.
    int status = -1;
    WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
            "process " + std::to_string(pid) + " to end");
    return status;
  }

  // Starts a program that has nothing to do with gazette; killed at the end.
  int StartOther(const std::string& program, const std::string& arg) {
    pid_t pid = 0;
    // posix_spawn wants a null-terminated array of non-const pointers but does not write through
    // them, hence the casts.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>(arg.c_str()), nullptr};
    // posix_spawn returns the error number itself instead of setting errno. It does not search
    // PATH, so the program must be given as a path.
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr,
                            argv.data(), environ),
              0);
    return pid;
  }

  // An id that no process has: that of a child that has ended and been
  // collected.
  static int EndedPid() {
    // The child leaves with _exit, so it neither flushes output buffers copied from the test nor
    // runs the test program's exit handlers. Once collected, its id is free; Linux hands out ids
    // in rising order, so it is unlikely to be in use again soon.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
  }

  static bool Alive(int pid) {
    // A child that has ended gives its id and is collected by this very call, so after a false
    // answer WaitExit can no longer obtain its status. A process that is not our child counts as
    // not alive.
    return ::waitpid(pid, nullptr, WNOHANG) == 0;  // our child, not ended
  }

  std::string PidPath() const { return DataDir() + "/gazette.pid"; }
  std::string LogPath() const { return DataDir() + "/gazette.log"; }
  // A log that does not exist yet reads as empty, so a wait can start polling before the daemon
  // has written anything.
  std::string Log() const {
    auto text = base::ReadFile(LogPath());
    return text ? *text : "";
  }
  // Counts over the whole log, which the daemon appends to: after a second start in the same
  // folder the start lines are found twice.
  int Count(const std::string& needle) const {
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find(needle); at != std::string::npos;
         at = log.find(needle, at + 1)) {
      ++n;
    }
    return n;
  }
  // The log with time stamps as [STAMP] (after checking their form) and
  // the elapsed time of each pass as X.
  std::string NormalizedLog() const {
    // A time stamp of any other form is left in the text and makes the comparison fail; that is
    // how the form is checked.
    static const std::regex stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\])");
    static const std::regex elapsed("Elapsed: [^\n]+");
    std::string out = std::regex_replace(Log(), stamp, "[STAMP]");
    return std::regex_replace(out, elapsed, "Elapsed: X");
  }

  // `up -d`, expecting the three success lines; the daemon's id.
  int StartDaemon() {
    // ASSERT macros need a void function, so a failed start is reported as -1 and the callers
    // check the id with ASSERT_GT before using it.
    RunResult r = Run({"up", "-d"});
    std::smatch m;
    static const std::regex started(R"(✓ Daemon started \(PID: (\d+)\)\n)");
    if (!std::regex_search(r.out, m, started)) {
      ADD_FAILURE() << "up -d: status " << r.status << "\n"
                    << r.out << r.err << "\nlog:\n"
                    << Log();
      return -1;
    }
    // The match points into r.out, so the result must stay alive and unchanged until the id has
    // been read.
    const int pid = std::stoi(m[1]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The search above accepts the line anywhere; rebuilding the full output around the id found
    // rejects anything extra.
    EXPECT_EQ(r.out, "✓ Daemon started (PID: " + std::to_string(pid) +
                         ")\nLog file: " + LogPath() +
                         "\nUse 'gazette down' to stop\n");
    // The PID file must be complete by the time up -d returns, and holds the bare number without a
    // newline.
    EXPECT_EQ(ReadData("gazette.pid"), std::to_string(pid));
    return pid;
  }

  // Only the first of the three lines has a time stamp. They end with "configured", which tests
  // wait for when they need the complete start text.
  std::string StartLines(const std::string& interval, int feeds) const {
    return "[STAMP] Daemon started. Sync interval: " + interval +
           "\nPID file: " + PidPath() + "\nFeeds: " + std::to_string(feeds) +
           " configured\n";
  }

  // The status lines bring their own newlines, so a caller can add the stale-file note after the
  // Status line.
  std::string DaemonBox(const std::string& status_lines) const {
    return top("Daemon", 49) + status_lines + "│  PID file:   " + PidPath() +
           "\n│  Log file:   " + LogPath() + "\n" + bottom() + "\n";
  }
  // The flag means that feeds.yaml exists, not that it can be read: a broken list still shows
  // EXISTS.
  std::string PathsBox(bool exists) const {
    return top("Paths", 50) + "│  Config:     " + FeedsPath() + "\n" +
           (exists ? "│              [EXISTS]\n"
                   : "│              [NOT FOUND - run 'gazette init']\n") +
           "│  Content:    " + ContentDir() + "\n" + bottom() + "\n";
  }

  // Destroyed only after TearDown has killed the daemon, so no running daemon loses its server.
  testsupport::LocalServer server_;
};

TEST_F(GazetteDaemonTest, DetachedDaemonSyncsOnItsTimerAndStopsWithDown) {
  server_.Serve("/feed.xml", {200, kFeed, "application/rss+xml", {}});
  ASSERT_TRUE(base::MakeDirs(DataDir()));
  WriteData("feeds.yaml", feedsYaml("1s", true,
                                    "feeds:\n"
                                    "    - name: Blog\n"
                                    "      url: " +
                                        server_.url("/feed.xml") +
                                        "\n      category: tech\n"));
  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);

  // The initial pass, then at least one pass on a tick.
  ASSERT_TRUE(WaitFor([&] { return Count("Sync complete") >= 2; },
                      "the initial pass and one tick"));
  // The list asks for 2 workers but has one feed, and 1 worker is expected. The same text serves
  // for both passes: the second finds the two articles already stored and still reports 2.
  const std::string pass =
      "  Concurrency: 1 workers\n"
      "  [Blog] OK: 2 articles\n"
      "  Elapsed: X\n"
      "[STAMP] Sync complete: 1 success, 0 failed, 2 total articles\n";
  // Only the beginning is compared, because further ticks may add passes while the log is being
  // read.
  EXPECT_THAT(NormalizedLog(),
              ::testing::StartsWith(StartLines("1s", 1) +
                                    "[STAMP] Running initial sync...\n" + pass +
                                    "[STAMP] Auto-syncing feeds...\n" + pass));
  EXPECT_TRUE(DataExists("content/tech/blog/2024-03-05-first-post.md"));
  EXPECT_TRUE(DataExists("content/tech/blog/2024-03-06-second-post.md"));

  // A second start changes nothing.
  RunResult again = Run({"up", "-d"});
  // The refusal is no failure of the command: status 0, the error on stderr and the advice on
  // stdout.
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "Error: Daemon already running (PID: " +
                           std::to_string(pid) + ")\n");
  EXPECT_EQ(again.out, "Use 'gazette down' to stop it first\n");
  // The refused start must not have put its own id into the file.
  EXPECT_EQ(ReadData("gazette.pid"), std::to_string(pid));

  RunResult status = Run({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.err, "");
  // Unread stays at 2 although several passes have run by now, so repeated syncs add no second
  // copies.
  EXPECT_EQ(status.out, header() +
                            DaemonBox("│  Status:     RUNNING (PID: " +
                                      std::to_string(pid) + ")\n") +
                            PathsBox(true) + top("Configuration", 42) +
                            "│  Sync enabled:  true\n"
                            "│  Interval:      1s\n"
                            "│  Concurrency:   2 workers\n"
                            "│  Sync on start: true\n" +
                            bottom() + "\n" + top("Statistics", 45) +
                            "│  Feeds:         1 configured\n"
                            "│  Unread:        2 articles\n" +
                            bottom() + "\n" + top("Feeds", 50) +
                            "│  [tech]\n"
                            "│    • Blog\n" +
                            bottom() + "\n");

  RunResult down = Run({"down"});
  EXPECT_EQ(down.status, 0);
  EXPECT_EQ(down.err, "");
  EXPECT_EQ(down.out, "✓ Daemon stopped (PID: " + std::to_string(pid) + ")\n");
  EXPECT_FALSE(DataExists("gazette.pid"));
  if (!testsupport::WindowsBinDir()) {
    // The daemon has to die of the signal itself; a clean-up followed by a normal exit would not
    // satisfy WIFSIGNALED.
    const int exit_status = WaitExit(pid);
    EXPECT_TRUE(WIFSIGNALED(exit_status) && WTERMSIG(exit_status) == SIGTERM)
        << exit_status;
  } else {
    // A Windows daemon's id is one of Wine's, not of this system: that it
    // ended shows in its log, which three more intervals leave unchanged.
    const std::string log = Log();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(Log(), log);
  }
  EXPECT_THAT(Run({"status"}).out,
              ::testing::HasSubstr("│  Status:     NOT RUNNING\n"));

  RunResult down_again = Run({"down"});
  // The PID file is already gone, so the answer carries no note about a stale file.
  EXPECT_EQ(down_again.out, "Daemon is not running\n");
  EXPECT_EQ(down_again.err, "");
}

// The lock holds the daemon's id as well: without its PID file the daemon
// is still found, and stopped.
TEST_F(GazetteDaemonTest, DownFindsTheDaemonWhosePIDFileWasDeleted) {
  ASSERT_TRUE(base::MakeDirs(DataDir()));
  // With an interval of an hour no tick falls within the test.
  WriteData("feeds.yaml", feedsYaml("1h", true, "feeds: []\n"));
  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return Count("Daemon started") >= 1; },
                      "the daemon's start"));
  ASSERT_TRUE(base::RemoveFile(DataDir() + "/gazette.pid"));

  RunResult down = Run({"down"});
  EXPECT_EQ(down.status, 0);
  EXPECT_EQ(down.err, "");
  EXPECT_EQ(down.out, "✓ Daemon stopped (PID: " + std::to_string(pid) + ")\n");
  const int exit_status = WaitExit(pid);
  EXPECT_TRUE(WIFSIGNALED(exit_status) && WTERMSIG(exit_status) == SIGTERM)
      << exit_status;
}

TEST_F(GazetteDaemonTest, BrokenListDuringTicksIsReportedAndSyncingResumes) {
  server_.Serve("/feed.xml", {200, kFeed, "application/rss+xml", {}});
  ASSERT_TRUE(base::MakeDirs(DataDir()));
  // An empty list keeps the start free of an initial pass, so the first pass in the log belongs to
  // a tick.
  WriteData("feeds.yaml", feedsYaml("1s", true, "feeds: []\n"));
  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);

  // No subscriptions: no initial pass; each tick still reports a pass.
  ASSERT_TRUE(WaitFor([&] { return Count("Sync complete") >= 1; }, "a tick"));
  // A tick with nothing to sync prints neither a Concurrency nor an Elapsed line, only its
  // announcement and the totals.
  EXPECT_THAT(NormalizedLog(),
              ::testing::StartsWith(
                  StartLines("1s", 0) +
                  "[STAMP] Auto-syncing feeds...\n"
                  "[STAMP] Sync complete: 0 success, 0 failed, 0 total "
                  "articles\n"));

  // Both brackets stay open, so the text is not valid YAML.
  const std::string broken = "sync: [\nfeeds: {\n";
  WriteData("feeds.yaml", broken);
  // The message the store gives for this file, as any command reports it.
  RunResult feeds = Run({"feeds"});
  // Takes the last line of the output, with its newline. Starting the search at size - 2 steps
  // over the final newline: in "usage\nparse x\n", 14 characters long, it begins at 12, finds the
  // newline at 5 and cuts from 6. Without an earlier newline, npos + 1 is 0 and the whole text is
  // taken.
  const std::string message =
      feeds.err.substr(feeds.err.rfind('\n', feeds.err.size() - 2) + 1);
  ASSERT_THAT(message, ::testing::StartsWith("parse feeds.yaml: "));
  const std::string reload_error = "Error: Failed to reload config: " + message;
  // The second error shows that the daemon survived the first one and kept ticking.
  ASSERT_TRUE(
      WaitFor([&] { return Count(reload_error) >= 2; }, "two failed reloads"));

  // Mended, with a subscription added meanwhile.
  WriteData("feeds.yaml", feedsYaml("1s", true,
                                    "feeds:\n"
                                    "    - name: Blog\n"
                                    "      url: " +
                                        server_.url("/feed.xml") +
                                        "\n      category: tech\n"));
  ASSERT_TRUE(WaitFor(
      [&] {
        // This line cannot come from an earlier pass, since those ran without subscriptions and
        // reported 0 success.
        return Count("Sync complete: 1 success, 0 failed, 2 total articles") >=
               1;
      },
      "a pass after the mend"));
  EXPECT_TRUE(DataExists("content/tech/blog/2024-03-05-first-post.md"));
  // Each reload error follows the line that announces the tick.
  EXPECT_NE(Log().find("] Auto-syncing feeds...\n" + reload_error),
            std::string::npos);

  RunResult down = Run({"down"});
  EXPECT_EQ(down.out, "✓ Daemon stopped (PID: " + std::to_string(pid) + ")\n");
  WaitExit(pid);
}

TEST_F(GazetteDaemonTest, IntervalTexts) {
  // One interval as written in feeds.yaml, quotes included, with the log text it must lead to.
  struct Case {
    std::string interval;
    std::string lines;  // before the start lines
    // The interval as the daemon prints it, with the seconds spelled out: 2h30m becomes 2h30m0s.
    std::string shown;
  };
  // An empty or unreadable text falls back to 30 minutes without a word, while a readable duration
  // of zero or less is reported first and then replaced.
  const std::vector<Case> cases = {
      {"\"\"", "", "30m0s"},
      {"ninety minutes", "", "30m0s"},
      {"2h30m", "", "2h30m0s"},
      {"0s", "[STAMP] Sync interval 0s is not positive, using 30m0s\n",
       "30m0s"},
      {"-5m", "[STAMP] Sync interval -5m0s is not positive, using 30m0s\n",
       "30m0s"},
  };
  ASSERT_TRUE(base::MakeDirs(DataDir()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    // The daemon appends to its log, so it is emptied for each case; otherwise the count of 1
    // below would only fit the first.
    WriteData("gazette.log", "");
    WriteData("feeds.yaml", feedsYaml(c.interval, true, "feeds: []\n"));
    const int pid = StartDaemon();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(
        WaitFor([&] { return Count("configured\n") == 1; }, "the start lines"));
    // The whole log can be compared here: the empty list prevents an initial pass, and the
    // shortest interval in use, 30 minutes, prevents a tick.
    EXPECT_EQ(NormalizedLog(), c.lines + StartLines(c.shown, 0));
    EXPECT_EQ(Run({"down"}).out,
              "✓ Daemon stopped (PID: " + std::to_string(pid) + ")\n");
    WaitExit(pid);
  }
}

TEST_F(GazetteDaemonTest, StopRequestRemovesThePIDFileOnlyWhileItIsItsOwn) {
  ASSERT_TRUE(base::MakeDirs(DataDir()));
  WriteData("feeds.yaml", feedsYaml("1h", true, "feeds: []\n"));

  int pid = StartDaemon();
  ASSERT_GT(pid, 0);
  // Once the last start line is written, the signal meets a daemon that is up and not one still
  // starting.
  ASSERT_TRUE(WaitFor([&] { return Count("configured\n") == 1; }, "start"));
  // The signal is sent directly rather than through down, so the removal of the PID file is the
  // daemon's own work.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = WaitExit(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(DataExists("gazette.pid"));

  // The file names another process by now: it stays.
  pid = StartDaemon();
  ASSERT_GT(pid, 0);
  // Two, because the log still holds the start lines of the first daemon.
  ASSERT_TRUE(WaitFor([&] { return Count("configured\n") == 2; }, "start"));
  WriteData("gazette.pid", "12345");
  // SIGINT this time, so both stop signals are covered, and the exit status must name the one that
  // was sent.
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  status = WaitExit(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(ReadData("gazette.pid"), "12345");
}

// PID files whose number names no daemon: down and status treat them alike,
// and up -d starts a new daemon in their place.
TEST_F(GazetteDaemonTest, PIDFilesThatNameNoDaemon) {
  // A live process that is not gazette: it must survive every command that finds its id in the PID
  // file.
  const int other = StartOther("/bin/sleep", "300");
  ASSERT_GT(other, 0);
  struct Case {
    std::string name;
    std::string content;
    bool stale;  // removed, with the note; else left as it is
  };
  // What decides is whether the content is a number. Text that is none stays in place without a
  // note; a number that names no daemon is stale and removed. Zero and negative numbers matter
  // because kill takes 0 as the caller's process group and -1 as every process it may signal, so
  // they must never be used as a daemon's id.
  const std::vector<Case> cases = {
      {"no number", "not a pid\n", false},
      {"empty", "", false},
      {"ended process", std::to_string(EndedPid()), true},
      {"zero", "0", true},
      {"negative", "-1", true},
      {"unrelated live process", std::to_string(other), true},
      {"this test itself", std::to_string(::getpid()), true},
  };
  ASSERT_TRUE(base::MakeDirs(DataDir()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteData("gazette.pid", c.content);
    RunResult down = Run({"down"});
    EXPECT_EQ(down.status, 0);
    EXPECT_EQ(down.err, "");
    EXPECT_EQ(down.out, c.stale ? "Daemon is not running (stale PID file "
                                  "removed)\n"
                                : "Daemon is not running\n");
    EXPECT_EQ(DataExists("gazette.pid"), !c.stale);

    // Written again because down may just have removed it, and status has to meet the same file.
    WriteData("gazette.pid", c.content);
    RunResult status = Run({"status"});
    EXPECT_EQ(status.status, 0);
    const std::string not_running = "│  Status:     NOT RUNNING\n";
    EXPECT_EQ(
        status.out,
        header() +
            DaemonBox(not_running + (c.stale ? "│  Note:       Stale PID file "
                                               "removed\n"
                                             : "")) +
            PathsBox(false) + top("Configuration", 42) + kNoConfiguration +
            bottom() + "\n");
    EXPECT_EQ(DataExists("gazette.pid"), !c.stale);
    if (c.stale) {
      // Now stopped: the note is not repeated.
      EXPECT_EQ(Run({"status"}).out, header() + DaemonBox(not_running) +
                                         PathsBox(false) +
                                         top("Configuration", 42) +
                                         kNoConfiguration + bottom() + "\n");
    }
  }
  // Neither command signalled the process whose id it had read.
  EXPECT_TRUE(Alive(other));
  // Looking at or stopping a daemon must not create a subscription list.
  EXPECT_FALSE(DataExists("feeds.yaml"));

  // up -d over an unrelated process's id: a new daemon, the other untouched.
  WriteData("gazette.pid", std::to_string(other));
  WriteData("feeds.yaml", feedsYaml("1h", true, "feeds: []\n"));
  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);
  // The id in the old file must be replaced, not adopted as that of a running daemon.
  EXPECT_NE(pid, other);
  EXPECT_TRUE(Alive(other));
  EXPECT_EQ(Run({"down"}).out,
            "✓ Daemon stopped (PID: " + std::to_string(pid) + ")\n");
  WaitExit(pid);
  EXPECT_TRUE(Alive(other));
}

// One daemon per data folder: beside a running daemon, a foreground or a
// detached start is refused with the same message, and the first daemon
// stays the one recorded.
TEST_F(GazetteDaemonTest, SecondStartOfEitherFormIsRefused) {
  ASSERT_TRUE(base::MakeDirs(DataDir()));
  WriteData("feeds.yaml", feedsYaml("1h", true, "feeds: []\n"));
  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);
  const std::string refused =
      "Error: Daemon already running (PID: " + std::to_string(pid) + ")\n";
  // The first element names its type so that the list's element type can be deduced; the second is
  // converted to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"up"}, {"up", "-d"}}) {
    // The trace shows 1 for the foreground form and 2 for the detached one.
    SCOPED_TRACE(args.size());
    testsupport::RunOptions options;
    options.home = home_.path();
    options.timeout_seconds = 30;  // a foreground daemon would never end
    RunResult r = testsupport::RunProgram("gazette", args, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, refused);
    EXPECT_EQ(r.out, "Use 'gazette down' to stop it first\n");
    EXPECT_EQ(ReadData("gazette.pid"), std::to_string(pid));
  }
  EXPECT_TRUE(Alive(pid));
  EXPECT_EQ(Run({"down"}).out,
            "✓ Daemon stopped (PID: " + std::to_string(pid) + ")\n");
  WaitExit(pid);
  // Checked after WaitExit, when the daemon has certainly ended, so a lock still held would belong
  // to another process.
  EXPECT_FALSE(base::FileLock::IsHeld(DataDir() + "/gazette.pid.lock"));
}

// A daemon started in the foreground with a flag after `up` is the daemon:
// status sees it running and leaves its PID file, down stops it.
TEST_F(GazetteDaemonTest, ForegroundDaemonWithFlagsIsRecognised) {
  ASSERT_TRUE(base::MakeDirs(DataDir()));
  WriteData("feeds.yaml", feedsYaml("1h", true, "feeds: []\n"));
  const std::string program = testsupport::ProgramPath("gazette");
  const std::string home = "HOME=" + home_.path();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                             const_cast<char*>("up"),
                             const_cast<char*>("--detach=false"), nullptr};
  // HOME is the entire environment: it points the daemon at this test's folder, and nothing else
  // is inherited.
  std::vector<char*> env = {const_cast<char*>(home.c_str()), nullptr};
  // Sends the daemon's output to /dev/null, so that it does not mix with the test's own.
  posix_spawn_file_actions_t quiet;
  ASSERT_EQ(::posix_spawn_file_actions_init(&quiet), 0);
  ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &quiet, nullptr,
                                    argv.data(), env.data());
  ::posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  const std::string id = std::to_string(pid);
  // The file must hold the id of the spawned process itself, so a foreground start may not move to
  // another process.
  ASSERT_TRUE(WaitFor([&] { return ReadData("gazette.pid") == id; },
                      "the foreground daemon's PID file"));

  RunResult status = Run({"status"});
  EXPECT_EQ(status.status, 0);
  // The whole box is matched, so a note about a stale file between the status and the paths would
  // fail the test.
  EXPECT_THAT(status.out, ::testing::HasSubstr(DaemonBox(
                              "│  Status:     RUNNING (PID: " + id + ")\n")));
  EXPECT_EQ(ReadData("gazette.pid"), id);
  EXPECT_EQ(Run({"down"}).out, "✓ Daemon stopped (PID: " + id + ")\n");
  WaitExit(pid);
}

// Two detached starts at the same moment: one daemon, whose id both the PID
// file and the refusal of the other start give.
TEST_F(GazetteDaemonTest, TwoDetachedStartsAtOnceMakeOneDaemon) {
  ASSERT_TRUE(base::MakeDirs(DataDir()));
  WriteData("feeds.yaml", feedsYaml("1h", true, "feeds: []\n"));
  // Each thread writes only its own element and both are joined before the results are read, so no
  // lock is needed.
  RunResult results[2];
  std::thread first([&] { results[0] = Run({"up", "-d"}); });
  std::thread second([&] { results[1] = Run({"up", "-d"}); });
  first.join();
  second.join();
  static const std::regex started(R"(✓ Daemon started \(PID: (\d+)\)\n)");
  std::smatch m;
  // Either start may win. If the first output has no success line the second is assumed to have
  // it, and the search below fails the test if neither has.
  const int winner = std::regex_search(results[0].out, m, started) ? 0 : 1;
  ASSERT_TRUE(std::regex_search(results[winner].out, m, started))
      << results[0].out << results[0].err << results[1].out << results[1].err;
  const int pid = std::stoi(m[1]);
  // Turns 0 into 1 and 1 into 0.
  const RunResult& loser = results[1 - winner];
  EXPECT_EQ(loser.status, 0);
  EXPECT_EQ(loser.err, "Error: Daemon already running (PID: " +
                           std::to_string(pid) + ")\n");
  EXPECT_EQ(loser.out, "Use 'gazette down' to stop it first\n");
  EXPECT_EQ(ReadData("gazette.pid"), std::to_string(pid));
  EXPECT_EQ(Run({"down"}).out,
            "✓ Daemon stopped (PID: " + std::to_string(pid) + ")\n");
  WaitExit(pid);
  // No other daemon was left running.
  EXPECT_FALSE(base::FileLock::IsHeld(DataDir() + "/gazette.pid.lock"));
}

// A PID file that cannot be written: the started daemon is terminated, so
// none is left running untracked, and the start fails.
TEST_F(GazetteDaemonTest, DetachedStartWithoutPIDFileStopsItsChild) {
  // A folder in the place of the PID file makes every attempt to open it for writing fail.
  ASSERT_TRUE(base::MakeDirs(DataDir() + "/gazette.pid"));
  WriteData("feeds.yaml", feedsYaml("1h", true, "feeds: []\n"));
  RunResult r = Run({"up", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            Failure("write PID file: open " + PidPath() + ": is a directory",
                    kUpUsage));
  // The child recorded its id in the lock file before it was stopped.
  const int child = std::stoi(ReadData("gazette.pid.lock"));
  ASSERT_GT(child, 0);
  // The child was handed to this process when up ended; had it been left running, this wait would
  // time out.
  WaitExit(child);
  EXPECT_FALSE(base::FileLock::IsHeld(DataDir() + "/gazette.pid.lock"));
}

// A fresh home: the data folder is made for the log and the PID file.
TEST_F(GazetteDaemonTest, DetachedStartWithoutDataFolderMakesIt) {
  // Confirms the starting point: with no data folder there is no feeds.yaml either, and the daemon
  // must start all the same.
  ASSERT_FALSE(base::Stat(DataDir()).has_value());
  const int pid = StartDaemon();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return Count("Daemon started") >= 1; },
                      "the daemon's start"));
  EXPECT_EQ(Run({"down"}).out,
            "✓ Daemon stopped (PID: " + std::to_string(pid) + ")\n");
  WaitExit(pid);
}

TEST_F(GazetteDaemonTest, DetachedStartWhereTheDataFolderCannotBeMade) {
  // A file blocks the path above the data folder, and the expected error names that path, not the
  // folder below it.
  home_.Write(".local/share", "a file where a folder belongs");
  RunResult r = Run({"up", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string message = "create data dir: mkdir " +
                              home_.Join(".local/share") + ": not a directory";
  EXPECT_EQ(r.err, Failure(message, kUpUsage));
}

TEST_F(GazetteDaemonTest, StatusOnAFreshMachine) {
  RunResult r = Run({"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, header() + DaemonBox("│  Status:     NOT RUNNING\n") +
                       PathsBox(false) + top("Configuration", 42) +
                       kNoConfiguration + bottom() + "\n");
  // Even on a fresh home status makes the content folder, but it does not make a subscription
  // list.
  EXPECT_TRUE(base::Stat(ContentDir()).has_value());
  EXPECT_FALSE(DataExists("feeds.yaml"));
}

// The title also goes into the URL, which keeps the URLs of differently titled articles distinct;
// it must therefore be plain enough for both YAML and a URL.
std::string article(const std::string& category, const std::string& feed,
                    const std::string& title, const std::string& read_at) {
  return "---\ncategory: " + category + "\nfeed: " + feed +
         "\npublished_at: 2024-03-05T09:30:00Z\nread_at: " + read_at +
         "\ntitle: " + title + "\nurl: https://x.example/" + title +
         "\n---\n\nbody\n";
}

TEST_F(GazetteDaemonTest, StatusOfConfiguredStores) {
  // The zero time, in year 1, stands for an article that has not been read.
  const std::string unread = "0001-01-01T00:00:00Z";
  // Uneven on purpose for the expectations below: a category that returns after another one, an
  // empty category, and a negative concurrency.
  WriteData("feeds.yaml",
            "sync:\n    enabled: false\n    interval: 2h30m\n    jitter: 15\n"
            "    on_startup: false\n    concurrency: -3\n"
            "feeds:\n"
            "    - name: Alpha\n      url: https://a.example/rss\n"
            "      category: tech\n"
            "    - name: Beta\n      url: https://b.example/rss\n"
            "      category: ai\n"
            "    - name: Gamma\n      url: https://c.example/rss\n"
            "      category: tech\n"
            "    - name: Delta\n      url: https://d.example/rss\n"
            "      category: \"\"\n");
  WriteData("content/tech/alpha/2024-03-05-a1.md",
            article("tech", "Alpha", "a1", unread));
  WriteData("content/tech/alpha/2024-03-05-a2.md",
            article("tech", "Alpha", "a2", unread));
  WriteData("content/ai/beta/2024-03-05-b1.md",
            article("ai", "Beta", "b1", unread));
  // A read article in the archive, which the unread count of 3 must leave out.
  WriteData("content/archive/ai/beta/2024-03-05-b0.md",
            article("ai", "Beta", "b0", "2024-03-06T00:00:00Z"));
  // Compared after the command to show that status does not rewrite the list, odd values included.
  const std::string before = ReadData("feeds.yaml");

  RunResult r = Run({"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Settings appear as written, so 2h30m is not expanded and -3 workers is shown, while the
  // suggested command takes over interval and jitter but offers 5 as concurrency. Categories
  // follow their first appearance, which puts Gamma beside Alpha although Beta comes between them
  // in the file.
  EXPECT_EQ(r.out, header() + DaemonBox("│  Status:     NOT RUNNING\n") +
                       PathsBox(true) + top("Configuration", 42) +
                       "│  Sync enabled:  false\n"
                       "│  Interval:      2h30m\n"
                       "│  Concurrency:   -3 workers\n"
                       "│  Sync on start: false\n"
                       "│  Jitter:        15s\n"
                       "│  Timed syncs are off; to turn them on: gazette init "
                       "--force --interval 2h30m --concurrency 5 --jitter 15 "
                       "--on-startup=false\n" +
                       bottom() + "\n" + top("Statistics", 45) +
                       "│  Feeds:         4 configured\n"
                       "│  Unread:        3 articles\n" +
                       bottom() + "\n" + top("Feeds", 50) +
                       "│  [tech]\n"
                       "│    • Alpha\n"
                       "│    • Gamma\n"
                       "│  [ai]\n"
                       "│    • Beta\n"
                       "│  []\n"
                       "│    • Delta\n" +
                       bottom() + "\n");
  EXPECT_EQ(ReadData("feeds.yaml"), before);

  // Settings without subscriptions, an empty interval, no jitter.
  WriteData("feeds.yaml",
            "sync:\n    enabled: true\n    interval: \"\"\n    jitter: 0\n"
            "    on_startup: true\n    concurrency: 5\nfeeds: []\n");
  r = Run({"status"});
  // With syncing on there is no hint, and a jitter of 0 has no line. An empty interval leaves its
  // value blank, and without subscriptions the Feeds box is dropped, leaving one extra blank line
  // at the end.
  EXPECT_EQ(r.out, header() + DaemonBox("│  Status:     NOT RUNNING\n") +
                       PathsBox(true) + top("Configuration", 42) +
                       "│  Sync enabled:  true\n"
                       "│  Interval:      \n"
                       "│  Concurrency:   5 workers\n"
                       "│  Sync on start: true\n" +
                       bottom() + "\n" + top("Statistics", 45) +
                       "│  Feeds:         0 configured\n"
                       "│  Unread:        0 articles\n" +
                       bottom() + "\n\n");

  // A list that exists but does not load: EXISTS, and no configuration.
  WriteData("feeds.yaml", "sync: [\n");
  r = Run({"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, header() + DaemonBox("│  Status:     NOT RUNNING\n") +
                       PathsBox(true) + top("Configuration", 42) +
                       kNoConfiguration + bottom() + "\n");
  // The broken text is kept as it is, so the user can still mend it.
  EXPECT_EQ(ReadData("feeds.yaml"), "sync: [\n");
}

}  // namespace
