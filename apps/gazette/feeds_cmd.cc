// gazette add, feeds, remove and path: the subscription list.
#include <string>
#include <vector>

#include "commands.h"

namespace gazette {

cli::Command addCmd() {
  cli::Command cmd("add <name> <url>", "Add a feed to subscriptions");
  cmd.Args(cli::ExactArgs(2))
      .StringFlag("category", "default", "Category for the feed")
      .StringsFlag("tags", {}, "Tags for the feed")
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const std::string& name = ctx.Args()[0];
        [[maybe_unused]] const std::string& url = ctx.Args()[1];
        [[maybe_unused]] const std::string& category = ctx.String("category");
        [[maybe_unused]] const std::vector<std::string>& tags =
            ctx.Strings("tags");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

cli::Command feedsCmd() {
  cli::Command cmd("feeds", "List configured feeds");
  cmd.Run([](const cli::Context&) -> base::Status {
    return base::Fail("not implemented yet");
  });
  return cmd;
}

cli::Command removeCmd() {
  cli::Command cmd("remove <name>", "Remove a feed from subscriptions");
  cmd.Args(cli::ExactArgs(1)).Run([](const cli::Context& ctx) -> base::Status {
    [[maybe_unused]] const std::string& name = ctx.Args()[0];
    return base::Fail("not implemented yet");
  });
  return cmd;
}

cli::Command fsPathCmd() {
  cli::Command cmd("path", "Show content storage path");
  cmd.Run([](const cli::Context&) -> base::Status {
    return base::Fail("not implemented yet");
  });
  return cmd;
}

}  // namespace gazette
