// gazette sync: fetches the subscribed feeds into article files, one after
// the other, or --jobs at a time with the lines still in subscription order.
// The daemon's pass runs through the same use case (gazette::Service::Sync).
#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "feedsync/engine.h"
#include "fsstore/store.h"
#include "gazette/service.h"

namespace gazette {
namespace {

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
        lineReporter reporter(out, name.empty()
                                       ? lineReporter::Failures::kPrint
                                       : lineReporter::Failures::kKeep);
        TW_TRY(const SyncSummary summary,
               Service(app).Sync(
                   {.name = name,
                    .jobs = static_cast<int>(std::min<int64_t>(jobs, 1 << 20))},
                   reporter));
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
