// gazette articles, read and archive: the unread listing and the archive.
#include <string>

#include "commands.h"

namespace gazette {

cli::Command fsArticlesCmd() {
  cli::Command cmd("articles", "List unread articles");
  cmd.Long(
         "List unread articles. Use --category to filter by category. When "
         "using --category, indices are relative to the category.")
      .StringFlag("category", "", "Filter by category (shows relative indices)")
      .BoolFlag("all", false, "List all articles including archive")
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const std::string& category = ctx.String("category");
        [[maybe_unused]] const bool all = ctx.Bool("all");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

cli::Command fsReadCmd() {
  cli::Command cmd("read <index>", "Read an article by index");
  cmd.Long(
         "Read an article by index.\n"
         "\t\t\n"
         "Without --category: index is global (from 'articles' command).\n"
         "With --category: index is relative to that category (from "
         "'articles --category' command).")
      .Args(cli::ExactArgs(1))
      .BoolFlag("archive", true, "Archive after reading")
      .StringFlag("category", "", "Category to read from (uses relative index)")
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const std::string& index = ctx.Args()[0];
        [[maybe_unused]] const bool archive = ctx.Bool("archive");
        [[maybe_unused]] const std::string& category = ctx.String("category");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

cli::Command fsArchiveCmd() {
  cli::Command cmd("archive", "Archive articles");
  cmd.BoolFlag("all", false, "Archive all unread articles")
      .StringFlag("category", "", "Archive by category")
      .Run([](const cli::Context& ctx) -> base::Status {
        [[maybe_unused]] const bool all = ctx.Bool("all");
        [[maybe_unused]] const std::string& category = ctx.String("category");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

}  // namespace gazette
