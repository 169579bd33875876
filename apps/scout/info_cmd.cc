// scout info: one route, as JSON.
#include <string>

#include "commands.h"

namespace scout {

cli::Command infoCmd() {
  cli::Command cmd("info <route-path>", "Get route details");
  cmd.Args(cli::ExactArgs(1)).Run([](const cli::Context& ctx) -> base::Status {
    [[maybe_unused]] const std::string& route_path = ctx.Args()[0];
    return base::Fail("not implemented yet");
  });
  return cmd;
}

}  // namespace scout
