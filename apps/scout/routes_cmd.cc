// scout routes: the routes of one namespace, from the instance's own API.
#include <string>

#include "commands.h"
#include "output/output.h"
#include "rsshub/instance.h"

namespace scout {

cli::Command routesCmd(const app::Context& app) {
  cli::Command cmd("routes <namespace>",
                   "List a namespace's routes on the RSSHub instance");
  cmd.Long(
      "routes asks the configured RSSHub instance (rsshub base_url) for the "
      "routes of a namespace, such as github or gov/sh, and prints them as "
      "JSON in path order: full path, name, example path and address, "
      "parameters, categories, and whether the route needs configuration, a "
      "browser, or is marked anti-crawler.");
  cmd.Args(cli::ExactArgs(1))
      .Run([&app](const cli::Context& ctx) -> base::Status {
        TW_TRY(config::Config settings, app.LoadSettings());
        const http::Client http(instanceHTTPOptions());
        const rsshub::Instance instance(settings.rsshub.base_url, http);
        TW_TRY(auto routes, instance.NamespaceRoutes(ctx.Args()[0]));
        return app.printer().JSON(routes);
      });
  return cmd;
}

}  // namespace scout
