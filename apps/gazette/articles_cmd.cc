// gazette articles, read and archive: the unread listing and the archive.
//
// Numbers are positions in the unread listing, computed afresh by every run:
// global ones count all subscriptions, relative ones only those of one
// category.
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/process.h"
#include "base/time.h"
#include "base/utf8.h"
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

void plainTitles(std::vector<reading::Item>& items) {
  for (reading::Item& item : items) {
    item.article.title = html::PlainTitle(item.article.title);
  }
}

namespace {

// The rows `text` fills on a terminal `columns` wide, long lines wrapping.
int64_t screenRows(std::string_view text, int columns) {
  int64_t rows = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const auto width =
        static_cast<int64_t>(base::utf8::Length(text.substr(0, end)));
    rows +=
        columns > 0 ? std::max<int64_t>(1, (width + columns - 1) / columns) : 1;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return rows;
}

}  // namespace

void printPaged(const app::Context& app, const cli::Context& ctx,
                const std::string& text, bool no_pager) {
  // A dumb terminal cannot run a full-screen pager.
  const bool dumb = base::GetEnv("TERM").value_or("") == "dumb";
  if (!no_pager && !dumb && app.OutIsTerminal()) {
    const int rows = base::TerminalRows();
    if (rows > 0 && screenRows(text, base::TerminalColumns()) >= rows) {
      const std::optional<std::string> chosen = base::GetEnv("PAGER");
      // Without $PAGER, less when there is one; else no pager (and no
      // shell complaining that it is missing).
      const std::string pager =
          chosen ? *chosen : (base::ProgramInPath("less") ? "less -R" : "");
      if (pager.find_first_not_of(" \t") != std::string::npos) {
        ctx.Out() << std::flush;
        std::cout << std::flush;
        if (base::RunPager(pager, text)) return;
      }
    }
  }
  ctx.Out() << text << std::flush;
}

