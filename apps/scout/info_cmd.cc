// scout info: one route, as JSON.
#include <string>

#include "commands.h"
#include "output/output.h"

namespace scout {

cli::Command infoCmd(const app::Context& app) {
  cli::Command cmd("info <route-path>", "Get route details");
  cmd.Args(cli::ExactArgs(1))
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& route_path = ctx.Args()[0];
        return withClient(app, [&](rsshub::Client& client) -> base::Status {
          auto route = client.GetRoute(route_path);
          // The path as typed, without the "/" the lookup may have added.
          if (!route) return base::Failf("route not found: {}", route_path);
          return app.printer().JSON(*route);
        });
      });
  return cmd;
}

}  // namespace scout
