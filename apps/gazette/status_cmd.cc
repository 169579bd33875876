// gazette status: the dashboard of daemon, subscriptions and articles.
#include "commands.h"

namespace gazette {

cli::Command statusCmd() {
  cli::Command cmd("status", "Check daemon status");
  cmd.Run([](const cli::Context&) -> base::Status {
    return base::Fail("not implemented yet");
  });
  return cmd;
}

}  // namespace gazette
