// gazette articles, read and archive: the unread listing and the archive.
//
// Numbers are positions in the unread listing, computed afresh by every run:
// global ones count all subscriptions, relative ones only those of one
// category.
#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/file.h"
#include "base/time.h"
#include "commands.h"
#include "fsstore/store.h"
#include "output/terminal.h"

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

// An article's identity across listings: the same entry read from two
// subscriptions of one feed has the same key.
using ArticleKey = std::tuple<std::string, std::string, int64_t, int32_t, int>;

ArticleKey keyOf(const fsstore::Article& a) {
  return {a.title, a.url, a.published_at.UnixSeconds(),
          a.published_at.Nanosecond(), a.published_at.OffsetSeconds()};
}

// Feed and archive folders by file name, without opening the files.
base::Status listAllArticles(const cli::Context& ctx,
                             const fsstore::Store& store,
                             const std::string& category) {
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  std::string text;
  auto section = [&text](const std::string& dir, std::string_view heading,
                         std::string_view mark) {
    auto entries = base::ListDir(dir);
    // A folder that is missing or cannot be read counts as empty.
    if (!entries || entries->empty()) return;
    text += heading;
    for (const base::DirEntry& entry : *entries) {
      std::string_view name = entry.name;
      if (!name.ends_with(".md")) continue;
      name.remove_suffix(3);
      text += fmt::format("  {} {}\n", mark, output::Sanitize(name));
    }
  };
  for (const fsstore::Feed& feed : list.feeds) {
    if (!category.empty() && feed.category != category) continue;
    const std::string category_text = output::Sanitize(feed.category);
    const std::string name_text = output::Sanitize(feed.name);
    section(store.GetFeedDir(feed.category, feed.name),
            fmt::format("\n[{} / {}] - Unread\n", category_text, name_text),
            "\u2022");
    section(store.GetArchiveDir(feed.category, feed.name),
            fmt::format("\n[{} / {}] - Archive\n", category_text, name_text),
            "\u2713");
  }
  ctx.Out() << text << std::flush;
  return {};
}

base::Status runArticles(const app::Context& app, const cli::Context& ctx) {
  const std::string& category = ctx.String("category");
  TW_TRY(fsstore::Store store, app.OpenStore());
  if (ctx.Bool("all")) return listAllArticles(ctx, store, category);

  TW_TRY(std::vector<fsstore::Article> listing, store.ListArticles(category));
  if (listing.empty()) {
    ctx.Out() << "No unread articles\n" << std::flush;
    return {};
  }
  // Without a filter the listing is the global one; reading every file
  // again would double the cost for the same result.
  std::vector<fsstore::Article> global_storage;
  const std::vector<fsstore::Article>* global = &listing;
  if (!category.empty()) {
    auto all = store.ListArticles("");
    if (all) global_storage = std::move(*all);
    global = &global_storage;
  }
  // Articles sharing a key all show the number of the last of them.
  std::map<ArticleKey, std::size_t> numbers;
  for (std::size_t i = 0; i < global->size(); ++i) {
    numbers[keyOf((*global)[i])] = i + 1;
  }
  auto globalNumber = [&numbers](const fsstore::Article& a) -> std::size_t {
    auto it = numbers.find(keyOf(a));
    return it == numbers.end() ? 0 : it->second;
  };

  std::string text;
  for (std::size_t j = 0; j < listing.size(); ++j) {
    const fsstore::Article& a = listing[j];
    if (category.empty()) {
      text += fmt::format("[{}] {}\n    {} | {}\n\n", globalNumber(a),
                          output::Sanitize(a.title), output::Sanitize(a.feed),
                          formatDate(a.published_at));
    } else {
      text += fmt::format("[{}] (global: {}) {}\n    {} | {}\n\n", j + 1,
                          globalNumber(a), output::Sanitize(a.title),
                          output::Sanitize(a.feed), formatDate(a.published_at));
    }
  }
  ctx.Out() << text << std::flush;
  return {};
}

base::Status runRead(const app::Context& app, const cli::Context& ctx) {
  const std::string& arg = ctx.Args()[0];
  const int64_t n = parseIndex(arg);
  if (n < 1) return base::Failf("invalid index: {}", arg);

  TW_TRY(fsstore::Store store, app.OpenStore());
  TW_TRY(std::vector<fsstore::Article> listing,
         store.ListArticles(ctx.String("category")));
  if (static_cast<uint64_t>(n) > listing.size()) {
    return base::Failf("index out of range: {} (max: {})", n, listing.size());
  }
  fsstore::Article& a = listing[static_cast<std::size_t>(n - 1)];
  const std::string rule(60, '=');
  ctx.Out() << fmt::format(
                   "\n{}\nTitle: {}\nFeed: {}\nPublished: {}\nURL: {}\n{}\n\n"
                   "{}\n",
                   rule, output::Sanitize(a.title), output::Sanitize(a.feed),
                   base::FormatTime(a.published_at, "%Y-%m-%d %H:%M"),
                   output::Sanitize(a.url), rule,
                   output::SanitizeBody(a.content))
            << std::flush;
  if (!ctx.Bool("archive")) return {};
  auto archived = store.ArchiveArticle(a);
  if (!archived) return base::WrapFail("archive failed", archived.error());
  ctx.Out() << "\n[Archived]\n" << std::flush;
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
      ctx.Out() << "Invalid index: " << arg << "\n" << std::flush;
      continue;
    }
    // Afresh for every number: each counts among the articles still unread
    // after the earlier ones were archived.
    auto listing = store.ListArticles("");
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
         "'articles --category' command).")
      .Args(cli::ExactArgs(1))
      .BoolFlag("archive", true, "Archive after reading")
      .StringFlag("category", "", "Category to read from (uses relative index)")
      .Run([&app](const cli::Context& ctx) { return runRead(app, ctx); });
  return cmd;
}

cli::Command fsArchiveCmd(const app::Context& app) {
  cli::Command cmd("archive", "Archive articles");
  cmd.BoolFlag("all", false, "Archive all unread articles")
      .StringFlag("category", "", "Archive by category")
      .Run([&app](const cli::Context& ctx) { return runArchive(app, ctx); });
  return cmd;
}

}  // namespace gazette
