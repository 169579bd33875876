// repowatch: GitHub repositories as RSS subscriptions.
#include "app/manual.h"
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
  const app::Context context;
  cli::Command root = repowatch::rootCmd(context);
  // `repowatch __man` prints the manual page; the build installs it.
  root.AddCommand(app::ManualCommand(app::Program::kRepowatch));
  base::Status status = app::Execute(root, argc, argv, context);
  if (!status) {
    // The parser has reported the error with the usage; it is repeated once.
    context.printer().Error("{}", status.error().message());
    return 1;
  }
  return 0;
}
