// The repowatch command tree: one builder per command (search_cmd.cc,
// rss_cmd.cc, subscribe_cmd.cc; version in main.cc).
#ifndef TIDEWELL_APPS_REPOWATCH_COMMANDS_H_
#define TIDEWELL_APPS_REPOWATCH_COMMANDS_H_

#include "cli/cli.h"

namespace repowatch {

inline constexpr char kVersion[] = "0.1.0";

// The root with its commands, in registration order.
cli::Command rootCmd();

cli::Command searchCmd();
cli::Command rssCmd();
cli::Command subscribeCmd();
cli::Command versionCmd();

}  // namespace repowatch

#endif  // TIDEWELL_APPS_REPOWATCH_COMMANDS_H_
