// repowatch: GitHub repositories as RSS subscriptions.
#include "cli/cli.h"
#include "commands.h"
#include "output/output.h"

namespace repowatch {

cli::Command rootCmd() {
  cli::Command root("repowatch", "GitHub RSS generator");
  root.Long(
      "repowatch searches GitHub repositories and generates RSS feed URLs.");
  root.AddCommand(searchCmd())
      .AddCommand(rssCmd())
      .AddCommand(subscribeCmd())
      .AddCommand(versionCmd());
  return root;
}

cli::Command versionCmd() {
  cli::Command cmd("version", "Print version");
  cmd.Run([](const cli::Context& ctx) -> base::Status {
    ctx.Out() << "repowatch " << kVersion << "\n" << std::flush;
    return {};
  });
  return cmd;
}

}  // namespace repowatch

int main(int argc, char** argv) {
  base::Status status = cli::Execute(repowatch::rootCmd(), argc, argv);
  // The parser has reported the error with the usage; it is repeated once.
  if (!status) output::ExitWithError("{}", status.error().message());
  return 0;
}
