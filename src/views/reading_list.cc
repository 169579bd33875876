#include "views/reading_list.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "base/utf8.h"
#include "output/json.h"
#include "output/terminal.h"

namespace views {
namespace {

// Far beyond any sensible view, and small enough that the calendar
// arithmetic on the local clock cannot overflow.
constexpr int64_t kMaxDays = 1'000'000;

// Room for the label between the corners of a frame's top line.
constexpr int kFrameWidth = 53;

std::string repeat(std::string_view unit, int64_t count) {
  std::string out;
  for (int64_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Pads with blanks on the right to `width` characters (code points).
std::string padRight(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t length = base::utf8::Length(text);
  if (length < width) out.append(width - length, ' ');
  return out;
}

bool containsFold(const std::vector<std::string>& names,
                  std::string_view value) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return base::utf8::EqualFold(n, value);
  });
}

// A list as "[a b c]".
std::string bracketList(const std::vector<std::string>& items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

void appendFrame(std::string& out, std::string_view category,
                 const std::vector<const ArticleWithIndex*>& group) {
  const std::string label = fmt::format("[ {} ]", output::Sanitize(category));
  const int64_t width = static_cast<int64_t>(label.size());
  const int64_t left = (kFrameWidth - width) / 2;
  const int64_t right = kFrameWidth - width - left;
  // A label too wide for the frame gets no rule on a side whose count is
  // negative.
  out +=
      fmt::format("┌{} {} {}┐\n", repeat("─", left), label, repeat("─", right));
  for (const ArticleWithIndex* item : group) {
    const fsstore::Article& a = *item->article;
    out += fmt::format("│ [{:>3}] {} │\n", item->index,
                       padRight(truncate(output::Sanitize(a.title), 40), 41));
    out += fmt::format("│       {} | {} │\n",
                       base::FormatTime(a.published_at, "%m-%d"),
                       padRight(truncate(output::Sanitize(a.feed), 32), 33));
    out += fmt::format("│{}│\n", std::string(51, ' '));
  }
  out += fmt::format("└{}┘\n\n", repeat("─", 55));
}

}  // namespace

std::vector<std::size_t> SelectByView(
    const std::vector<const fsstore::Article*>& listing,
    const config::ViewDefinition& view, const base::Time& now) {
  const int64_t days = std::clamp(view.days, -kMaxDays, kMaxDays);
  const base::Time cutoff = base::AddLocalDays(now, -static_cast<int>(days));

  std::map<std::string, int64_t> per_category;
  std::vector<std::size_t> selection;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const fsstore::Article& a = *listing[i];
    if (a.published_at.Before(cutoff)) continue;
    if (!view.categories.empty() && !containsFold(view.categories, a.category))
      continue;
    if (!view.feeds.empty() && !containsFold(view.feeds, a.feed)) continue;
    // Counted on the exact text: "AI" and "ai" pass the filter alike but
    // are limited (and grouped) apart.
    if (view.limit > 0 && ++per_category[a.category] > view.limit) continue;
    selection.push_back(i);
  }
  return selection;
}

std::vector<ArticleWithIndex> filterArticlesByView(
    const std::vector<fsstore::Article>& listing,
    const config::ViewDefinition& view, const base::Time& now) {
  std::vector<const fsstore::Article*> articles;
  articles.reserve(listing.size());
  for (const fsstore::Article& a : listing) articles.push_back(&a);
  std::vector<ArticleWithIndex> selection;
  for (const std::size_t i : SelectByView(articles, view, now)) {
    selection.push_back({&listing[i], static_cast<int64_t>(i) + 1, {}});
  }
  return selection;
}

std::string truncate(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  std::string out(base::utf8::CutBytes(text, max - 3));
  out += "...";
  return out;
}

std::string formatIDs(const std::vector<ArticleWithIndex>& selection) {
  std::string out;
  for (const ArticleWithIndex& item : selection) {
    if (!out.empty()) out += ',';
    out += std::to_string(item.index);
  }
  out += '\n';
  return out;
}

