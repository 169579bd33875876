// The gazette command tree: one builder per command, grouped in files
// (init_cmd.cc, feeds_cmd.cc, sync_cmd.cc, articles_cmd.cc, view_cmd.cc,
// daemon_cmd.cc, status_cmd.cc, mcp_cmd.cc, search_cmd.cc, opml_cmd.cc;
// version in main.cc).
#ifndef TIDEWELL_APPS_GAZETTE_COMMANDS_H_
#define TIDEWELL_APPS_GAZETTE_COMMANDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "base/version.h"
#include "cli/cli.h"
#include "reading/catalog.h"

namespace gazette {

using base::kVersion;

// The root with its commands, in registration order. Every
// builder keeps a reference to `app` in its action.
cli::Command rootCmd(const app::Context& app);

cli::Command initCmd(const app::Context& app);
cli::Command addCmd(const app::Context& app);
cli::Command feedsCmd(const app::Context& app);
cli::Command removeCmd(const app::Context& app);
cli::Command syncCmd(const app::Context& app);
cli::Command fsArticlesCmd(const app::Context& app);
cli::Command fsReadCmd(const app::Context& app);
cli::Command fsArchiveCmd(const app::Context& app);
cli::Command viewCmd(const app::Context& app);
cli::Command upCmd(const app::Context& app);
cli::Command downCmd(const app::Context& app);
cli::Command statusCmd(const app::Context& app);
cli::Command fsPathCmd(const app::Context& app);
cli::Command versionCmd();
cli::Command mcpCmd(const app::Context& app);
cli::Command searchCmd(const app::Context& app);
// The article of a web page or a saved file (extract_cmd.cc).
cli::Command extractCmd(const app::Context& app);
// Shell completion values for the tree's commands: feed names (sync
// --name, search --feed, remove), categories (--category) and view names
// (view), read from the files without creating any (complete.cc).
void addCompleters(cli::Command& root, const app::Context& app);

cli::Command importCmd(const app::Context& app);
cli::Command exportCmd(const app::Context& app);

// One article of a listing: "<head> Title\n    Feed | YYYY-MM-DD\n\n", with
// the id before the title when `ids` is set. `head` is "[3]",
// "[1] (global: 3)" or "[archived]".
std::string formatListed(std::string_view head, const reading::Item& item,
                         bool ids);
// formatListed appended to `out`.
void appendListed(std::string& out, std::string_view head,
                  const reading::Item& item, bool ids);
// Titles as plain text (entities decoded, tags dropped), as a person reads
// them on a terminal.
void plainTitles(std::vector<reading::Item>& items);
// Prints `text`; on a terminal (not a dumb one), text longer than the window
// goes through $PAGER (less -R when unset; an empty PAGER pages nothing). A
// pager that cannot run leaves the text to be printed directly.
void printPaged(const app::Context& app, const cli::Context& ctx,
                const std::string& text, bool no_pager);

// gazette unread and open (open_cmd.cc).
cli::Command unreadCmd(const app::Context& app);
cli::Command openCmd(const app::Context& app);

}  // namespace gazette

#endif  // TIDEWELL_APPS_GAZETTE_COMMANDS_H_
