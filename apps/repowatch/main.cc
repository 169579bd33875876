// repowatch: GitHub repositories as RSS subscriptions.
#include "cli/cli.h"
#include "commands.h"
#include "output/output.h"

namespace repowatch {

cli::Command rootCmd(const app::Context& app) {
  cli::Command root("repowatch", "GitHub RSS generator");
  root.Long(
      "repowatch searches GitHub repositories and generates RSS feed URLs.");
  root.AddCommand(searchCmd(app))
      .AddCommand(rssCmd(app))
      .AddCommand(subscribeCmd(app))
      .AddCommand(versionCmd(app));
  return root;
}

cli::Command versionCmd(const app::Context& app) {
  cli::Command cmd("version", "Print version");
  cmd.Run([&app](const cli::Context& ctx) -> base::Status {
    ctx.Out() << "repowatch " << kVersion << "\n" << std::flush;
    return {};
  });
  return cmd;
}

}  // namespace repowatch

int main(int argc, char** argv) {
  const app::Context context;
  base::Status status =
      app::Execute(repowatch::rootCmd(context), argc, argv, context);
  // The parser has reported the error with the usage; it is repeated once.
  if (!status) context.printer().ExitWithError("{}", status.error().message());
  return 0;
}