std::string formatJSON(const std::vector<ArticleWithIndex>& selection,
                       const config::ViewDefinition& view) {
  output::Json articles = output::Json::Array();
  for (const ArticleWithIndex& item : selection) {
    const fsstore::Article& a = *item.article;
    output::Json record = output::Json::Object().Set("id", item.index);
    if (!item.id.empty()) record.Set("article_id", item.id);
    articles.Push(std::move(record)
                      .Set("title", a.title)
                      .Set("feed", a.feed)
                      .Set("category", a.category)
                      .Set("published_at", a.published_at)
                      .Set("url", a.url));
  }
  return output::Json::Object()
      .Set("view_name", view.name)
      .Set("count", selection.size())
      .Set("articles", std::move(articles))
      .Indented();
}

std::string formatText(const std::vector<ArticleWithIndex>& selection,
                       const config::ViewDefinition& view) {
  // Groups by exact category text, in order of first appearance.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const ArticleWithIndex*>> groups;
  for (const ArticleWithIndex& item : selection) {
    auto [it, inserted] = groups.try_emplace(item.article->category);
    if (inserted) order.push_back(item.article->category);
    it->second.push_back(&item);
  }

  std::string out =
      fmt::format("\n📰 {} ({} articles)\n", view.name, selection.size());
  if (!view.description.empty()) {
    out += fmt::format("   {}\n", view.description);
  }
  out += '\n';
  std::vector<int64_t> printed;
  for (const std::string& category : order) {
    const auto& group = groups[category];
    appendFrame(out, category, group);
    for (const ArticleWithIndex* item : group) printed.push_back(item->index);
  }

  const std::size_t shown = std::min<std::size_t>(5, printed.size());
  out += fmt::format("💡 Quick read: gazette read {}\n",
                     fmt::join(printed.begin(), printed.begin() + shown, " "));
  if (printed.size() > 5) {
    out += fmt::format("   (and {} more...)\n", printed.size() - 5);
  }
  out += '\n';
  return out;
}

std::string formatEmpty(std::string_view key,
                        const config::ViewDefinition& view) {
  return fmt::format(
      "\nNo articles found for view '{}'.\n"
      "Filters: categories={}, feeds={}, days={}\n",
      key, bracketList(view.categories), bracketList(view.feeds), view.days);
}

std::string formatViewList(const config::ViewsConfig& views,
                           std::string_view views_path) {
  if (views.views.empty()) {
    return fmt::format(
        "No views configured.\n"
        "Create views at: {}\n"
        "\n"
        "Example views.yaml:\n"
        "views:\n"
        "  morning:\n"
        "    name: \"每日早报\"\n"
        "    description: \"AI + Tech 每日精选\"\n"
        "    categories: [ai, tech]\n"
        "    days: 1\n"
        "    limit: 10\n"
        "    \n"
        "  weekly:\n"
        "    name: \"周末阅读\"\n"
        "    categories: [ai, tech, github]\n"
        "    days: 7\n"
        "    limit: 30\n",
        views_path);
  }
  std::string out = fmt::format("\nAvailable views:\n{}\n", repeat("─", 50));
  for (const auto& [key, view] : views.views) {
    out += fmt::format("\n  {}\n", key);
    out += fmt::format("    Name: {}\n", view.name);
    out += fmt::format("    Desc: {}\n", view.description.empty()
                                             ? "No description"
                                             : view.description);
    if (!view.categories.empty()) {
      out +=
          fmt::format("    Categories: {}\n", fmt::join(view.categories, ", "));
    }
    if (!view.feeds.empty()) {
      out += fmt::format("    Feeds: {}\n", fmt::join(view.feeds, ", "));
    }
    out += fmt::format("    Days: {} | Limit: {}\n", view.days, view.limit);
  }
  out += '\n';
  return out;
}

}  // namespace views
