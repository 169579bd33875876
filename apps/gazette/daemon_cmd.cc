// gazette up and down: the background sync daemon.
#include "commands.h"

namespace gazette {

cli::Command upCmd() {
  cli::Command cmd("up", "Start sync daemon");
  cmd.Long("Start the RSS sync daemon. Use -d to run in background.")
      .BoolFlag("detach", 'd', false, "Run in background (detached mode)")
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const bool detach = ctx.Bool("detach");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

cli::Command downCmd() {
  cli::Command cmd("down", "Stop sync daemon");
  cmd.Run([](const cli::Context&) -> base::Status {
    return base::Fail("not implemented yet");
  });
  return cmd;
}

}  // namespace gazette
