// gazette up and down: the background sync daemon.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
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
#include "feedsync/feedsync.h"
#include "fsstore/store.h"
#include "output/output.h"

namespace gazette {
namespace {

using Clock = std::chrono::steady_clock;

constexpr base::Duration kDefaultInterval = std::chrono::minutes(30);
constexpr auto kStartCheckDelay = std::chrono::milliseconds(500);

// The arguments with which the daemon runs: the detached child is started
// with exactly these, and a process is taken for the daemon only when it has
// them.
const std::vector<std::string>& daemonArgs() {
  static const std::vector<std::string> args = {"up"};
  return args;
}

std::string stamp() { return base::LocalStamp(base::Now()); }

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

// base + n * step, held at the clock's end instead of overflowing (an
// interval of a few hundred years is a valid text).
Clock::time_point addSteps(Clock::time_point base, base::Duration step,
                           int64_t n) {
  const auto room = Clock::time_point::max() - base;
  const auto step_ticks = std::chrono::duration_cast<Clock::duration>(step);
  if (n > 0 && step_ticks.count() > room.count() / n) {
    return Clock::time_point::max();
  }
  return base + step_ticks * n;
}

// One concurrent pass and its summary line, stamped after the pass.
void syncAndReport(const fsstore::Store& store,
                   const fsstore::FeedsConfig& feeds) {
  const auto [success, failed, articles] = feedsync::doSync(store, feeds);
  output::PrintText(
      "[{}] Sync complete: {} success, {} failed, {} total articles", stamp(),
      success, failed, articles);
}

// Removes the PID file if it still names this process: after `down` it may
// already be gone, or name a daemon started since.
void removeOwnPIDFile(const std::string& path) {
  auto pid = readPID(path);
  if (pid && *pid == base::CurrentPid()) {
    [[maybe_unused]] auto removed = base::RemoveFile(path);
  }
}

}  // namespace

std::string pidFilePath() {
  return base::JoinPath({config::DataDir(), "gazette.pid"});
}

std::string logFilePath() {
  return base::JoinPath({config::DataDir(), "gazette.log"});
}

base::Result<int> readPID(const std::string& path) {
  TW_TRY(std::string text, base::ReadFile(path));
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digits_start = i;
  int64_t value = 0;
  constexpr int64_t kLimit = std::numeric_limits<int>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit + 1) return base::Fail("PID out of range");
  }
  if (i == digits_start) return base::Fail("no PID in file");
  if (negative) value = -value;
  if (value > kLimit || value < std::numeric_limits<int>::min()) {
    return base::Fail("PID out of range");
  }
  return static_cast<int>(value);
}

base::Status writePID(const std::string& path, int pid) {
  TW_TRY_STATUS(base::MakeDirs(base::DirName(path), 0755));
  return base::WriteFileAtomic(path, std::to_string(pid), 0644);
}

bool isProcessRunning(int pid) { return base::ProcessAlive(pid); }

bool isDaemonRunning(int pid) {
  return base::ProcessAlive(pid) && base::RunsSelfWith(pid, daemonArgs());
}

base::Status startDetached() {
  const std::string pid_path = pidFilePath();
  if (auto pid = readPID(pid_path); pid && isDaemonRunning(*pid)) {
    output::PrintError("Daemon already running (PID: {})", *pid);
    output::PrintText("Use 'gazette down' to stop it first");
    return {};
  }
  auto exe = base::ExecutablePath();
  if (!exe) return base::WrapFail("get executable path", exe.error());
  const std::string log_path = logFilePath();
  auto log = base::AppendFile::Open(log_path);
  if (!log) return base::WrapFail("open log file", log.error());
  auto child =
      base::StartDetached(*exe, daemonArgs(), base::DirName(*exe), *log);
  if (!child) return base::WrapFail("start daemon", child.error());
  std::this_thread::sleep_for(kStartCheckDelay);
  if (!isProcessRunning(*child)) {
    return base::Failf("daemon failed to start, check log: {}", log_path);
  }
  if (auto written = writePID(pid_path, *child); !written) {
    return base::WrapFail("write PID file", written.error());
  }
  output::PrintSuccess("Daemon started (PID: {})", *child);
  output::PrintText("Log file: {}", log_path);
  output::PrintText("Use 'gazette down' to stop");
  return {};
}

