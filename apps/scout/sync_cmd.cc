// scout sync: refreshes the route cache from the RSSHub repository.
#include "commands.h"

namespace scout {

cli::Command syncCmd() {
  cli::Command cmd("sync", "Sync RSSHub routes manually");
  cmd.Run([](const cli::Context&) -> base::Status {
    return base::Fail("not implemented yet");
  });
  return cmd;
}

}  // namespace scout
