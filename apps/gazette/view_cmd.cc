// gazette view: reading lists from the views of views.yaml.
#include <ostream>
#include <string>
#include <vector>

#include "base/time.h"
#include "commands.h"
#include "config/views.h"
#include "fsstore/store.h"
#include "views/reading_list.h"

namespace gazette {
namespace {

base::Status listViews(const app::Context& app, const cli::Context& ctx) {
  const std::string path = app.folders().ViewsPath();
  auto views = config::LoadViews(path);
  if (!views) return base::WrapFail("failed to load views", views.error());
  ctx.Out() << views::formatViewList(*views, path) << std::flush;
  return {};
}

base::Status executeView(const app::Context& app, const cli::Context& ctx,
                         const std::string& key, bool ids_only, bool json) {
  auto views = config::LoadViews(app.folders().ViewsPath());
  if (!views) return base::WrapFail("failed to load views", views.error());
  const config::ViewDefinition* view = views->GetView(key);
  if (view == nullptr) {
    return base::Failf(
        "view '{}' not found (use --list to see available views)", key);
  }
  auto store = app.OpenStore();
  if (!store) {
    return base::WrapFail("failed to initialize store", store.error());
  }
  auto listing = store->ListArticles("", fsstore::Detail::kFrontMatter);
  if (!listing) {
    return base::WrapFail("failed to load articles", listing.error());
  }

  const std::vector<views::ArticleWithIndex> selection =
      views::filterArticlesByView(*listing, *view, app.clock().Now());
  if (selection.empty()) {
    // Plain lines under every output form: a program asking for JSON or
    // numbers gets no document when nothing matched.
    ctx.Out() << views::formatEmpty(key, *view);
  } else if (ids_only) {
    ctx.Out() << views::formatIDs(selection);
  } else if (json) {
    ctx.Out() << views::formatJSON(selection, *view);
  } else {
    ctx.Out() << views::formatText(selection, *view);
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
