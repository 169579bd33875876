// gazette up and down: the background sync daemon.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/duration.h"
#include "base/file.h"
#include "base/process.h"
#include "base/time.h"
#include "commands.h"
#include "config/config.h"
#include "daemon.h"
#include "feedsync/engine.h"
#include "feedsync/feedsync.h"
#include "feedsync/ticker.h"
#include "fsstore/store.h"
#include "gazette/daemon.h"
#include "gazette/service.h"
#include "output/output.h"

namespace gazette {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr base::Duration kDefaultInterval = std::chrono::minutes(30);
constexpr auto kStartCheckDelay = std::chrono::milliseconds(500);
// How long `up -d` waits beyond kStartCheckDelay for its child to take the
// daemon lock (or end) before it takes the child for started.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockPoll = std::chrono::milliseconds(50);

std::string stamp(const base::Clock& clock) {
  return base::LocalStamp(clock.Now());
}

// The timer period from the `interval` text. Empty or unreadable texts mean
// the default, silently. A zero or negative period cannot drive a timer; it
// also gets the default, and `note` says so.
base::Duration syncInterval(const std::string& text, std::string* note) {
  if (text.empty()) return kDefaultInterval;
  auto parsed = base::ParseDuration(text);
  if (!parsed) return kDefaultInterval;
  if (parsed->count() <= 0) {
    *note = fmt::format("Sync interval {} is not positive, using {}",
                        base::FormatDuration(*parsed),
                        base::FormatDuration(kDefaultInterval));
    return kDefaultInterval;
  }
  return *parsed;
}

// A pass's lines as results arrive: "  [name] OK: N articles", N the
// entries mapped (stored before or now), or "  [name] Failed: <error>".
class passReporter final : public feedsync::Reporter {
 public:
  explicit passReporter(const output::Printer& out) : out_(out) {}
  void Report(const feedsync::FeedResult& result) override {
    if (result.success) {
      out_.Text("  [{}] OK: {} articles", result.feed->name, result.articles);
    } else {
      out_.Text("  [{}] Failed: {}", result.feed->name, *result.error);
    }
  }

