// scout search: routes matching a word, as JSON.
#include <string>

#include "commands.h"

namespace scout {

cli::Command searchCmd() {
  cli::Command cmd("search <query>", "Search RSS sources");
  cmd.Args(cli::ExactArgs(1))
      .BoolFlag("external", false, "Also search external API")
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const std::string& query = ctx.Args()[0];
        [[maybe_unused]] const bool external = ctx.Bool("external");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

}  // namespace scout
