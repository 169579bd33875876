// repowatch search: GitHub repositories matching a query, as JSON.
#include <cstdint>
#include <string>
#include <utility>

#include "commands.h"
#include "github/client.h"
#include "output/output.h"

namespace repowatch {

cli::Command searchCmd(const app::Context& app) {
  cli::Command cmd("search <query>", "Search GitHub repositories");
  cmd.Args(cli::ExactArgs(1))
      .StringFlag("language", "", "Filter by language")
      .IntFlag("stars", 0, "Minimum stars")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& query = ctx.Args()[0];
        const std::string& language = ctx.String("language");
        const int64_t stars = ctx.Int("stars");
        TW_TRY(config::Config settings, app.LoadSettings());
        github::Client client = github::NewClient(std::move(settings));
        TW_TRY(auto repos, client.SearchRepos(query, language, stars));
        // An answer without an item list prints null, not [].
        return app.printer().JSON(repos);
      });
  return cmd;
}

}  // namespace repowatch
