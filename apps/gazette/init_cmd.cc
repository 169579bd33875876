// gazette init: writes feeds.yaml with the sync settings, or, with --force
// or into a list whose settings were never written, the settings alone.
#include <fmt/format.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "commands.h"
#include "fsstore/store.h"
#include "gazette/service.h"

namespace gazette {
namespace {

// The settings as the created list's report shows them.
std::string configurationText(const fsstore::SyncConfig& settings) {
  // The interval is shown as the text the user typed, not as a parsed duration: "90m" stays "90m"
  // and does not become "1h30m". The padding lines the values up with those of the jitter line
  // below.
  std::string text = fmt::format(
      "Configuration:\n"
      "  Sync interval: {}\n"
      "  Concurrency:   {} workers\n"
      "  Sync on start: {}\n",
      settings.interval, settings.concurrency, settings.on_startup);
  // Zero is the flag's default and means no delay, so the line is left out instead of showing
  // "0s".
  if (settings.jitter > 0) {
    text += fmt::format("  Jitter:        {}s\n", settings.jitter);
  }
  return text;
}

}  // namespace

// The handler only gathers the flags and words the outcome; whether a file is created, changed or
// left alone is decided in Service::Init. It holds app by reference, so the context must outlive
// the command.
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
         "  - Jitter: Random delay to avoid thundering herd\n"
         "\n"
         "An existing feeds.yaml is left as it is, unless its sync settings "
         "were\n"
         "never written (feeds added before init) or --force is given: then "
         "the\n"
         "settings are written and every feed is kept.")
      .StringFlag("interval", "",
                  "Sync interval (e.g., '30m', '1h', '2h30m') [REQUIRED]")
      .IntFlag("concurrency", 0,
               "Number of parallel feed fetchers (1-20) [REQUIRED]")
      .BoolFlag("on-startup", true, "Sync feeds when daemon starts")
      .IntFlag("jitter", 0, "Random delay in seconds to avoid thundering herd")
      .BoolFlag("force", false,
                "Write the sync settings into an existing feeds.yaml, keeping "
                "its feeds")
      .MarkRequired("interval")
      .MarkRequired("concurrency")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        // The defaults of "" and 0 for interval and concurrency are mere placeholders: both flags
        // are marked required, so the values read here come from the user.
        fsstore::SyncConfig settings;
        settings.interval = ctx.String("interval");  // as typed
        settings.concurrency = ctx.Int("concurrency");
        settings.on_startup = ctx.Bool("on-startup");
        settings.jitter = ctx.Int("jitter");
        // A failure returns here before any text is built, so the reports below describe only what
        // Init says it has done.
        TW_TRY(const InitOutcome outcome,
               Service(app).Init(settings, ctx.Bool("force")));
        std::string text;
        switch (outcome.kind) {
          // The typed settings are not echoed here, since they were not stored and showing them
          // would suggest otherwise. The command still ends with success, so running init twice is
          // not an error.
          case InitOutcome::Kind::kExists:
            text = fmt::format(
                "feeds.yaml already exists at: {}\n"
                "Use 'gazette add' to add feeds.\n",
                outcome.path);
            break;
          // The count picks the noun: 1 gives "1 feed kept", while 0 and 3 give "0 feeds kept" and
          // "3 feeds kept".
          case InitOutcome::Kind::kSettingsWritten:
            text = fmt::format("Sync settings written; {} {} kept\n\n",
                               outcome.feeds_kept,
                               outcome.feeds_kept == 1 ? "feed" : "feeds") +
                   configurationText(settings);
            break;
          // Only a new list gets the next steps; someone whose feeds were kept has used those
          // commands already.
          case InitOutcome::Kind::kCreated:
            text = fmt::format("Created feeds.yaml at: {}\n\n", outcome.path) +
                   configurationText(settings) +
                   "\n"
                   "Next steps:\n"
                   "  gazette add <name> <url>     Add a new feed\n"
                   "  gazette feeds               List configured feeds\n"
                   "  gazette sync                Sync feeds now\n"
                   "  gazette up                  Start the sync daemon\n";
            break;
        }
        // Each case has only filled text, so one write serves all three outcomes. A new kind needs
        // its own case above, or it would print nothing.
        ctx.Out() << text << std::flush;
        return {};
      });
  return cmd;
}

}  // namespace gazette
