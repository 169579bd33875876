// gazette unread and open: an archived article back among the unread ones,
// and an article's link in the browser.
#include <fmt/format.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/browser.h"
#include "commands.h"
#include "gazette/service.h"
#include "http/client.h"
#include "output/terminal.h"
#include "reading/catalog.h"

namespace gazette {
namespace {

std::string restoreLine(const RestoreOutcome& outcome) {
  switch (outcome.kind) {
    case RestoreOutcome::Kind::kRestored:
      return fmt::format("Unread again: [{}] {}", outcome.item.number,
                         output::Sanitize(outcome.item.article.title));
    case RestoreOutcome::Kind::kAlreadyUnread:
      return fmt::format("Already unread: [{}] {}", outcome.item.number,
                         output::Sanitize(outcome.item.article.title));
    case RestoreOutcome::Kind::kFailed:
      break;
  }
  return fmt::format("Failed to restore {}: {}", output::Sanitize(outcome.id),
                     outcome.error.message());
}

base::Status runUnread(const app::Context& app, const cli::Context& ctx) {
  TW_TRY(const std::vector<RestoreOutcome> outcomes,
         Service(app).Unarchive(ctx.Args()));
  std::string text;
  std::size_t failed = 0;
  const base::Error* first = nullptr;
  for (const RestoreOutcome& outcome : outcomes) {
    text += restoreLine(outcome) + "\n";
    if (outcome.kind == RestoreOutcome::Kind::kFailed && failed++ == 0) {
      first = &outcome.error;
    }
  }
  ctx.Out() << text << std::flush;
  if (first != nullptr) {
    return base::Fail(fmt::format("could not restore {} of {} articles: {}",
                                  failed, outcomes.size(), first->message()));
  }
  return {};
}

base::Status runOpen(const app::Context& app, const cli::Context& ctx) {
  TW_TRY(const reading::Item item,
         Service(app).Find(ctx.Args()[0], ctx.String("category"),
                           /*numbered=*/false));
  const std::string& url = item.article.url;
  if (url.empty()) return base::Fail("article has no link");
  // A feed's link is outside input: only web addresses go to a browser (a
  // link such as "--remote=..." or "file:..." must not reach one).
  if (!http::CheckFeedUrl(url)) {
    ctx.Out() << output::Sanitize(url) << "\n" << std::flush;
    return base::Fail("not opened: only http and https links are opened");
  }
  if (base::Status opened = base::OpenInBrowser(url); !opened) {
    // No browser to hand it to: the address, for the person to copy.
    ctx.Out() << output::Sanitize(url) << "\n" << std::flush;
    app.Err() << "Could not open a browser (" << opened.error().message()
              << "); set $BROWSER to choose one.\n"
              << std::flush;
  }
  return {};
}

}  // namespace

cli::Command unreadCmd(const app::Context& app) {
  cli::Command cmd("unread <id>...", "Mark archived articles unread again");
  cmd.Long(
         "Move archived articles, named by id (from 'articles --all --ids' "
         "or --json), back among the unread ones, with their read time "
         "cleared. An id that is already unread is said so and left as it "
         "is.")
      .Args(cli::MinimumArgs(1))
      .Run([&app](const cli::Context& ctx) { return runUnread(app, ctx); });
  return cmd;
}

cli::Command openCmd(const app::Context& app) {
  cli::Command cmd("open <index|id>", "Open an article's link in a browser");
  cmd.Long(
         "Open the link of an article, named by number (from 'articles') or "
         "id, with $BROWSER (commands separated by ':'; %s stands for the "
         "address), else the system's browser. When none can be started, "
         "the address is printed. The article is not archived.")
      .Args(cli::ExactArgs(1))
      .StringFlag("category", "", "Category the number counts in")
      .Run([&app](const cli::Context& ctx) { return runOpen(app, ctx); });
  return cmd;
}

}  // namespace gazette
