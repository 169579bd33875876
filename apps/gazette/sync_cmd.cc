// gazette sync: fetches the subscribed feeds into article files, as many at
// a time as feeds.yaml's concurrency (or --jobs) says, with the lines in
// subscription order as one worker prints them. On a terminal a progress
// line on standard error says how far the run is and names a feed that
// takes long; it is erased before each line is printed. The daemon's pass
// runs through the same use case (gazette::Service::Sync).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "feedsync/engine.h"
#include "fsstore/store.h"
#include "gazette/service.h"
#include "output/status_line.h"
#include "output/terminal.h"

namespace gazette {
namespace {

// A feed still fetched after this long is named in the progress line.
constexpr std::chrono::seconds kSlowFeed{2};
// How often the progress line is brought up to date: its seconds count on
// while a server does not answer.
constexpr std::chrono::milliseconds kProgressTick{250};

// Each piece is flushed at once: "Syncing x... " stays on screen while the
// feed is fetched.
void print(std::ostream& out, const std::string& text) {
  out << text << std::flush;
}

// "Syncing x... N new articles" lines, N the articles the run wrote. A
// failure ends its line and the run goes on; with --name the command returns
// it instead.
class lineReporter final : public feedsync::Reporter {
 public:
  enum class Failures { kPrint, kKeep };
  lineReporter(std::ostream& out, Failures failures)
      : out_(out), failures_(failures) {}

  void Begin(const fsstore::Feed& feed) override {
    print(out_, fmt::format("Syncing {}... ", feed.name));
  }
  void Report(const feedsync::FeedResult& result) override {
    if (result.success) {
      print(out_, fmt::format("{} new articles{}\n", result.written,
                              feedsync::FullTextNote(result)));
    } else if (failures_ == Failures::kPrint) {
      print(out_, fmt::format("error: {}\n", *result.error));
    }
  }

 private:
  std::ostream& out_;
  const Failures failures_;
};

// "Syncing: 3 of 12 feeds done; waiting for Hang (14s) and 1 more": the
// feeds done, and the one fetched longest when it is slow.
std::string progressText(std::size_t done, std::size_t total,
                         const std::vector<std::string>& slow,
                         std::chrono::seconds longest) {
  std::string text = fmt::format("Syncing: {} of {} feeds done", done, total);
  if (!slow.empty()) {
    text += fmt::format("; waiting for {} ({}s)", output::Sanitize(slow[0]),
                        longest.count());
    if (slow.size() > 1) text += fmt::format(" and {} more", slow.size() - 1);
  }
  return text;
}

// The line reporter on a terminal, with the progress line. Each whole
// subscription line is printed when its result comes, between erasing the
// progress line and showing it again, so the two never share a row; the
// bytes on standard output are those of lineReporter.
class progressReporter final : public feedsync::Reporter {
 public:
  progressReporter(lineReporter& lines,
                   const app::Context::StatusTerminal& terminal)
      : lines_(lines), status_(*terminal.err, terminal.columns) {}
  ~progressReporter() override { stop(); }
  progressReporter(const progressReporter&) = delete;
  progressReporter& operator=(const progressReporter&) = delete;

  void Planned(const std::vector<fsstore::Feed>& feeds) override {
    {
      std::lock_guard lock(mu_);
      names_.clear();
      for (const fsstore::Feed& feed : feeds) names_.push_back(feed.name);
      started_.assign(feeds.size(), std::nullopt);
      redraw();
    }
    if (!ticker_.joinable()) ticker_ = std::thread([this] { tick(); });
  }
  void Fetching(size_t index) override {
    std::lock_guard lock(mu_);
    if (index < started_.size()) started_[index] = Clock::now();
  }
  void Fetched(size_t index) override {
    std::lock_guard lock(mu_);
    if (index < started_.size()) started_[index].reset();
    ++done_;
    redraw();
  }
  void Begin(const fsstore::Feed& feed) override {
    std::lock_guard lock(mu_);
    pending_ = &feed;
  }
  void Report(const feedsync::FeedResult& result) override {
    std::lock_guard lock(mu_);
    status_.Clear();
    if (pending_ != nullptr) lines_.Begin(*pending_);
    pending_ = nullptr;
    lines_.Report(result);
    redraw();
  }
  // Erases the progress line for good: the run is over.
  void Finish() {
    stop();
    std::lock_guard lock(mu_);
    status_.Clear();
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Under mu_.
  void redraw() {
    if (finished_) return;
    const Clock::time_point now = Clock::now();
    std::vector<std::string> slow;
    std::chrono::seconds longest{0};
    std::size_t slowest = 0;
    for (std::size_t i = 0; i < started_.size(); ++i) {
      if (!started_[i]) continue;
      const auto waited =
          std::chrono::duration_cast<std::chrono::seconds>(now - *started_[i]);
      if (waited < kSlowFeed) continue;
      slow.push_back(names_[i]);
      if (waited > longest) {
        longest = waited;
        slowest = slow.size() - 1;
      }
    }
    if (!slow.empty()) std::swap(slow[0], slow[slowest]);
    status_.Show(progressText(done_, names_.size(), slow, longest));
  }

  void tick() {
    std::unique_lock lock(mu_);
    while (!finished_) {
      wake_.wait_for(lock, kProgressTick);
      redraw();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      finished_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
  }

  lineReporter& lines_;
  std::mutex mu_;
  std::condition_variable wake_;
  output::StatusLine status_;
  std::vector<std::string> names_;
  std::vector<std::optional<Clock::time_point>> started_;
  std::size_t done_ = 0;
  const fsstore::Feed* pending_ = nullptr;
  bool finished_ = false;
  std::thread ticker_;
};

}  // namespace

cli::Command syncCmd(const app::Context& app) {
  cli::Command cmd("sync", "Sync all feeds to filesystem");
  cmd.StringFlag("name", 'n', "", "Sync specific feed by name")
      .IntFlag("jobs", 'j', 0,
               "Fetch N feeds at a time, lines still in feed order "
               "(default: feeds.yaml's concurrency)")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& name = ctx.String("name");
        const int64_t jobs = ctx.Int("jobs");
        std::ostream& out = ctx.Out();
        if (ctx.Changed("jobs") && jobs < 1) {
          return base::Fail("--jobs must be at least 1");
        }
        lineReporter lines(out, name.empty() ? lineReporter::Failures::kPrint
                                             : lineReporter::Failures::kKeep);
        std::optional<progressReporter> progress;
        if (const auto terminal = app.StatusTerminalOf()) {
          progress.emplace(lines, *terminal);
        }
        feedsync::Reporter& reporter =
            progress ? static_cast<feedsync::Reporter&>(*progress) : lines;
        auto synced = Service(app).Sync(
            {.name = name,
             .jobs = ctx.Changed("jobs")
                         ? static_cast<int>(std::min<int64_t>(jobs, 1 << 20))
                         : SyncRequest::kListConcurrency},
            reporter);
        if (progress) progress->Finish();
        TW_TRY(const SyncSummary summary, std::move(synced));
        if (summary.feeds == 0) {
          print(out, "No feeds to sync\n");
          return {};
        }
        if (!name.empty()) {
          if (summary.error) return std::unexpected(*summary.error);
          return {};
        }
        print(out, fmt::format("\nTotal: {} new articles\n", summary.written));
        // A feed that could not be fetched is only reported; entries that
        // could not be stored are lost data and fail the command.
        if (const int unstored = summary.unstored; unstored > 0) {
          return base::Failf("entries of {} {} could not be stored", unstored,
                             unstored == 1 ? "feed" : "feeds");
        }
        return {};
      });
  return cmd;
}

}  // namespace gazette