namespace {

// The query of articles' filter flags. Errors: those of ParseSince and
// ParseOrder; "--limit must be 0 or more".
base::Result<ArticleQuery> articleQuery(const app::Context& app,
                                        const cli::Context& ctx) {
  ArticleQuery query{.category = ctx.String("category"),
                     .feed = ctx.String("feed"),
                     .shelf = ctx.Bool("all") ? Shelf::kAll : Shelf::kUnread};
  if (ctx.Int("limit") < 0) return base::Fail("--limit must be 0 or more");
  query.limit = ctx.Int("limit");
  if (ctx.Changed("since")) {
    TW_TRY(query.since, ParseSince(ctx.String("since"), app.clock().Now()));
  }
  if (ctx.Changed("sort")) {
    TW_TRY(query.order, ParseOrder(ctx.String("sort")));
  }
  return query;
}

base::Status runArticles(const app::Context& app, const cli::Context& ctx) {
  const std::string& category = ctx.String("category");
  const bool ids = ctx.Bool("ids");
  const bool json = ctx.Bool("json");
  const Service service(app);
  TW_TRY(const ArticleQuery query, articleQuery(app, ctx));
  if (!query.feed.empty()) {
    TW_TRY(const std::vector<fsstore::Feed> feeds, service.ListFeeds());
    if (std::none_of(feeds.begin(), feeds.end(), [&](const fsstore::Feed& f) {
          return f.name == query.feed;
        })) {
      return base::Failf("feed not found: {}", query.feed);
    }
  }
  if (ctx.Bool("all") && !json) {
    // File names only: no dates to filter or sort by.
    if (query.since || query.order != Order::kListing || query.limit > 0) {
      return base::Fail(
          "--since, --sort and --limit do not apply to --all (use --json)");
    }
    TW_TRY(std::vector<FolderListing> folders, service.ListFiles(category));
    if (!query.feed.empty()) {
      std::erase_if(folders, [&](const FolderListing& folder) {
        return folder.name != query.feed;
      });
    }
    printPaged(app, ctx, formatFiles(folders, ids), ctx.Bool("no-pager"));
    return {};
  }
  TW_TRY(ArticlePage page, service.ListArticles(query));
  if (json) return printJSON(ctx, reading::ArticleRecords(page.items));
  if (page.items.empty()) {
    ctx.Out() << "No unread articles\n" << std::flush;
    return {};
  }
  // A person reads titles as text; a pipe gets them as stored.
  if (app.OutIsTerminal()) plainTitles(page.items);
  std::string text;
  for (std::size_t j = 0; j < page.items.size(); ++j) {
    const reading::Item& item = page.items[j];
    if (category.empty()) {
      appendListed(text, fmt::format("[{}]", item.number), item, ids);
    } else {
      appendListed(
          text,
          fmt::format("[{}] (global: {})", page.positions[j], item.number),
          item, ids);
    }
  }
  printPaged(app, ctx, text, ctx.Bool("no-pager"));
  return {};
}

// The article as read prints it, with its rendered body. Text and Markdown,
// and any format on a terminal, show the title as plain text.
std::string formatArticle(const fsstore::Article& a, html::Format format,
                          const std::string& body, bool terminal) {
  const std::string title = format == html::Format::kHtml && !terminal
                                ? a.title
                                : html::PlainTitle(a.title);
  const std::string rule(60, '=');
  return fmt::format(
      "\n{}\nTitle: {}\nFeed: {}\nPublished: {}\nURL: {}\n{}\n\n{}\n", rule,
      output::Sanitize(title), output::Sanitize(a.feed),
      base::FormatTime(a.published_at, "%Y-%m-%d %H:%M"),
      output::Sanitize(a.url), rule, output::SanitizeBody(body));
}

// The body format: --format, else config.yaml's read.format, else text on a
// terminal (without --json) and html otherwise.
base::Result<html::Format> readFormat(const app::Context& app,
                                      const cli::Context& ctx) {
  if (ctx.Changed("format")) return html::ParseFormat(ctx.String("format"));
  // JSON is for programs, wherever it is printed.
  return Service(app).DefaultReadFormat(app.OutIsTerminal() &&
                                        !ctx.Bool("json"));
}

base::Status runRead(const app::Context& app, const cli::Context& ctx) {
  const std::vector<std::string>& args = ctx.Args();
  // The parser's own report for a missing argument.
  if (args.empty()) return base::Fail("accepts 1 arg(s), received 0");
  // Checked before the store is opened, as for a bad number.
  if (args.size() == 1 &&
      ParseRef(args[0]).kind == ArticleRef::Kind::kInvalid) {
    return base::Failf("invalid index: {}", args[0]);
  }
  if (ctx.Int("max-chars") < 0) {
    return base::Fail("--max-chars must be 0 or more");
  }
  TW_TRY(html::Format format, readFormat(app, ctx));
  const Service service(app);
  // Several arguments: every number counts in the listing as it is now,
  // before the first article is archived; each is then read by its id.
  std::vector<std::string> refs = args;
  std::string category = ctx.String("category");
  if (args.size() > 1) {
    TW_TRY(const std::vector<reading::Item> items,
           service.Resolve(args, category));
    refs.clear();
    for (const reading::Item& item : items) refs.push_back(item.id);
    category.clear();
  }
  const bool json = ctx.Bool("json");
  const bool terminal = app.OutIsTerminal();
  output::Json records = output::Json::Array();
  for (const std::string& ref : refs) {
    TW_TRY(ReadResult read, service.Read({.ref = ref,
                                          .category = category,
                                          .format = format,
                                          .max_chars = static_cast<std::size_t>(
                                              ctx.Int("max-chars")),
                                          .archive = ctx.Bool("archive"),
                                          .numbered = json,
                                          .full = ctx.Bool("full")}));
    if (json) {
      // The record says what the store holds after the command.
      if (read.archive_error) return std::unexpected(*read.archive_error);
      output::Json record = reading::ReadRecord(
          read.item, html::FormatName(format), read.body.text);
      if (args.size() == 1) return printJSON(ctx, record);
      records.Push(std::move(record));
      continue;
    }
    printPaged(
        app, ctx,
        formatArticle(read.item.article, format, read.body.text, terminal),
        ctx.Bool("no-pager"));
    if (read.archive_error) return std::unexpected(*read.archive_error);
    if (read.archived) ctx.Out() << "\n[Archived]\n" << std::flush;
  }
  if (json) return printJSON(ctx, records);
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
      .StringFlag("feed", "", "Only the feed of this name (exact)")
      .IntFlag("limit", 0, "At most this many articles (0: all)")
      .StringFlag("since", "",
                  "Only those published since a time: 36h, 7d, 2w or a date "
                  "(2026-12-01)")
      .StringFlag("sort", "", "newest or oldest first (default: by number)")
      .BoolFlag("no-pager", false,
                "Print long output directly, not through $PAGER")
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
         "Several numbers or ids read each article in turn; the numbers all "
         "count in the listing as it was before the first was archived, and "
         "when one names no article nothing is read.\n"
         "\n"
         "Without --format, the body is shown as read.format of config.yaml "
         "says (html, text or markdown), else as text on a terminal and as "
         "html otherwise.\n"
         "\n"
         "--full fetches the article's link and prints the article found on "
         "that page instead of what the feed carried (the file is not "
         "changed). When the page cannot be fetched or holds no article, "
         "read fails and archives nothing.")
      .BoolFlag("archive", true, "Archive after reading")
      .StringFlag("category", "", "Category to read from (uses relative index)")
      .BoolFlag("json", false, "Output as JSON, with the body")
      .StringFlag("format", "",
                  "Body format: html (as stored), text or markdown (default: "
                  "read.format of config.yaml, else text on a terminal, html "
                  "otherwise)")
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
