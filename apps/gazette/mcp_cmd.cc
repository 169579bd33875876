// gazette mcp: the reader as a Model Context Protocol server on standard
// input and output.
#include <unistd.h>

#include "base/console.h"
#include "commands.h"
#include "mcp/server.h"
#include "mcp_tools.h"

namespace gazette {
namespace {

constexpr char kInstructions[] =
    "Gazette holds the user's feed subscriptions and their articles as "
    "files. list_articles, search_articles and run_view list articles with "
    "ids that stay valid after archiving; read_article reads one by id "
    "(Markdown by default, cut at max_chars); archive_articles, or "
    "read_article with mark_read, marks articles read. sync fetches new "
    "articles; list_feeds, add_feed and remove_feed manage subscriptions.";

}  // namespace

cli::Command mcpCmd(const app::Context& app) {
  cli::Command cmd("mcp", "Serve feeds and articles to AI agents over MCP");
  cmd.Long(
         "Run a Model Context Protocol server on standard input and output: "
         "one JSON-RPC message per line, replies in order, diagnostics on "
         "standard error. It ends when its input ends.\n"
         "\n"
         "Register it with an MCP client as the command \"gazette\" with the "
         "argument \"mcp\".")
      .Run([&app](const cli::Context&) -> base::Status {
        // Messages go to a private copy of standard output; whatever else
        // might write to standard output lands on standard error instead.
        const int out = ::dup(STDOUT_FILENO);
        if (out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
          return base::WrapFail("set up output", base::ErrnoError(errno));
        }
        // A client that goes away makes writes fail, not the process die.
        base::IgnoreBrokenPipes();
        mcp::Server server(mcp::ServerInfo{"gazette", "Gazette feed reader",
                                           kVersion, kInstructions},
                           mcpTools(app));
        base::Status served = mcp::Serve(server, STDIN_FILENO, out);
        ::close(out);
        return served;
      });
  return cmd;
}

}  // namespace gazette
