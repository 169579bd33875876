// gazette articles, read and archive: the unread listing and the archive.
//
// Numbers are positions in the unread listing, computed afresh by every run:
// global ones count all subscriptions, relative ones only those of one
// category.
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/process.h"
#include "base/time.h"
#include "commands.h"
#include "gazette/service.h"
#include "html/html.h"
#include "output/json.h"
#include "output/terminal.h"
#include "reading/catalog.h"
#include "reading/record.h"

namespace gazette {
namespace {

std::string formatDate(const base::Time& t) {
  return base::FormatTime(t, "%Y-%m-%d");
}

base::Status printJSON(const cli::Context& ctx, const output::Json& value) {
  ctx.Out() << value.Indented() << std::flush;
  return {};
}

// Feed and archive folders by file name; with `ids`, each name follows its
// article id.
std::string formatFiles(const std::vector<FolderListing>& folders, bool ids) {
  std::string text;
  for (const FolderListing& folder : folders) {
    const bool unread = folder.shelf == reading::State::kUnread;
    text += fmt::format("\n[{} / {}] - {}\n", output::Sanitize(folder.category),
                        output::Sanitize(folder.name),
                        unread ? "Unread" : "Archive");
    const std::string_view mark = unread ? "\u2022" : "\u2713";
    for (const FolderListing::File& file : folder.files) {
      if (ids) {
        text += fmt::format("  {} {} {}\n", mark, file.id,
                            output::Sanitize(file.name));
      } else {
        text += fmt::format("  {} {}\n", mark, output::Sanitize(file.name));
      }
    }
  }
  return text;
}

}  // namespace

void appendListed(std::string& out, std::string_view head,
                  const reading::Item& item, bool ids) {
  const fsstore::Article& a = item.article;
  out.append(head).append(1, ' ');
  if (ids) out.append(item.id).append(1, ' ');
  output::AppendSanitized(a.title, out);
  out.append("\n    ");
  output::AppendSanitized(a.feed, out);
  out.append(" | ").append(formatDate(a.published_at)).append("\n\n");
}

std::string formatListed(std::string_view head, const reading::Item& item,
                         bool ids) {
  std::string out;
  appendListed(out, head, item, ids);
  return out;
}

namespace {

base::Status runArticles(const app::Context& app, const cli::Context& ctx) {
  const std::string& category = ctx.String("category");
  const bool ids = ctx.Bool("ids");
  const bool json = ctx.Bool("json");
  const Service service(app);
  if (ctx.Bool("all") && !json) {
    TW_TRY(std::vector<FolderListing> folders, service.ListFiles(category));
    ctx.Out() << formatFiles(folders, ids) << std::flush;
    return {};
  }
  TW_TRY(ArticlePage page,
         service.ListArticles(
             {.category = category,
              .shelf = ctx.Bool("all") ? Shelf::kAll : Shelf::kUnread}));
  if (json) return printJSON(ctx, reading::ArticleRecords(page.items));
  if (page.items.empty()) {
    ctx.Out() << "No unread articles\n" << std::flush;
    return {};
  }
  std::string text;
  for (std::size_t j = 0; j < page.items.size(); ++j) {
    const reading::Item& item = page.items[j];
    if (category.empty()) {
      appendListed(text, fmt::format("[{}]", item.number), item, ids);
    } else {
      appendListed(text, fmt::format("[{}] (global: {})", j + 1, item.number),
                   item, ids);
    }
  }
  ctx.Out() << text << std::flush;
  return {};
}

// The article as read prints it, with its rendered body. Text and Markdown
// show the title as plain text.
std::string formatArticle(const fsstore::Article& a, html::Format format,
                          const std::string& body) {
  const std::string title =
      format == html::Format::kHtml ? a.title : html::PlainTitle(a.title);
  const std::string rule(60, '=');
  return fmt::format(
      "\n{}\nTitle: {}\nFeed: {}\nPublished: {}\nURL: {}\n{}\n\n{}\n", rule,
      output::Sanitize(title), output::Sanitize(a.feed),
      base::FormatTime(a.published_at, "%Y-%m-%d %H:%M"),
      output::Sanitize(a.url), rule, output::SanitizeBody(body));
}

// Prints `text`; on a terminal, text longer than the window goes through
// $PAGER (less -R when unset; an empty PAGER pages nothing). A pager that
// cannot run leaves the text to be printed directly.
void printPaged(const cli::Context& ctx, const std::string& text,
                bool no_pager) {
  if (!no_pager && &ctx.Out() == &std::cout) {
    const int rows = base::TerminalRows();
    const auto lines = std::count(text.begin(), text.end(), '\n');
    if (rows > 0 && lines >= rows) {
      const std::string pager = base::GetEnv("PAGER").value_or("less -R");
      if (pager.find_first_not_of(" \t") != std::string::npos) {
        std::cout << std::flush;
        if (base::RunPager(pager, text)) return;
      }
    }
  }
  ctx.Out() << text << std::flush;
}

base::Status runRead(const app::Context& app, const cli::Context& ctx) {
  const std::string& arg = ctx.Args()[0];
  // Checked before the store is opened, as for a bad number.
  if (ParseRef(arg).kind == ArticleRef::Kind::kInvalid) {
    return base::Failf("invalid index: {}", arg);
  }
  TW_TRY(html::Format format, html::ParseFormat(ctx.String("format")));
  if (ctx.Int("max-chars") < 0) {
    return base::Fail("--max-chars must be 0 or more");
  }
  const bool json = ctx.Bool("json");
  TW_TRY(ReadResult read,
         Service(app).Read(
             {.ref = arg,
              .category = ctx.String("category"),
              .format = format,
              .max_chars = static_cast<std::size_t>(ctx.Int("max-chars")),
              .archive = ctx.Bool("archive"),
              .numbered = json,
              .full = ctx.Bool("full")}));
  if (json) {
    // The record says what the store holds after the command.
    if (read.archive_error) return std::unexpected(*read.archive_error);
    return printJSON(ctx,
                     reading::ReadRecord(read.item, html::FormatName(format),
                                         read.body.text));
  }
  printPaged(ctx, formatArticle(read.item.article, format, read.body.text),
             ctx.Bool("no-pager"));
  if (read.archive_error) return std::unexpected(*read.archive_error);
  if (read.archived) ctx.Out() << "\n[Archived]\n" << std::flush;
  return {};
}

// One line per argument of archive.
std::string archiveLine(const ArchiveOutcome& outcome) {
  using Kind = ArchiveOutcome::Kind;
  const bool numbered = outcome.ref.kind == ArticleRef::Kind::kNumber;
  const std::string name =
      numbered ? std::to_string(outcome.ref.number) : outcome.ref.text;
  switch (outcome.kind) {
    case Kind::kArchived:
      return "Archived: " + output::Sanitize(outcome.item.article.title);
    case Kind::kAlreadyArchived:
      return "Already archived: " +
             output::Sanitize(outcome.item.article.title);
    case Kind::kInvalid:
      return "Invalid index: " + outcome.ref.text;
    case Kind::kOutOfRange:
      return fmt::format("Index out of range: {}", outcome.ref.number);
    case Kind::kFailed:
      break;
  }
  return fmt::format("Failed to archive {}: {}", output::Sanitize(name),
                     outcome.error.message());
}

base::Status runArchive(const app::Context& app, const cli::Context& ctx) {
  const Service service(app);
  if (ctx.Bool("all")) {
    TW_TRY_STATUS(service.ArchiveAll(ctx.String("category")));
    ctx.Out() << "All articles archived\n" << std::flush;
    return {};
  }
  TW_TRY(std::vector<ArchiveOutcome> outcomes, service.Archive(ctx.Args()));
  std::string text;
  int failed = 0;
  const base::Error* first = nullptr;
  for (const ArchiveOutcome& outcome : outcomes) {
    text += archiveLine(outcome) + "\n";
    if (outcome.store_failed && failed++ == 0) first = &outcome.error;
  }
  ctx.Out() << text << std::flush;
  // An article that could not be stored in the archive fails the command,
  // as archive --all does; the other arguments were still handled.
  if (first != nullptr) {
    return base::Fail(fmt::format("could not archive {} of {} articles: {}",
                                  failed, outcomes.size(), first->message()));
  }
  return {};
}

}  // namespace

cli::Command fsArticlesCmd(const app::Context& app) {
  cli::Command cmd("articles", "List unread articles");
  cmd.Long(
         "List unread articles. Use --category to filter by category. When "
         "using --category, indices are relative to the category.")
      .StringFlag("category", "", "Filter by category (shows relative indices)")
      .BoolFlag("all", false, "List all articles including archive")
      .BoolFlag("ids", false,
                "Show article ids (fixed handles that read and archive take)")
      .BoolFlag("json", false, "Output as JSON")
      .Run([&app](const cli::Context& ctx) { return runArticles(app, ctx); });
  return cmd;
}

cli::Command fsReadCmd(const app::Context& app) {
  cli::Command cmd("read <index>", "Read an article by index");
  cmd.Long(
         "Read an article by index.\n"
         "\t\t\n"
         "Without --category: index is global (from 'articles' command).\n"
         "With --category: index is relative to that category (from "
         "'articles --category' command).\n"
         "An article id (from 'articles --ids' or --json) names an article "
         "too, unread or archived; an archived one is shown and not moved.\n"
         "\n"
         "--full fetches the article's link and prints the article found on "
         "that page instead of what the feed carried (the file is not "
         "changed). When the page cannot be fetched or holds no article, "
         "read fails and archives nothing.")
      .Args(cli::ExactArgs(1))
      .BoolFlag("archive", true, "Archive after reading")
      .StringFlag("category", "", "Category to read from (uses relative index)")
      .BoolFlag("json", false, "Output as JSON, with the body")
      .StringFlag("format", "html",
                  "Body format: html (as stored), text or markdown")
      .IntFlag("max-chars", 0,
               "Cut the body at a word near this many characters (0: all)")
      .BoolFlag("no-pager", false,
                "Print long output directly, not through $PAGER")
      .BoolFlag("full", false,
                "Fetch the article's page and print the article found there")
      .Run([&app](const cli::Context& ctx) { return runRead(app, ctx); });
  return cmd;
}

cli::Command fsArchiveCmd(const app::Context& app) {
  cli::Command cmd("archive", "Archive articles");
  cmd.Long(
         "Archive articles by number (from 'articles') or by id (from "
         "'articles --ids'), or all at once with --all.")
      .BoolFlag("all", false, "Archive all unread articles")
      .StringFlag("category", "", "Archive by category")
      .Run([&app](const cli::Context& ctx) { return runArchive(app, ctx); });
  return cmd;
}

}  // namespace gazette
