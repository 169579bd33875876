#include "reading/catalog.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/file.h"
#include "reading/id.h"

namespace reading {
namespace {

bool keeps(const Filter& filter, const fsstore::Feed& feed) {
  return (filter.category.empty() || feed.category == filter.category) &&
         (filter.feed.empty() || feed.name == filter.feed);
}

// Where the items of one folder come from: computed once per folder.
struct Source {
  std::string folder;  // FeedFolder, for the ids
  std::string dir;     // the folder on disk
  State state;

  Source(const fsstore::Store& store, const fsstore::Feed& feed, State s)
      : folder(fsstore::FeedFolder(feed.category, feed.name)),
        dir(s == State::kUnread
                ? store.GetFeedDir(feed.category, feed.name)
                : store.GetArchiveDir(feed.category, feed.name)),
        state(s) {}

  void Make(fsstore::Article&& article, Item& item) const {
    item.id = ArticleID(folder, article.file_name);
    // dir is clean and a file name has no separator: no JoinPath needed.
    item.path.reserve(dir.size() + 1 + article.file_name.size());
    item.path.append(dir).append(1, '/').append(article.file_name);
    item.state = state;
    item.article = std::move(article);
  }
  Item Make(fsstore::Article&& article) const {
    Item item;
    Make(std::move(article), item);
    return item;
  }
};

// Whether `feed` is the first subscription of its folder (lists written
// before two subscriptions were kept apart can hold two of one folder, whose
// articles are listed once).
bool firstOfFolder(const fsstore::Feed& feed,
                   std::unordered_set<std::string>& seen) {
  return seen.insert(fsstore::FeedFolder(feed.category, feed.name)).second;
}

// The unread folders of every subscription, in feeds.yaml order.
std::vector<fsstore::FolderRef> unreadFolders(
    const fsstore::FeedsConfig& list) {
  std::vector<fsstore::FolderRef> folders;
  folders.reserve(list.feeds.size());
  std::unordered_set<std::string> seen;
  for (const fsstore::Feed& feed : list.feeds) {
    if (firstOfFolder(feed, seen))
      folders.push_back({&feed, fsstore::Shelf::kUnread});
  }
  return folders;
}

// What makes two unread articles count as one for the numbers: the global
// number of an article is the 1-based position in the global unread listing
// of the last article with the same title, URL and publication time.
struct NumberKey {
  std::string_view title;
  std::string_view url;
  int64_t seconds;
  int32_t nanos;
  int offset;
  bool operator==(const NumberKey&) const = default;
};

NumberKey numberKey(const fsstore::Article& a) {
  return {a.title, a.url, a.published_at.UnixSeconds(),
          a.published_at.Nanosecond(), a.published_at.OffsetSeconds()};
}

struct NumberKeyHash {
  std::size_t operator()(const NumberKey& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.title);
    h = h * 31 + std::hash<std::string_view>{}(k.url);
    h = h * 31 + std::hash<int64_t>{}(k.seconds);
    return h * 31 + static_cast<std::size_t>(k.nanos) * 7 +
           static_cast<std::size_t>(k.offset);
  }
};

// The global number of each article of the global unread listing, in order.
std::vector<int64_t> globalNumbers(
    const std::vector<const fsstore::Article*>& global) {
  // From the back, the first article with a key is the last one: one lookup
  // each.
  std::unordered_map<NumberKey, int64_t, NumberKeyHash> last;
  last.reserve(global.size());
  std::vector<int64_t> numbers(global.size());
  for (std::size_t i = global.size(); i-- > 0;) {
    numbers[i] =
        last.try_emplace(numberKey(*global[i]), static_cast<int64_t>(i + 1))
            .first->second;
  }
  return numbers;
}

}  // namespace

std::string_view StateName(State state) {
  return state == State::kUnread ? "unread" : "archived";
}

base::Result<std::vector<Item>> ListUnread(const fsstore::Store& store,
                                           const Filter& filter) {
  return ListMatching(store, filter, Listing::kUnread, nullptr);
}

base::Result<std::vector<Item>> ListAll(const fsstore::Store& store,
                                        const Filter& filter) {
  return ListMatching(store, filter, Listing::kWithArchive, nullptr);
}

