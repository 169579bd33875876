// gazette import and export: subscriptions in and out as OPML.
#include <fmt/format.h>

#include <ostream>
#include <string>

#include "commands.h"
#include "gazette/service.h"
#include "output/terminal.h"

namespace gazette {

namespace {

std::string feeds(std::size_t n) {
  return fmt::format("{} feed{}", n, n == 1 ? "" : "s");
}

}  // namespace

cli::Command importCmd(const app::Context& app) {
  cli::Command cmd("import <file>", "Import feeds from an OPML file");
  cmd.Long(
         "Subscribe to every feed of an OPML file (OPML 1.0 or 2.0, as "
         "other feed readers export it). Each outline with an xmlUrl becomes "
         "a feed named by its title (else its text), in the category named "
         "by the text of the outline around it; feeds at the top level get "
         "no category. Feeds already subscribed, outlines without an xmlUrl "
         "and URLs the file repeats are skipped, each with a line. "
         "feeds.yaml is written once, at the end; a file that is not OPML "
         "changes nothing.\n"
         "\n"
         "Example:\n"
         "  gazette import subscriptions.opml")
      .Args(cli::ExactArgs(1))
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& path = ctx.Args()[0];
        TW_TRY(const ImportReport report, Service(app).Import(path));
        std::string out;
        for (const std::string& line : report.lines) out += line + "\n";
        out += fmt::format("Imported {} from {}, skipped {}\n",
                           feeds(report.added), output::Sanitize(path),
                           report.skipped);
        ctx.Out() << out << std::flush;
        return {};
      });
  return cmd;
}

cli::Command exportCmd(const app::Context& app) {
  cli::Command cmd("export", "Export feeds as OPML");
  cmd.Long(
         "Print the subscriptions as an OPML 2.0 document, for other feed "
         "readers: one outline per category holding its feeds.\n"
         "\n"
         "Example:\n"
         "  gazette export > subscriptions.opml")
      .Args(cli::ExactArgs(0))
      .Run([&app](const cli::Context& ctx) -> base::Status {
        TW_TRY(const std::string document, Service(app).Export());
        ctx.Out() << document << std::flush;
        return {};
      });
  return cmd;
}

}  // namespace gazette
