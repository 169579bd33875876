// The gazette command tree: one builder per command, grouped in files
// (init_cmd.cc, feeds_cmd.cc, sync_cmd.cc, articles_cmd.cc, view_cmd.cc,
// daemon_cmd.cc, status_cmd.cc, mcp_cmd.cc; version in main.cc).
#ifndef TIDEWELL_APPS_GAZETTE_COMMANDS_H_
#define TIDEWELL_APPS_GAZETTE_COMMANDS_H_

#include "cli/cli.h"

namespace gazette {

inline constexpr char kVersion[] = "0.1.0";

// The root with its commands, in registration order.
cli::Command rootCmd();

cli::Command initCmd();
cli::Command addCmd();
cli::Command feedsCmd();
cli::Command removeCmd();
cli::Command syncCmd();
cli::Command fsArticlesCmd();
cli::Command fsReadCmd();
cli::Command fsArchiveCmd();
cli::Command viewCmd();
cli::Command upCmd();
cli::Command downCmd();
cli::Command statusCmd();
cli::Command fsPathCmd();
cli::Command versionCmd();
cli::Command mcpCmd();

}  // namespace gazette

#endif  // TIDEWELL_APPS_GAZETTE_COMMANDS_H_
