// gazette view: reading lists from the views of views.yaml.
#include <string>

#include "commands.h"

namespace gazette {

cli::Command viewCmd() {
  cli::Command cmd("view [name]",
                   "Generate reading list from a predefined view");
  cmd.Long(
         "Generate a filtered reading list based on a predefined view "
         "configuration.\n"
         "\n"
         "Views are defined in ~/.config/tidewell/views.yaml\n"
         "\n"
         "Examples:\n"
         "  gazette view morning      # Use the \"morning\" view\n"
         "  gazette view --list       # List all available views\n"
         "  gazette view morning --ids-only   # Output only IDs\n"
         "  gazette view morning --json       # Output as JSON")
      .BoolFlag("list", false, "List all available views")
      .BoolFlag("ids-only", false, "Output only article IDs")
      .BoolFlag("json", false, "Output as JSON")
      .Run([](const cli::Context& ctx) -> base::Status {
        // The first word, when given, names the view; further words are
        // ignored.
        [[maybe_unused]] const std::string name =
            ctx.Args().empty() ? "" : ctx.Args()[0];
        [[maybe_unused]] const bool list = ctx.Bool("list");
        [[maybe_unused]] const bool ids_only = ctx.Bool("ids-only");
        [[maybe_unused]] const bool json = ctx.Bool("json");
        return base::Fail("not implemented yet");
      });
  return cmd;
}

}  // namespace gazette
