// repowatch search: GitHub repositories matching a query, as JSON.
#include <cstdint>
#include <string>

#include "commands.h"
#include "github/client.h"
#include "output/output.h"

namespace repowatch {

cli::Command searchCmd() {
  cli::Command cmd("search <query>", "Search GitHub repositories");
  cmd.Args(cli::ExactArgs(1))
      .StringFlag("language", "", "Filter by language")
      .IntFlag("stars", 0, "Minimum stars")
      .Run([](const cli::Context& ctx) -> base::Status {
        const std::string& query = ctx.Args()[0];
        const std::string& language = ctx.String("language");
        const int64_t stars = ctx.Int("stars");
        TW_TRY(github::Client client, github::NewClient());
        TW_TRY(auto repos, client.SearchRepos(query, language, stars));
        // An answer without an item list prints null, not [].
        return output::PrintJSON(repos);
      });
  return cmd;
}

}  // namespace repowatch
