// gazette view: reading lists from the views of views.yaml.
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "config/views.h"
#include "gazette/service.h"
#include "reading/catalog.h"
#include "views/reading_list.h"

namespace gazette {
namespace {

base::Status listViews(const app::Context& app, const cli::Context& ctx) {
  TW_TRY(config::ViewsConfig views, Service(app).ListViews());
  ctx.Out() << views::formatViewList(views, app.folders().ViewsPath())
            << std::flush;
  return {};
}

base::Status executeView(const app::Context& app, const cli::Context& ctx,
                         const std::string& key, bool ids_only, bool json) {
  auto result = Service(app).RunView(key);
  if (!result) {
    if (result.error().Is(base::ErrorKind::kNotFound)) {
      return base::Fail(result.error().message() +
                        " (use --list to see available views)");
    }
    return std::unexpected(result.error());
  }
  // A person reads titles as text; a pipe gets them as stored.
  if (app.OutIsTerminal() && !ids_only && !json) plainTitles(result->items);
  std::vector<views::ArticleWithIndex> selection;
  selection.reserve(result->items.size());
  for (const reading::Item& item : result->items) {
    selection.push_back({&item.article, item.number, item.id});
  }
  const config::ViewDefinition& view = result->view;
  if (selection.empty()) {
    // Plain lines under every output form: a program asking for JSON or
    // numbers gets no document when nothing matched.
    ctx.Out() << views::formatEmpty(key, view);
  } else if (ids_only) {
    ctx.Out() << views::formatIDs(selection);
  } else if (json) {
    ctx.Out() << views::formatJSON(selection, view);
  } else {
    ctx.Out() << views::formatText(selection, view);
  }
  ctx.Out() << std::flush;
  return {};
}

}  // namespace

cli::Command viewCmd(const app::Context& app) {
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
      .Run([&app](const cli::Context& ctx) -> base::Status {
        if (ctx.Bool("list")) return listViews(app, ctx);
        // The first word names the view; further words are ignored.
        if (ctx.Args().empty()) {
          return base::Fail(
              "view name required (use --list to see available views)");
        }
        return executeView(app, ctx, ctx.Args()[0], ctx.Bool("ids-only"),
                           ctx.Bool("json"));
      });
  return cmd;
}

}  // namespace gazette
