// repowatch rss: the RSSHub feed addresses of a repository, as JSON.
#include <string>

#include "commands.h"

namespace repowatch {

cli::Command rssCmd() {
  cli::Command cmd("rss <owner/repo>", "Generate RSS URL for repository");
  cmd.Args(cli::ExactArgs(1))
      .BoolFlag("releases", false, "Generate releases RSS")
      .BoolFlag("commits", false, "Generate commits RSS")
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const std::string& repository = ctx.Args()[0];
        [[maybe_unused]] const bool releases = ctx.Bool("releases");
        [[maybe_unused]] const bool commits = ctx.Bool("commits");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

}  // namespace repowatch
