// scout: finds RSS sources among the RSSHub routes.
#include "base/memory.h"
#include "cli/cli.h"
#include "commands.h"
#include "output/output.h"

namespace scout {

cli::Command rootCmd() {
  cli::Command root("scout", "Search RSS sources from RSSHub");
  root.Long("scout searches RSS sources from RSSHub routes and external APIs.");
  root.AddCommand(searchCmd())
      .AddCommand(infoCmd())
      .AddCommand(syncCmd())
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
  base::Status status = cli::Execute(scout::rootCmd(), argc, argv);
  // The parser has reported the error with the usage; it is repeated once.
  if (!status) output::ExitWithError("{}", status.error().message());
  return 0;
}
