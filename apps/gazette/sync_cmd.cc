// gazette sync: fetches the subscribed feeds into article files, one after
// the other, or --jobs at a time with the lines still in subscription order.
// The daemon's pass is feedsync::doSync; both run on feedsync::Engine.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "feedsync/engine.h"
#include "feedsync/state.h"
#include "fsstore/store.h"

namespace gazette {
namespace {

// Each piece is flushed at once: "Syncing x... " stays on screen while the
// feed is fetched.
void print(std::ostream& out, const std::string& text) {
  out << text << std::flush;
}

// "Syncing x... N new articles" lines. A failure ends its line and the
// run goes on; with --name it is kept for the command to return instead.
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
      print(out_, fmt::format("{} new articles\n", result.articles));
      total_ += result.articles;
    } else if (failures_ == Failures::kPrint) {
      print(out_, fmt::format("error: {}\n", *result.error));
      if (result.store_failed) ++unstored_;
    } else if (!error_) {
      // A feed that could not be fetched is a parse failure; entries that
      // could not be stored speak for themselves.
      error_ = result.store_failed ? *result.error
                                   : base::Wrap("parse feed", *result.error);
    }
  }
  int total() const { return total_; }
  // Feeds whose entries could not all be stored.
  int unstored() const { return unstored_; }
  const std::optional<base::Error>& error() const { return error_; }

 private:
  std::ostream& out_;
  const Failures failures_;
  int total_ = 0;
  int unstored_ = 0;
  std::optional<base::Error> error_;
};

}  // namespace

cli::Command syncCmd(const app::Context& app) {
  cli::Command cmd("sync", "Sync all feeds to filesystem");
  cmd.StringFlag("name", 'n', "", "Sync specific feed by name")
      .IntFlag("jobs", 'j', 1,
               "Fetch N feeds at a time (lines stay in feed order)")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& name = ctx.String("name");
        const int64_t jobs = ctx.Int("jobs");
        std::ostream& out = ctx.Out();
        if (jobs < 1) return base::Fail("--jobs must be at least 1");
        TW_TRY(fsstore::Store store, app.OpenStore());
        TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
        if (list.feeds.empty()) {
          print(out, "No feeds to sync\n");
          return {};
        }
        const feedsync::Engine engine(
            store, feedsync::ClientTransport(app.FeedClient()), app.clock(),
            feedsync::StatePath(app.folders().data));

        if (!name.empty()) {
          for (const fsstore::Feed& feed : list.feeds) {
            if (feed.name != name) continue;
            const std::vector<fsstore::Feed> one = {feed};
            lineReporter reporter(out, lineReporter::Failures::kKeep);
            // The state only saves requests; the feed itself was synced.
            (void)engine.Run(one, {.workers = 1, .in_order = true}, reporter);
            if (reporter.error()) return std::unexpected(*reporter.error());
            return {};
          }
          return base::Failf("feed not found: {}", name);
        }

        lineReporter reporter(out, lineReporter::Failures::kPrint);
        (void)engine.Run(list.feeds,
                         {.workers = static_cast<int>(std::min<int64_t>(
                              jobs, static_cast<int64_t>(list.feeds.size()))),
                          .in_order = true},
                         reporter);
        print(out, fmt::format("\nTotal: {} new articles\n", reporter.total()));
        // A feed that could not be fetched is only reported; entries that
        // could not be stored are lost data and fail the command.
        if (const int unstored = reporter.unstored(); unstored > 0) {
          return base::Failf("entries of {} {} could not be stored", unstored,
                             unstored == 1 ? "feed" : "feeds");
        }
        return {};
      });
  return cmd;
}

}  // namespace gazette