base::Status runForeground() {
  TW_TRY(fsstore::Store store, fsstore::New());
  TW_TRY(fsstore::FeedsConfig feeds, store.LoadFeeds());

  std::string interval_note;
  const base::Duration interval =
      syncInterval(feeds.sync.interval, &interval_note);
  // Kept from the start; the subscriptions are read again at every tick.
  const bool enabled = feeds.sync.enabled;

  const std::string pid_path = pidFilePath();
  [[maybe_unused]] auto written = writePID(pid_path, base::CurrentPid());
  // Before any sync thread exists, so that a stop request always reaches
  // this handler, even in the middle of a pass.
  base::OnStopRequest([pid_path] { removeOwnPIDFile(pid_path); });

  if (!interval_note.empty()) {
    output::PrintText("[{}] {}", stamp(), interval_note);
  }
  output::PrintText("[{}] Daemon started. Sync interval: {}", stamp(),
                    base::FormatDuration(interval));
  output::PrintText("PID file: {}", pid_path);
  output::PrintText("Feeds: {} configured", feeds.feeds.size());

  if (!feeds.feeds.empty()) {
    output::PrintText("[{}] Running initial sync...", stamp());
    syncAndReport(store, feeds);
  }

  // Ticks fall at anchor + k * interval. A pass that outlasts the interval
  // leaves one tick pending, taken as soon as it ends; the ticks it missed
  // beyond that one are dropped.
  const Clock::time_point anchor = Clock::now();
  Clock::time_point next = addSteps(anchor, interval, 1);
  while (true) {
    std::this_thread::sleep_until(next);
    const auto elapsed = Clock::now() - anchor;
    const int64_t taken =
        std::chrono::duration_cast<Clock::duration>(elapsed).count() /
        std::max<int64_t>(
            1, std::chrono::duration_cast<Clock::duration>(interval).count());
    next = addSteps(anchor, interval, taken + 1);

    if (!enabled) continue;
    output::PrintText("[{}] Auto-syncing feeds...", stamp());
    auto reloaded = store.LoadFeeds();
    if (!reloaded) {
      output::PrintError("Failed to reload config: {}", reloaded.error());
      continue;
    }
    syncAndReport(store, *reloaded);
  }
}

base::Status stopDaemon() {
  const std::string pid_path = pidFilePath();
  auto pid = readPID(pid_path);
  if (!pid) {
    output::PrintText("Daemon is not running");
    return {};
  }
  if (isDaemonRunning(*pid)) {
    auto process = base::FindProcess(*pid);
    if (!process) return base::WrapFail("find process", process.error());
    if (auto killed = process->Terminate(); !killed) {
      return base::WrapFail("kill process", killed.error());
    }
    [[maybe_unused]] auto removed = base::RemoveFile(pid_path);
    output::PrintSuccess("Daemon stopped (PID: {})", *pid);
    return {};
  }
  // Gone, or the id now belongs to another program, which is left alone.
  [[maybe_unused]] auto removed = base::RemoveFile(pid_path);
  output::PrintText("Daemon is not running (stale PID file removed)");
  return {};
}

cli::Command upCmd() {
  cli::Command cmd("up", "Start sync daemon");
  cmd.Long("Start the RSS sync daemon. Use -d to run in background.")
      .BoolFlag("detach", 'd', false, "Run in background (detached mode)")
      .Run([](const cli::Context& ctx) -> base::Status {
        return ctx.Bool("detach") ? startDetached() : runForeground();
      });
  return cmd;
}

cli::Command downCmd() {
  cli::Command cmd("down", "Stop sync daemon");
  cmd.Run([](const cli::Context&) -> base::Status { return stopDaemon(); });
  return cmd;
}

}  // namespace gazette
