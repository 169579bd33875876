// gazette: RSS subscription management.
#include <cstdio>
#include <string>

#include "base/memory.h"
#include "cli/cli.h"
#include "commands.h"

namespace gazette {

cli::Command rootCmd() {
  cli::Command root("gazette", "RSS subscription management");
  root.Long("gazette manages RSS subscriptions and articles for AI agents.");
  root.AddCommand(initCmd())
      .AddCommand(addCmd())
      .AddCommand(feedsCmd())
      .AddCommand(removeCmd())
      .AddCommand(syncCmd())
      .AddCommand(fsArticlesCmd())
      .AddCommand(fsReadCmd())
      .AddCommand(fsArchiveCmd())
      .AddCommand(viewCmd())
      .AddCommand(upCmd())
      .AddCommand(downCmd())
      .AddCommand(statusCmd())
      .AddCommand(fsPathCmd())
      .AddCommand(mcpCmd())
      .AddCommand(versionCmd());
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
  base::Status status = cli::Execute(gazette::rootCmd(), argc, argv);
  if (!status) {
    // The parser has reported "Error: <message>" with the usage; the message
    // is repeated alone. Status 1: a failure must not read as success.
    std::string line = status.error().message() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  return 0;
}
