// scout sync: refreshes the route cache from the RSSHub repository.
#include "commands.h"
#include "output/output.h"

namespace scout {

cli::Command syncCmd() {
  cli::Command cmd("sync", "Sync RSSHub routes manually");
  cmd.Run([](const cli::Context&) -> base::Status {
    return withClient([](rsshub::Client& client) -> base::Status {
      output::PrintText("Syncing RSSHub routes...");
      TW_TRY(int count, client.Sync());
      output::PrintSuccess("Done. {} routes updated.", count);
      return {};
    });
  });
  return cmd;
}

}  // namespace scout