 private:
  const output::Printer& out_;
};

// One concurrent pass over the subscriptions of feeds.yaml as `feeds` gave
// them, with a feed client for the settings as they are now, and its
// summary line, stamped after the pass.
void syncAndReport(const app::Context& app, const fsstore::FeedsConfig& feeds) {
  const output::Printer& out = app.printer();
  SyncSummary summary;
  if (!feeds.feeds.empty()) {
    const auto start = app.clock().SteadyNow();
    const int workers =
        feedsync::WorkerCount(feeds.sync.concurrency, feeds.feeds.size());
    out.Text("  Concurrency: {} workers", workers);
    passReporter reporter(out);
    auto synced = Service(app).Sync(
        {.jobs = workers,
         .reports = SyncRequest::Reports::kAsDone,
         .transport = feedsync::ClientTransport(app.NewFeedClient())},
        reporter);
    if (synced) {
      summary = *synced;
    } else {
      out.Error("Failed to reload config: {}", synced.error());
    }
    const auto elapsed = app.clock().SteadyNow() - start;
    out.Text("  Elapsed: {}",
             base::FormatDuration(base::RoundDuration(
                 std::chrono::duration_cast<base::Duration>(elapsed),
                 std::chrono::milliseconds(1))));
  }
  out.Text("[{}] Sync complete: {} success, {} failed, {} total articles",
           stamp(app.clock()), summary.succeeded, summary.failed,
           summary.entries);
}

// The id of the daemon that holds the lock of this data folder, if one does:
// the id it recorded in the lock file, or the PID file's while it has not
// recorded one yet (0 when neither says).
std::optional<int> runningDaemon(const config::Folders& folders) {
  const std::string lock_path = LockFilePath(folders);
  if (!base::FileLock::IsHeld(lock_path)) return std::nullopt;
  if (auto pid = ReadPID(lock_path); pid && *pid > 0) return *pid;
  if (auto pid = ReadPID(PidFilePath(folders)); pid && *pid > 0) return *pid;
  return 0;
}

// The refusal of a second daemon.
void reportRunning(const output::Printer& out, int pid) {
  out.Error("Daemon already running (PID: {})", pid);
  out.Text("Use 'gazette down' to stop it first");
}

// Waits until the started child holds the daemon lock, or has ended, or
// kLockWait has passed; whether it is still alive.
bool waitForLock(const config::Folders& folders, int child) {
  const auto deadline = SteadyClock::now() + kLockWait;
  while (IsProcessRunning(child)) {
    if (runningDaemon(folders) == child || SteadyClock::now() >= deadline) {
      return true;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  return false;
}

// Removes the PID file if it still names this process: after `down` it may
// already be gone, or name a daemon started since.
void removeOwnPIDFile(const std::string& path) {
  auto pid = ReadPID(path);
  if (pid && *pid == base::CurrentPid()) {
    [[maybe_unused]] auto removed = base::RemoveFile(path);
  }
}

}  // namespace

base::Status startDetached(const app::Context& app) {
  const output::Printer& out = app.printer();
  const std::string pid_path = PidFilePath(app.folders());
  if (std::optional<int> running = runningDaemon(app.folders())) {
    reportRunning(out, *running);
    return {};
  }
  auto exe = base::ExecutablePath();
  if (!exe) return base::WrapFail("get executable path", exe.error());
  const std::string log_path = LogFilePath(app.folders());
  // A fresh home has no data folder yet; every other command makes it too.
  if (base::Status made = base::MakeDirs(app.folders().data); !made) {
    return base::WrapFail("create data dir", made.error());
  }
  auto log = base::AppendFile::Open(log_path);
  if (!log) return base::WrapFail("open log file", log.error());
  auto child =
      base::StartDetached(*exe, DaemonArgs(), base::DirName(*exe), *log);
  if (!child) return base::WrapFail("start daemon", child.error());
  std::this_thread::sleep_for(kStartCheckDelay);
  if (!waitForLock(app.folders(), *child)) {
    // A daemon started at the same moment took the lock first.
    if (std::optional<int> running = runningDaemon(app.folders())) {
      reportRunning(out, *running);
      return {};
    }
    return base::Failf("daemon failed to start, check log: {}", log_path);
  }
  if (auto written = WritePID(pid_path, *child); !written) {
    // Without its PID file the daemon could be neither seen nor stopped.
    if (auto process = base::FindProcess(*child)) {
      [[maybe_unused]] auto ended = process->Terminate();
    }
    return base::WrapFail("write PID file", written.error());
  }
  out.Success("Daemon started (PID: {})", *child);
  out.Text("Log file: {}", log_path);
  out.Text("Use 'gazette down' to stop");
  return {};
}

base::Status runForeground(const app::Context& app) {
  const output::Printer& out = app.printer();
  TW_TRY(fsstore::Store store, app.OpenStore());
  TW_TRY(fsstore::FeedsConfig feeds, store.LoadFeeds());

  std::string interval_note;
  const base::Duration interval =
      syncInterval(feeds.sync.interval, &interval_note);
  // Kept from the start; the subscriptions are read again at every tick.
  const bool enabled = feeds.sync.enabled;
  const int64_t jitter = feeds.sync.jitter;

  // One daemon per data folder: the lock is held until the process ends.
  base::Result<base::FileLock> lock =
      base::FileLock::TryAcquire(LockFilePath(app.folders()));
  if (!lock) {
    if (!lock.error().Is(base::ErrorKind::kAlreadyExists)) {
      return base::WrapFail("lock daemon", lock.error());
    }
    reportRunning(out, runningDaemon(app.folders()).value_or(0));
    return {};
  }
  [[maybe_unused]] auto recorded =
      lock->Record(std::to_string(base::CurrentPid()));

  const std::string pid_path = PidFilePath(app.folders());
  [[maybe_unused]] auto written = WritePID(pid_path, base::CurrentPid());
  // Before any sync thread exists, so that a stop request always reaches
  // this handler, even in the middle of a pass.
  base::OnStopRequest([pid_path] { removeOwnPIDFile(pid_path); });

  if (!interval_note.empty()) {
    out.Text("[{}] {}", stamp(app.clock()), interval_note);
  }
  out.Text("[{}] Daemon started. Sync interval: {}", stamp(app.clock()),
           base::FormatDuration(interval));
  out.Text("PID file: {}", pid_path);
  out.Text("Feeds: {} configured", feeds.feeds.size());

  if (!feeds.feeds.empty()) {
    out.Text("[{}] Running initial sync...", stamp(app.clock()));
    syncAndReport(app, feeds);
  }

  // The first timed pass comes one interval after the initial one ends.
  feedsync::Ticker ticker(app.clock(), interval, enabled ? jitter : 0,
                          std::random_device{}());
  while (true) {
    ticker.Wait();
    if (!enabled) continue;
    out.Text("[{}] Auto-syncing feeds...", stamp(app.clock()));
    auto reloaded = store.LoadFeeds();
    if (!reloaded) {
      out.Error("Failed to reload config: {}", reloaded.error());
      continue;
    }
    syncAndReport(app, *reloaded);
  }
}

base::Status stopDaemon(const app::Context& app) {
  const output::Printer& out = app.printer();
  const std::string pid_path = PidFilePath(app.folders());
  auto pid = ReadPID(pid_path);
  if (!pid) {
    // A PID file deleted by hand: the daemon that holds the lock recorded
    // its id there too.
    const std::optional<int> held = runningDaemon(app.folders());
    if (!held || *held <= 0) {
      out.Text("Daemon is not running");
      return {};
    }
    pid = *held;
  }
  if (IsDaemonRunning(*pid)) {
    auto process = base::FindProcess(*pid);
    if (!process) return base::WrapFail("find process", process.error());
    if (auto killed = process->Terminate(); !killed) {
      return base::WrapFail("kill process", killed.error());
    }
    [[maybe_unused]] auto removed = base::RemoveFile(pid_path);
    out.Success("Daemon stopped (PID: {})", *pid);
    return {};
  }
  // Gone, or the id now belongs to another program, which is left alone.
  [[maybe_unused]] auto removed = base::RemoveFile(pid_path);
  out.Text("Daemon is not running (stale PID file removed)");
  return {};
}

cli::Command upCmd(const app::Context& app) {
  cli::Command cmd("up", "Start sync daemon");
  cmd.Long("Start the RSS sync daemon. Use -d to run in background.")
      .BoolFlag("detach", 'd', false, "Run in background (detached mode)")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        return ctx.Bool("detach") ? startDetached(app) : runForeground(app);
      });
  return cmd;
}

cli::Command downCmd(const app::Context& app) {
  cli::Command cmd("down", "Stop sync daemon");
  cmd.Run(
      [&app](const cli::Context&) -> base::Status { return stopDaemon(app); });
  return cmd;
}

}  // namespace gazette