base::Result<std::vector<Item>> ListMatching(const fsstore::Store& store,
                                             const Filter& filter,
                                             Listing listing,
                                             const ArticleTest& keep,
                                             Bodies bodies) {
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  std::vector<fsstore::FolderRef> folders = unreadFolders(list);
  const std::size_t unread_count = folders.size();
  if (listing == Listing::kWithArchive) {
    for (std::size_t i = 0; i < unread_count; ++i) {
      if (!keeps(filter, *folders[i].feed)) continue;
      folders.push_back({folders[i].feed, fsstore::Shelf::kArchive});
    }
  }
  // Without a test, front matter alone, from the listing index. A test
  // reads every file of the folders it looks at whole anyway: those folders
  // are read directly, which costs less than checking them against the
  // index first, and each article is tested as its folder is read (the
  // bodies of those it rejects are let go at once). The other folders only
  // count for the numbers, and come from the index.
  std::vector<base::Result<std::vector<fsstore::Article>>> listed;
  std::vector<std::vector<bool>> passed;  // with a test: per folder, article
  if (!keep) {
    listed = store.ListFolders(folders);
  } else {
    listed.resize(folders.size());
    passed.resize(folders.size());
    std::vector<fsstore::FolderRef> counted;
    std::vector<std::size_t> counted_at;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const fsstore::Feed& feed = *folders[i].feed;
      if (!keeps(filter, feed)) {
        counted.push_back(folders[i]);
        counted_at.push_back(i);
        continue;
      }
      listed[i] = store.ListFolderLooking(
          folders[i], [&](const fsstore::Article& article) {
            passed[i].push_back(keep(article));
            return passed[i].back() && bodies == Bodies::kKeep;
          });
    }
    std::vector<base::Result<std::vector<fsstore::Article>>> rest =
        store.ListFolders(counted);
    for (std::size_t j = 0; j < rest.size(); ++j) {
      listed[counted_at[j]] = std::move(rest[j]);
    }
  }
  // Every unread article counts for the numbers, whatever the filter. A
  // folder that cannot be read counts as empty, as in ListArticles.
  std::vector<const fsstore::Article*> global;
  for (std::size_t i = 0; i < unread_count; ++i) {
    if (!listed[i]) continue;
    for (const fsstore::Article& article : *listed[i])
      global.push_back(&article);
  }
  const std::vector<int64_t> numbers = globalNumbers(global);
  std::vector<Item> items;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (!listed[i] || (i < unread_count && !keeps(filter, *folders[i].feed)))
      continue;
    taken += keep ? static_cast<std::size_t>(
                        std::count(passed[i].begin(), passed[i].end(), true))
                  : listed[i]->size();
  }
  items.reserve(taken);
  std::size_t position = 0;  // in the global listing
  const auto take = [&](const Source& source, std::size_t folder,
                        bool numbered) {
    std::vector<fsstore::Article>& articles = *listed[folder];
    for (std::size_t k = 0; k < articles.size(); ++k) {
      const int64_t number = numbered ? numbers[position++] : 0;
      if (keep && !passed[folder][k]) continue;
      source.Make(std::move(articles[k]), items.emplace_back());
      items.back().number = number;
    }
  };
  for (std::size_t i = 0; i < unread_count; ++i) {
    if (!listed[i]) continue;
    const fsstore::Feed& feed = *folders[i].feed;
    if (!keeps(filter, feed)) {
      position += listed[i]->size();
      continue;
    }
    take(Source(store, feed, State::kUnread), i, true);
  }
  for (std::size_t i = unread_count; i < folders.size(); ++i) {
    if (!listed[i]) continue;
    take(Source(store, *folders[i].feed, State::kArchived), i, false);
  }
  return items;
}

base::Result<Item> NthUnread(const fsstore::Store& store, const Filter& filter,
                             int64_t n) {
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  std::vector<fsstore::FolderRef> folders;
  for (const fsstore::FolderRef& folder : unreadFolders(list)) {
    if (keeps(filter, *folder.feed)) folders.push_back(folder);
  }
  int64_t count = 0;
  std::optional<Item> found;
  store.VisitFolders(
      folders,
      [&](std::size_t i, base::Result<std::vector<fsstore::Article>> listed) {
        // A folder that cannot be read counts as empty, as in ListArticles.
        if (!listed) return true;
        const auto size = static_cast<int64_t>(listed->size());
        if (n > count + size) {
          count += size;
          return true;
        }
        found = Source(store, *folders[i].feed, State::kUnread)
                    .Make(std::move((*listed)[n - count - 1]));
        return false;
      });
  if (!found) return base::Failf("index out of range: {} (max: {})", n, count);
  TW_TRY_STATUS(ReadBody(store, *found));
  return std::move(*found);
}

base::Status ReadBody(const fsstore::Store& store, Item& item) {
  TW_TRY(fsstore::Article whole, store.ReadArticle(item.path));
  item.article = std::move(whole);
  return {};
}

