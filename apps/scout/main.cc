// scout: finds RSS sources among the RSSHub routes.
#include "app/manual.h"
#include "base/memory.h"
#include "cli/cli.h"
#include "commands.h"
#include "output/output.h"

namespace scout {

cli::Command rootCmd(const app::Context& app) {
  cli::Command root("scout", "Search RSS sources from RSSHub");
  root.Long("scout searches RSS sources from RSSHub routes and external APIs.");
  root.AddCommand(searchCmd(app))
      .AddCommand(infoCmd(app))
      .AddCommand(syncCmd(app))
      .AddCommand(routesCmd(app))
      .AddCommand(matchCmd(app))
      .AddCommand(versionCmd());
  return root;
}

cli::Command versionCmd() {
  cli::Command cmd("version", "Print version");
  cmd.Run([](const cli::Context& ctx) -> base::Status {
    ctx.Out() << "scout " << kVersion << "\n" << std::flush;
    return {};
  });
  return cmd;
}

}  // namespace scout

int main(int argc, char** argv) {
  // A sync holds the whole route listing, decoded, in one buffer.
  base::KeepMemoryForReuse();
  const app::Context context;
  cli::Command root = scout::rootCmd(context);
  // `scout __man` prints the manual page; the build installs it.
  root.AddCommand(app::ManualCommand(app::Program::kScout));
  base::Status status = app::Execute(root, argc, argv, context);
  if (!status) {
    // The parser has reported the error with the usage; it is repeated once.
    context.printer().Error("{}", status.error().message());
    return 1;
  }
  return 0;
}
