// gazette search: the articles whose title or body holds every word given.
#include <fmt/format.h>

#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "gazette/service.h"
#include "reading/catalog.h"
#include "reading/record.h"
#include "reading/search.h"

namespace gazette {

cli::Command searchCmd(const app::Context& app) {
  cli::Command cmd("search <words...>", "Search article titles and bodies");
  cmd.Long(
         "Search the titles and bodies (read as text, ignoring case) of the "
         "unread articles for every word given; a word in quotes with blanks "
         "in it is matched as a phrase. Matches are listed like 'articles', "
         "with their numbers and ids; archived ones (with --all) as "
         "[archived].\n"
         "\n"
         "Examples:\n"
         "  gazette search kernel release\n"
         "  gazette search --all --category tech \"rust 1.80\"\n"
         "  gazette search llm --json")
      .Args(cli::MinimumArgs(1))
      .BoolFlag("all", false, "Search the archive too")
      .StringFlag("feed", "", "Search only the feed of this name (exact)")
      .StringFlag("category", "", "Search only this category (exact)")
      .BoolFlag("json", false, "Output as JSON")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        reading::Query query;
        query.words = ctx.Args();
        query.include_archive = ctx.Bool("all");
        query.filter = {ctx.String("category"), ctx.String("feed")};
        TW_TRY(std::vector<reading::Item> matches, Service(app).Search(query));
        if (ctx.Bool("json")) {
          ctx.Out() << reading::ArticleRecords(matches).Indented()
                    << std::flush;
          return {};
        }
        if (matches.empty()) {
          ctx.Out() << "No matching articles\n" << std::flush;
          return {};
        }
        // A person reads titles as text; a pipe gets them as stored.
        if (app.OutIsTerminal()) plainTitles(matches);
        // One buffer for the whole listing, written at once.
        std::string text;
        text.reserve(matches.size() * 96);
        std::string head;
        for (const reading::Item& item : matches) {
          if (item.state == reading::State::kUnread) {
            const fmt::format_int number(item.number);
            head.assign("[").append(number.data(), number.size()).append("]");
          } else {
            head.assign("[archived]");
          }
          appendListed(text, head, item, /*ids=*/true);
        }
        ctx.Out() << text << std::flush;
        return {};
      });
  return cmd;
}

}  // namespace gazette