namespace {

// The files of the current subscriptions' folders whose ids are wanted,
// each id's matches in folder order. File names are hashed without opening
// the files; only a match is read. One look at each folder serves every id.
std::unordered_map<std::string, std::vector<Item>> collect(
    const fsstore::Store& store, const fsstore::FeedsConfig& list,
    const std::unordered_set<std::string>& wanted) {
  std::unordered_map<std::string, std::vector<Item>> matches;
  std::unordered_set<std::string> folders;
  for (const fsstore::Feed& feed : list.feeds) {
    const std::string folder = fsstore::FeedFolder(feed.category, feed.name);
    if (!folders.insert(folder).second) continue;
    // The names of this folder's unread matches, for the archived ones.
    std::unordered_set<std::string> unread_names;
    for (const State state : {State::kUnread, State::kArchived}) {
      const std::string dir =
          state == State::kUnread
              ? store.GetFeedDir(feed.category, feed.name)
              : store.GetArchiveDir(feed.category, feed.name);
      auto entries = base::ListDir(dir);
      if (!entries) continue;
      for (const base::DirEntry& entry : *entries) {
        if (entry.is_dir || !entry.name.ends_with(".md")) continue;
        std::string id = ArticleID(folder, entry.name);
        if (!wanted.contains(id)) continue;
        std::vector<Item>& found = matches[id];
        // Unread and archived under one name: an interrupted archive, which
        // the archived copy settles.
        if (state == State::kArchived) {
          if (unread_names.contains(entry.name) &&
              store.SettleArchived(feed.category, feed.name, entry.name)) {
            const std::string removed = base::JoinPath(
                {store.GetFeedDir(feed.category, feed.name), entry.name});
            std::erase_if(
                found, [&](const Item& item) { return item.path == removed; });
          }
        }
        const std::string path = base::JoinPath({dir, entry.name});
        auto article = store.ReadArticle(path);
        if (!article) continue;
        if (state == State::kUnread) unread_names.insert(entry.name);
        Item item;
        item.id = std::move(id);
        item.path = path;
        // A file in a feed folder that carries a read time is not unread:
        // the listings leave it out.
        item.state = state == State::kUnread && article->read_at.IsZero()
                         ? State::kUnread
                         : State::kArchived;
        item.article = std::move(*article);
        found.push_back(std::move(item));
      }
    }
  }
  return matches;
}

// The one match of `id`, or why there is none.
base::Result<Item> single(std::string_view id, std::vector<Item>* matches) {
  if (matches == nullptr || matches->empty()) {
    return base::Fail(fmt::format("no article with id {}", id),
                      base::ErrorKind::kNotFound);
  }
  if (matches->size() > 1) {
    std::vector<std::string> paths;
    paths.reserve(matches->size());
    for (const Item& item : *matches) paths.push_back(item.path);
    return base::Fail(fmt::format("ambiguous id {}: {} articles ({})", id,
                                  matches->size(), fmt::join(paths, ", ")),
                      base::ErrorKind::kInvalid);
  }
  return std::move(matches->front());
}

}  // namespace

base::Result<Item> Find(const fsstore::Store& store, std::string_view id) {
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  const std::string wanted(id);
  auto matches = collect(store, list, {wanted});
  const auto at = matches.find(wanted);
  TW_TRY(Item found, single(id, at == matches.end() ? nullptr : &at->second));
  if (found.state == State::kUnread) {
    // The position of the last unread article with the same key.
    const NumberKey key = numberKey(found.article);
    int64_t position = 0;
    for (auto& articles : store.ListFolders(unreadFolders(list))) {
      if (!articles) continue;
      for (const fsstore::Article& article : *articles) {
        ++position;
        if (numberKey(article) == key) found.number = position;
      }
    }
  }
  return found;
}

std::vector<base::Result<Item>> FindMany(const fsstore::Store& store,
                                         std::span<const std::string> ids) {
  base::Result<fsstore::FeedsConfig> list = store.LoadFeeds();
  if (!list) {
    return std::vector<base::Result<Item>>(ids.size(),
                                           std::unexpected(list.error()));
  }
  auto matches = collect(store, *list, {ids.begin(), ids.end()});
  std::vector<base::Result<Item>> found;
  found.reserve(ids.size());
  for (const std::string& id : ids) {
    const auto at = matches.find(id);
    if (at == matches.end()) {
      found.push_back(single(id, nullptr));
    } else if (at->second.size() == 1) {
      // A repeated id gets a copy of its article.
      found.push_back(at->second.front());
    } else {
      found.push_back(single(id, &at->second));
    }
  }
  return found;
}

}  // namespace reading
