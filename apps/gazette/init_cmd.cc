// gazette init: writes feeds.yaml with the sync settings.
#include <string>

#include "commands.h"

namespace gazette {

cli::Command initCmd() {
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
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const std::string& interval = ctx.String("interval");
        [[maybe_unused]] const int64_t concurrency = ctx.Int("concurrency");
        [[maybe_unused]] const bool on_startup = ctx.Bool("on-startup");
        [[maybe_unused]] const int64_t jitter = ctx.Int("jitter");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

}  // namespace gazette
