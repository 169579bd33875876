// gazette: RSS subscription management.
#include <ostream>

#include "app/manual.h"
#include "base/memory.h"
#include "cli/cli.h"
#include "commands.h"

namespace gazette {

cli::Command rootCmd(const app::Context& app) {
  cli::Command root("gazette", "RSS subscription management");
  root.Long("gazette manages RSS subscriptions and articles for AI agents.");
  root.AddCommand(initCmd(app))
      .AddCommand(addCmd(app))
      .AddCommand(feedsCmd(app))
      .AddCommand(removeCmd(app))
      .AddCommand(importCmd(app))
      .AddCommand(exportCmd(app))
      .AddCommand(syncCmd(app))
      .AddCommand(fsArticlesCmd(app))
      .AddCommand(fsReadCmd(app))
      .AddCommand(fsArchiveCmd(app))
      .AddCommand(unreadCmd(app))
      .AddCommand(openCmd(app))
      .AddCommand(searchCmd(app))
      .AddCommand(extractCmd(app))
      .AddCommand(viewCmd(app))
      .AddCommand(upCmd(app))
      .AddCommand(downCmd(app))
      .AddCommand(statusCmd(app))
      .AddCommand(fsPathCmd(app))
      .AddCommand(mcpCmd(app))
      .AddCommand(versionCmd());
  addCompleters(root, app);
  return root;
}

cli::Command versionCmd() {
  cli::Command cmd("version", "Print version");
  cmd.Run([](const cli::Context& ctx) -> base::Status {
    ctx.Out() << "gazette " << kVersion << "\n" << std::flush;
    return {};
  });
  return cmd;
}

}  // namespace gazette

int main(int argc, char** argv) {
  base::KeepMemoryForReuse();
  const app::Context context;
  cli::Command root = gazette::rootCmd(context);
  // `gazette __man` prints the manual page; the build installs it.
  root.AddCommand(app::ManualCommand(app::Program::kGazette));
  base::Status status = app::Execute(root, argc, argv, context);
  if (!status) {
    // The parser has reported "Error: <message>" with the usage; the message
    // is repeated alone. Status 1: a failure must not read as success.
    context.Err() << status.error().message() << "\n" << std::flush;
    return 1;
  }
  return 0;
}
