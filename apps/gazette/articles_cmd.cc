// gazette articles, read and archive: the unread listing and the archive.
//
// Numbers are positions in the unread listing, computed afresh by every run:
// global ones count all subscriptions, relative ones only those of one
// category.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/process.h"
#include "base/time.h"
#include "commands.h"
#include "fsstore/store.h"
#include "html/html.h"
#include "output/json.h"
#include "output/terminal.h"
#include "reading/catalog.h"
#include "reading/id.h"
#include "reading/record.h"

namespace gazette {
namespace {

// Reads a number as the commands take it: blanks, an optional sign and
// digits, anything after the digits ignored ("2x" is 2). No number, or one
// beyond 64 bits, reads as 0, which callers reject with every value below 1.
int64_t parseIndex(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() &&
         std::isspace(static_cast<unsigned char>(text[i])) != 0) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digits = i;
  // Accumulated as a negative value so that INT64_MIN fits too.
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value < (INT64_MIN + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (i == digits) return 0;
  if (negative) return value;
  if (value == INT64_MIN) return 0;
  return -value;
}

std::string formatDate(const base::Time& t) {
  return base::FormatTime(t, "%Y-%m-%d");
}

base::Status printJSON(const cli::Context& ctx, const output::Json& value) {
  ctx.Out() << value.Indented() << std::flush;
  return {};
}

// Feed and archive folders by file name, without opening the files; with
// `ids`, each name follows its article id.
base::Status listAllArticles(const cli::Context& ctx,
                             const fsstore::Store& store,
                             const std::string& category, bool ids) {
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  std::string text;
  auto section = [&text, ids](const std::string& dir, const std::string& folder,
                              std::string_view heading, std::string_view mark) {
    auto entries = base::ListDir(dir);
    // A folder that is missing or cannot be read counts as empty.
    if (!entries || entries->empty()) return;
    text += heading;
    for (const base::DirEntry& entry : *entries) {
      std::string_view name = entry.name;
      if (!name.ends_with(".md")) continue;
      name.remove_suffix(3);
      if (ids) {
        text += fmt::format("  {} {} {}\n", mark,
                            reading::ArticleID(folder, entry.name),
                            output::Sanitize(name));
      } else {
        text += fmt::format("  {} {}\n", mark, output::Sanitize(name));
      }
    }
  };
  for (const fsstore::Feed& feed : list.feeds) {
    if (!category.empty() && feed.category != category) continue;
    const std::string category_text = output::Sanitize(feed.category);
    const std::string name_text = output::Sanitize(feed.name);
    const std::string folder = fsstore::FeedFolder(feed.category, feed.name);
    section(store.GetFeedDir(feed.category, feed.name), folder,
            fmt::format("\n[{} / {}] - Unread\n", category_text, name_text),
            "\u2022");
    section(store.GetArchiveDir(feed.category, feed.name), folder,
            fmt::format("\n[{} / {}] - Archive\n", category_text, name_text),
            "\u2713");
  }
  ctx.Out() << text << std::flush;
  return {};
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
  TW_TRY(fsstore::Store store, app.OpenStore());
  if (ctx.Bool("all")) {
    if (!json) return listAllArticles(ctx, store, category, ids);
    TW_TRY(std::vector<reading::Item> all,
           reading::ListAll(store, {category, ""}));
    return printJSON(ctx, reading::ArticleRecords(all));
  }

  TW_TRY(std::vector<reading::Item> listing,
         reading::ListUnread(store, {category, ""}));
  if (json) return printJSON(ctx, reading::ArticleRecords(listing));
  if (listing.empty()) {
    ctx.Out() << "No unread articles\n" << std::flush;
    return {};
  }
  std::string text;
  for (std::size_t j = 0; j < listing.size(); ++j) {
    const reading::Item& item = listing[j];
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

// The article as read prints it, the body in `format` and cut to
// `max_chars` (0: whole). Text and Markdown show the title as plain text.
base::Result<std::string> formatArticle(const fsstore::Article& a,
                                        html::Format format,
                                        std::size_t max_chars) {
  TW_TRY(html::Body body,
         html::RenderBody(a.content, format, a.url, max_chars));
  const std::string title =
      format == html::Format::kHtml ? a.title : html::PlainTitle(a.title);
  const std::string rule(60, '=');
  return fmt::format(
      "\n{}\nTitle: {}\nFeed: {}\nPublished: {}\nURL: {}\n{}\n\n{}\n", rule,
      output::Sanitize(title), output::Sanitize(a.feed),
      base::FormatTime(a.published_at, "%Y-%m-%d %H:%M"),
      output::Sanitize(a.url), rule, output::SanitizeBody(body.text));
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

// The article an argument of read names: a number of the unread listing
// (global, or relative to `category`), or an id. The global number, which
// takes the whole listing, only when `numbered`.
base::Result<reading::Item> resolve(const fsstore::Store& store,
                                    const std::string& arg,
                                    const std::string& category,
                                    bool numbered) {
  const int64_t n = parseIndex(arg);
  if (n < 1) {
    if (!reading::IsArticleID(arg))
      return base::Failf("invalid index: {}", arg);
    return reading::Find(store, reading::NormalizeID(arg));
  }
  if (!numbered) return reading::NthUnread(store, {category, ""}, n);
  TW_TRY(std::vector<reading::Item> listing,
         reading::ListUnread(store, {category, ""}));
  if (static_cast<uint64_t>(n) > listing.size()) {
    return base::Failf("index out of range: {} (max: {})", n, listing.size());
  }
  reading::Item item = std::move(listing[static_cast<std::size_t>(n - 1)]);
  TW_TRY_STATUS(reading::ReadBody(store, item));
  return item;
}

base::Status runRead(const app::Context& app, const cli::Context& ctx) {
  const std::string& arg = ctx.Args()[0];
  // Checked before the store is opened, as for a bad number.
  if (parseIndex(arg) < 1 && !reading::IsArticleID(arg)) {
    return base::Failf("invalid index: {}", arg);
  }
  TW_TRY(html::Format format, html::ParseFormat(ctx.String("format")));
  if (ctx.Int("max-chars") < 0) {
    return base::Fail("--max-chars must be 0 or more");
  }
  const auto max_chars = static_cast<std::size_t>(ctx.Int("max-chars"));
  TW_TRY(fsstore::Store store, app.OpenStore());
  TW_TRY(reading::Item item,
         resolve(store, arg, ctx.String("category"), ctx.Bool("json")));
  // An archived article is only shown: nothing moves.
  const bool archive =
      ctx.Bool("archive") && item.state == reading::State::kUnread;
  if (ctx.Bool("json")) {
    TW_TRY(html::Body body, html::RenderBody(item.article.content, format,
                                             item.article.url, max_chars));
    // The record says what the store holds after the command: archive first.
    if (archive) {
      const std::string dir =
          store.GetArchiveDir(item.article.category, item.article.feed);
      auto archived = store.ArchiveArticle(item.article);
      if (!archived) return base::WrapFail("archive failed", archived.error());
      item.state = reading::State::kArchived;
      item.number = 0;
      item.path = base::JoinPath({dir, item.article.file_name});
    }
    return printJSON(
        ctx, reading::ReadRecord(item, html::FormatName(format), body.text));
  }
  TW_TRY(std::string text, formatArticle(item.article, format, max_chars));
  printPaged(ctx, text, ctx.Bool("no-pager"));
  if (!archive) return {};
  auto archived = store.ArchiveArticle(item.article);
  if (!archived) return base::WrapFail("archive failed", archived.error());
  ctx.Out() << "\n[Archived]\n" << std::flush;
  return {};
}

base::Status archiveByID(const cli::Context& ctx, const fsstore::Store& store,
                         const std::string& arg) {
  TW_TRY(reading::Item item, reading::Find(store, reading::NormalizeID(arg)));
  if (item.state == reading::State::kArchived) {
    ctx.Out() << "Already archived: " << output::Sanitize(item.article.title)
              << "\n"
              << std::flush;
    return {};
  }
  auto archived = store.ArchiveArticle(item.article);
  if (!archived) {
    ctx.Out() << fmt::format("Failed to archive {}: {}\n", item.id,
                             archived.error().message())
              << std::flush;
    return {};
  }
  ctx.Out() << "Archived: " << output::Sanitize(item.article.title) << "\n"
            << std::flush;
  return {};
}

base::Status runArchive(const app::Context& app, const cli::Context& ctx) {
  TW_TRY(fsstore::Store store, app.OpenStore());
  if (ctx.Bool("all")) {
    TW_TRY_STATUS(store.ArchiveAll(ctx.String("category")));
    ctx.Out() << "All articles archived\n" << std::flush;
    return {};
  }
  for (const std::string& arg : ctx.Args()) {
    const int64_t n = parseIndex(arg);
    if (n < 1) {
      if (reading::IsArticleID(arg)) {
        // An id that names nothing (or two files) ends the command with its
        // error; the arguments before it have been handled.
        TW_TRY_STATUS(archiveByID(ctx, store, arg));
        continue;
      }
      ctx.Out() << "Invalid index: " << arg << "\n" << std::flush;
      continue;
    }
    // Afresh for every number: each counts among the articles still unread
    // after the earlier ones were archived.
    auto listing = store.ListArticles("", fsstore::Detail::kFrontMatter);
    const std::size_t count = listing ? listing->size() : 0;
    if (static_cast<uint64_t>(n) > count) {
      ctx.Out() << "Index out of range: " << n << "\n" << std::flush;
      continue;
    }
    fsstore::Article& a = (*listing)[static_cast<std::size_t>(n - 1)];
    auto archived = store.ArchiveArticle(a);
    if (!archived) {
      ctx.Out() << fmt::format("Failed to archive {}: {}\n", n,
                               archived.error().message())
                << std::flush;
      continue;
    }
    ctx.Out() << "Archived: " << output::Sanitize(a.title) << "\n"
              << std::flush;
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
         "too, unread or archived; an archived one is shown and not moved.")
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
