// scout sync: refreshes the route cache from the RSSHub repository.
#include "commands.h"
#include "output/output.h"

namespace scout {

cli::Command syncCmd(const app::Context& app) {
  cli::Command cmd("sync", "Sync RSSHub routes manually");
  cmd.Run([&app](const cli::Context&) -> base::Status {
    return withClient(app, [&app](rsshub::Client& client) -> base::Status {
      app.printer().Text("Syncing RSSHub routes...");
      TW_TRY(int count, client.Sync());
      app.printer().Success("Done. {} routes updated.", count);
      return {};
    });
  });
  return cmd;
}

}  // namespace scout
