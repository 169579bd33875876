// The scout command tree: one builder per command (search_cmd.cc,
// info_cmd.cc, sync_cmd.cc; version in main.cc).
#ifndef TIDEWELL_APPS_SCOUT_COMMANDS_H_
#define TIDEWELL_APPS_SCOUT_COMMANDS_H_

#include "cli/cli.h"

namespace scout {

inline constexpr char kVersion[] = "0.1.0";

// The root with its commands, in registration order.
cli::Command rootCmd();

cli::Command searchCmd();
cli::Command infoCmd();
cli::Command syncCmd();
cli::Command versionCmd();

}  // namespace scout

#endif  // TIDEWELL_APPS_SCOUT_COMMANDS_H_
