#include "reading/catalog.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <utility>

#include "base/file.h"
#include "reading/id.h"

namespace reading {
namespace {

bool keeps(const Filter& filter, const fsstore::Feed& feed) {
  return (filter.category.empty() || feed.category == filter.category) &&
         (filter.feed.empty() || feed.name == filter.feed);
}

void appendItems(const fsstore::Store& store, const fsstore::Feed& feed,
                 State state, std::vector<fsstore::Article> articles,
                 std::vector<Item>& out) {
  const std::string folder = fsstore::FeedFolder(feed.category, feed.name);
  const std::string dir = state == State::kUnread
                              ? store.GetFeedDir(feed.category, feed.name)
                              : store.GetArchiveDir(feed.category, feed.name);
  for (fsstore::Article& article : articles) {
    Item item;
    item.id = ArticleID(folder, article.file_name);
    item.path = base::JoinPath({dir, article.file_name});
    item.state = state;
    item.article = std::move(article);
    out.push_back(std::move(item));
  }
}

std::vector<Item> unreadOf(const fsstore::Store& store,
                           const fsstore::FeedsConfig& list,
                           const Filter& filter) {
  std::vector<Item> items;
  for (const fsstore::Feed& feed : list.feeds) {
    if (!keeps(filter, feed)) continue;
    auto articles = store.ListFeedArticles(feed);
    // A folder that cannot be read counts as empty, as in ListArticles.
    if (!articles) continue;
    appendItems(store, feed, State::kUnread, std::move(*articles), items);
  }
  return items;
}

void number(std::vector<Item>& items, const std::vector<Item>& global) {
  const Numbers numbers(global);
  for (Item& item : items) {
    if (item.state == State::kUnread) item.number = numbers.Of(item.article);
  }
}

std::vector<Item> numberedUnread(const fsstore::Store& store,
                                 const fsstore::FeedsConfig& list,
                                 const Filter& filter) {
  std::vector<Item> items = unreadOf(store, list, filter);
  if (filter.category.empty() && filter.feed.empty()) {
    number(items, items);
  } else {
    number(items, unreadOf(store, list, Filter{}));
  }
  return items;
}

}  // namespace

std::string_view StateName(State state) {
  return state == State::kUnread ? "unread" : "archived";
}

Numbers::Numbers(const std::vector<Item>& global) {
  for (std::size_t i = 0; i < global.size(); ++i) {
    numbers_[keyOf(global[i].article)] = static_cast<int64_t>(i) + 1;
  }
}

int64_t Numbers::Of(const fsstore::Article& article) const {
  auto it = numbers_.find(keyOf(article));
  return it == numbers_.end() ? 0 : it->second;
}

Numbers::Key Numbers::keyOf(const fsstore::Article& a) {
  return {a.title, a.url, a.published_at.UnixSeconds(),
          a.published_at.Nanosecond(), a.published_at.OffsetSeconds()};
}

base::Result<std::vector<Item>> ListUnread(const fsstore::Store& store,
                                           const Filter& filter) {
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  return numberedUnread(store, list, filter);
}

base::Result<std::vector<Item>> ListAll(const fsstore::Store& store,
                                        const Filter& filter) {
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  std::vector<Item> items = numberedUnread(store, list, filter);
  std::set<std::string> folders;
  for (const fsstore::Feed& feed : list.feeds) {
    if (!keeps(filter, feed)) continue;
    if (!folders.insert(fsstore::FeedFolder(feed.category, feed.name)).second)
      continue;
    auto articles = store.ListArchivedArticles(feed);
    if (!articles) continue;
    appendItems(store, feed, State::kArchived, std::move(*articles), items);
  }
  return items;
}

base::Result<Item> Find(const fsstore::Store& store, std::string_view id) {
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  // File names are hashed without opening the files; only a match is read.
  std::vector<Item> matches;
  std::set<std::string> folders;
  for (const fsstore::Feed& feed : list.feeds) {
    const std::string folder = fsstore::FeedFolder(feed.category, feed.name);
    if (!folders.insert(folder).second) continue;
    for (const State state : {State::kUnread, State::kArchived}) {
      const std::string dir =
          state == State::kUnread
              ? store.GetFeedDir(feed.category, feed.name)
              : store.GetArchiveDir(feed.category, feed.name);
      auto entries = base::ListDir(dir);
      if (!entries) continue;
      for (const base::DirEntry& entry : *entries) {
        if (entry.is_dir || !entry.name.ends_with(".md")) continue;
        if (ArticleID(folder, entry.name) != id) continue;
        const std::string path = base::JoinPath({dir, entry.name});
        auto article = store.ReadArticle(path);
        if (!article) continue;
        Item item;
        item.id = std::string(id);
        item.path = path;
        // A file in a feed folder that carries a read time is not unread:
        // the listings leave it out.
        item.state = state == State::kUnread && article->read_at.IsZero()
                         ? State::kUnread
                         : State::kArchived;
        item.article = std::move(*article);
        matches.push_back(std::move(item));
      }
    }
  }
  if (matches.empty()) {
    return base::Fail(fmt::format("no article with id {}", id),
                      base::ErrorKind::kNotFound);
  }
  if (matches.size() > 1) {
    std::vector<std::string> paths;
    for (const Item& item : matches) paths.push_back(item.path);
    return base::Fail(fmt::format("ambiguous id {}: {} articles ({})", id,
                                  matches.size(), fmt::join(paths, ", ")),
                      base::ErrorKind::kInvalid);
  }
  Item found = std::move(matches.front());
  if (found.state == State::kUnread) {
    found.number = Numbers(unreadOf(store, list, Filter{})).Of(found.article);
  }
  return found;
}

}  // namespace reading
