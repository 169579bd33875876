// repowatch subscribe: adds a repository's feed to feeds.yaml.
#include <string>

#include "commands.h"

namespace repowatch {

cli::Command subscribeCmd() {
  cli::Command cmd("subscribe <owner/repo>", "Subscribe to repository RSS");
  cmd.Args(cli::ExactArgs(1))
      .BoolFlag("commits", false, "Subscribe to commits instead of releases")
      .StringFlag("category", "", "Category for the feed")
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const std::string& repository = ctx.Args()[0];
        [[maybe_unused]] const bool commits = ctx.Bool("commits");
        [[maybe_unused]] const std::string& category = ctx.String("category");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

}  // namespace repowatch
