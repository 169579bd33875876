// repowatch search: GitHub repositories matching a query, as JSON.
#include <string>

#include "commands.h"

namespace repowatch {

cli::Command searchCmd() {
  cli::Command cmd("search <query>", "Search GitHub repositories");
  cmd.Args(cli::ExactArgs(1))
      .StringFlag("language", "", "Filter by language")
      .IntFlag("stars", 0, "Minimum stars")
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const std::string& query = ctx.Args()[0];
        [[maybe_unused]] const std::string& language = ctx.String("language");
        [[maybe_unused]] const int64_t stars = ctx.Int("stars");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

}  // namespace repowatch
