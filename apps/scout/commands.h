// The scout command tree: one builder per command (search_cmd.cc,
// info_cmd.cc, sync_cmd.cc, routes_cmd.cc, match_cmd.cc; version in
// main.cc).
#ifndef TIDEWELL_APPS_SCOUT_COMMANDS_H_
#define TIDEWELL_APPS_SCOUT_COMMANDS_H_

#include <utility>

#include "app/context.h"
#include "base/error.h"
#include "base/version.h"
#include "cli/cli.h"
#include "http/client.h"
#include "rsshub/client.h"

namespace scout {

using base::kVersion;

// The root with its commands, in registration order.
cli::Command rootCmd(const app::Context& app);

cli::Command searchCmd(const app::Context& app);
cli::Command infoCmd(const app::Context& app);
cli::Command syncCmd(const app::Context& app);
cli::Command routesCmd(const app::Context& app);
cli::Command matchCmd(const app::Context& app);
cli::Command versionCmd();

// The HTTP settings of requests to the instance's API and to web pages
// (instance.cc).
http::Options instanceHTTPOptions();

// Runs `body` with a fresh route client (the settings loaded, the route
// cache of the data folder opened) and closes the client on every way out. A
// failed close is ignored: the command's own result is what counts.
template <typename Body>
base::Status withClient(const app::Context& app, Body&& body) {
  TW_TRY(config::Config settings, app.LoadSettings());
  TW_TRY(rsshub::Client client,
         rsshub::NewClient(std::move(settings), app.folders().data));
  base::Status status = std::forward<Body>(body)(client);
  (void)client.Close();
  return status;
}

}  // namespace scout

#endif  // TIDEWELL_APPS_SCOUT_COMMANDS_H_
