// gazette init: writes feeds.yaml with the sync settings.
#include <fmt/format.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "base/duration.h"
#include "base/file.h"
#include "commands.h"
#include "fsstore/store.h"

namespace gazette {
namespace {

// Checks the flags in the order a user fixes them: interval first.
base::Status validateInit(const std::string& interval, int64_t concurrency) {
  if (interval.empty()) {
    return base::Fail("--interval is required (e.g., '30m', '1h')");
  }
  // Zero and negative durations are valid texts and pass.
  if (!base::ParseDuration(interval)) {
    return base::Failf(
        "invalid interval format: {} (use format like '30m', '1h', '2h30m')",
        interval);
  }
  if (concurrency == 0) return base::Fail("--concurrency is required (1-20)");
  if (concurrency < 1 || concurrency > 20) {
    return base::Fail("--concurrency must be between 1 and 20");
  }
  return {};
}

}  // namespace

cli::Command initCmd(const app::Context& app) {
  cli::Command cmd("init", "Initialize feeds.yaml with sync configuration");
  cmd.Long(
         "Create a feeds.yaml configuration file with sync settings.\n"
         "\n"
         "REQUIRED FLAGS:\n"
         "  --interval     Sync interval (e.g., \"30m\", \"1h\", \"2h30m\")\n"
         "  --concurrency  Number of parallel feed fetchers\n"
         "\n"
         "The feeds.yaml file configures:\n"
         "  - Sync interval: How often to fetch feeds\n"
         "  - Concurrency: Number of parallel feed fetchers (1-20)\n"
         "  - On startup: Whether to sync immediately when daemon starts\n"
         "  - Jitter: Random delay to avoid thundering herd")
      .StringFlag("interval", "",
                  "Sync interval (e.g., '30m', '1h', '2h30m') [REQUIRED]")
      .IntFlag("concurrency", 0,
               "Number of parallel feed fetchers (1-20) [REQUIRED]")
      .BoolFlag("on-startup", true, "Sync feeds when daemon starts")
      .IntFlag("jitter", 0, "Random delay in seconds to avoid thundering herd")
      .MarkRequired("interval")
      .MarkRequired("concurrency")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& interval = ctx.String("interval");
        const int64_t concurrency = ctx.Int("concurrency");
        const bool on_startup = ctx.Bool("on-startup");
        const int64_t jitter = ctx.Int("jitter");

        TW_TRY(fsstore::Store store, app.OpenStore());
        const std::string path = store.FeedsPath();
        // An existing list is never touched: init only reports it.
        if (base::Stat(path)) {
          ctx.Out() << fmt::format(
                           "feeds.yaml already exists at: {}\n"
                           "Use 'gazette add' to add feeds.\n",
                           path)
                    << std::flush;
          return {};
        }
        TW_TRY_STATUS(validateInit(interval, concurrency));

        fsstore::FeedsConfig feeds;
        feeds.sync.enabled = true;
        feeds.sync.interval = interval;  // as typed, not normalised
        feeds.sync.jitter = jitter;
        feeds.sync.on_startup = on_startup;
        feeds.sync.concurrency = concurrency;
        TW_TRY_STATUS(store.SaveFeeds(feeds));

        std::string text = fmt::format(
            "Created feeds.yaml at: {}\n"
            "\n"
            "Configuration:\n"
            "  Sync interval: {}\n"
            "  Concurrency:   {} workers\n"
            "  Sync on start: {}\n",
            path, interval, concurrency, on_startup);
        if (jitter > 0) text += fmt::format("  Jitter:        {}s\n", jitter);
        text +=
            "\n"
            "Next steps:\n"
            "  gazette add <name> <url>     Add a new feed\n"
            "  gazette feeds               List configured feeds\n"
            "  gazette sync                Sync feeds now\n"
            "  gazette up                  Start the sync daemon\n";
        ctx.Out() << text << std::flush;
        return {};
      });
  return cmd;
}

}  // namespace gazette
