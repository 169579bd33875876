// scout search: routes matching a word, as JSON.
#include <string>

#include "commands.h"
#include "output/output.h"

namespace scout {

cli::Command searchCmd(const app::Context& app) {
  cli::Command cmd("search <query>", "Search RSS sources");
  cmd.Args(cli::ExactArgs(1))
      .BoolFlag("external", false, "Also search external API")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& query = ctx.Args()[0];
        const bool external = ctx.Bool("external");
        return withClient(app, [&](rsshub::Client& client) -> base::Status {
          TW_TRY(auto routes, client.Search(query, external));
          // No match prints null, not [].
          return app.printer().JSON(routes);
        });
      });
  return cmd;
}

}  // namespace scout
