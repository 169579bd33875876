// gazette sync: fetches the subscribed feeds into article files.
#include <string>

#include "commands.h"

namespace gazette {

cli::Command syncCmd() {
  cli::Command cmd("sync", "Sync all feeds to filesystem");
  cmd.StringFlag("name", 'n', "", "Sync specific feed by name")
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const std::string& name = ctx.String("name");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

}  // namespace gazette
