// The scout command tree: one builder per command (search_cmd.cc,
// info_cmd.cc, sync_cmd.cc; version in main.cc).
#ifndef TIDEWELL_APPS_SCOUT_COMMANDS_H_
#define TIDEWELL_APPS_SCOUT_COMMANDS_H_

#include <utility>

#include "base/error.h"
#include "cli/cli.h"
#include "rsshub/client.h"

namespace scout {

inline constexpr char kVersion[] = "0.1.0";

// The root with its commands, in registration order.
cli::Command rootCmd();

cli::Command searchCmd();
cli::Command infoCmd();
cli::Command syncCmd();
cli::Command versionCmd();

// Runs `body` with a fresh route client and closes the client on every way
// out. A failed close is ignored: the command's own result is what counts.
template <typename Body>
base::Status withClient(Body&& body) {
  TW_TRY(rsshub::Client client, rsshub::NewClient());
  base::Status status = std::forward<Body>(body)(client);
  (void)client.Close();
  return status;
}

}  // namespace scout

#endif  // TIDEWELL_APPS_SCOUT_COMMANDS_H_
