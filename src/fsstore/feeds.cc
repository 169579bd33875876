// The store handle and the subscription list feeds.yaml.
#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/file.h"
#include "config/config.h"
#include "fsstore/store.h"

namespace fsstore {

namespace {

// Reads and decodes the list at `path`, which must exist.
base::Result<FeedsConfig> readFeeds(const std::string& path) {
  base::Result<std::string> text = base::ReadFile(path);
  if (!text) return base::WrapFail("read feeds.yaml", text.error());
  base::Result<FeedsConfig> parsed = yaml::Decode<FeedsConfig>(*text);
  if (!parsed) return base::WrapFail("parse feeds.yaml", parsed.error());
  return std::move(*parsed);
}

}  // namespace

// The calls run in the order in which the keys appear in the written file. None of the five is
// marked kOmitEmpty, so a default SyncConfig still prints them all, for example `interval: ""`.
void Describe(yaml::Mapper& m, SyncConfig& s) {
  m.Field("enabled", s.enabled);
  m.Field("interval", s.interval);
  m.Field("jitter", s.jitter);
  m.Field("on_startup", s.on_startup);
  m.Field("concurrency", s.concurrency);
}

// A feed with no tags and full_text false takes three lines in the file, because the last two keys
// are left out while empty.
void Describe(yaml::Mapper& m, Feed& f) {
  m.Field("name", f.name);
  m.Field("url", f.url);
  m.Field("category", f.category);
  m.Field("tags", f.tags, yaml::kOmitEmpty);
  m.Field("full_text", f.full_text, yaml::kOmitEmpty);
}

void Describe(yaml::Mapper& m, FeedsConfig& c) {
  m.Field("sync", c.sync);
  m.Field("feeds", c.feeds);
}

// The content folder lies inside `data_dir`, so making it makes the data folder too. The list
// itself is not created here; that waits for the first load or write.
base::Result<Store> New(const std::string& data_dir, const base::Clock& clock) {
  std::string base_dir = base::JoinPath({data_dir, "content"});
  if (base::Status made = base::MakeDirs(base_dir, 0755); !made) {
    return base::WrapFail("create content dir", made.error());
  }
  return Store(std::move(base_dir), data_dir, clock);
}

// Creates nothing on disk. The clock is kept as a pointer, so it must outlive the store. The flush
// callback captures its own copy of the folder, taken from the member because the parameter has
// already been moved from; base_dir_ must therefore stay declared before article_flush_.
Store::Store(std::string base_dir, std::string data_dir,
             const base::Clock& clock)
    : base_dir_(std::move(base_dir)),
      data_dir_(std::move(data_dir)),
      clock_(&clock),
      article_flush_(std::make_shared<base::SyncGroup>(
          [dir = base_dir_] { return base::SyncFileSystem(dir); })) {}

std::string Store::FeedsPath() const {
  return base::JoinPath({data_dir_, "feeds.yaml"});
}

// The lock is a file of its own beside the list, because a save replaces feeds.yaml as a whole.
std::string Store::lockPath() const {
  return base::JoinPath({data_dir_, "feeds.yaml.lock"});
}

base::Status Store::ensureDataDir() const {
  if (base::Status made = base::MakeDirs(data_dir_, 0755); !made) {
    return base::WrapFail("create config dir", made.error());
  }
  return {};
}

base::Result<FeedsConfig> Store::LoadFeeds() const {
  return loadFeeds(/*locked=*/false);
}

// `locked`: the caller already holds the list's lock.
base::Result<FeedsConfig> Store::loadFeeds(bool locked) const {
  const std::string path = FeedsPath();
  // Only kNotFound counts as a missing list. On another Stat error control falls through to
  // readFeeds, which reports the failure, and nothing is written.
  base::Result<base::FileInfo> info = base::Stat(path);
  if (!info && info.error().Is(base::ErrorKind::kNotFound)) {
    if (locked) {
      FeedsConfig empty;
      TW_TRY_STATUS(saveFeeds(empty));
      return empty;
    }
    // Create the empty list under the lock, and only if nobody else created
    // a list meanwhile: writing it blindly could replace a feed that another
    // program has just added.
    TW_TRY_STATUS(ensureDataDir());
    // The lock is held until the nested call returns. That call runs Stat again, so it reads a
    // list created in the meantime instead of replacing it, and with `locked` true it cannot
    // recurse further.
    base::Result<base::FileLock> lock = base::FileLock::Acquire(lockPath());
    if (!lock) return base::WrapFail("lock feeds.yaml", lock.error());
    return loadFeeds(/*locked=*/true);
  }
  // Reading an existing list takes no lock: saveFeeds writes atomically, so a reader gets either
  // the old text or the new one.
  return readFeeds(path);
}

// Unlike LoadFeeds, this needs no Store and writes nothing: a missing list is returned as a
// default FeedsConfig, with no folder, lock file or list created.
base::Result<FeedsConfig> PeekFeeds(const std::string& data_dir) {
  const std::string path = base::JoinPath({data_dir, "feeds.yaml"});
  base::Result<base::FileInfo> info = base::Stat(path);
  if (!info && info.error().Is(base::ErrorKind::kNotFound)) {
    return FeedsConfig{};
  }
  return readFeeds(path);
}

// Replaces the stored list without reading it, so an edit based on the current contents belongs in
// UpdateFeeds. The folder is made first because the lock file lives in it.
base::Status Store::SaveFeeds(const FeedsConfig& feeds) const {
  TW_TRY_STATUS(ensureDataDir());
  base::Result<base::FileLock> lock = base::FileLock::Acquire(lockPath());
  if (!lock) return base::WrapFail("lock feeds.yaml", lock.error());
  return saveFeeds(feeds);
}

// The caller must hold the list's lock; this method does not take it.
base::Status Store::saveFeeds(const FeedsConfig& feeds) const {
  TW_TRY_STATUS(ensureDataDir());
  base::Result<std::string> text = yaml::Encode(feeds);
  if (!text) return base::WrapFail("marshal feeds", text.error());
  if (base::Status written = base::WriteFileAtomic(FeedsPath(), *text, 0644);
      !written) {
    return base::WrapFail("write feeds.yaml", written.error());
  }
  // Reached only after a successful write, and still under the caller's lock.
  base::RemoveStaleTempFiles(data_dir_);
  return {};
}

// Reads, changes and writes the list under one lock, so no other writer that takes the lock can
// come in between. `change` returns true to have its edits written, false to drop them, or an
// error that is handed back to the caller.
base::Status Store::UpdateFeeds(const FeedsChange& change) const {
  TW_TRY_STATUS(ensureDataDir());
  base::Result<base::FileLock> lock = base::FileLock::Acquire(lockPath());
  if (!lock) return base::WrapFail("lock feeds.yaml", lock.error());
  // A missing list is created by the same write as the change, so the file
  // is written once whatever happens.
  base::Result<base::FileInfo> info = base::Stat(FeedsPath());
  const bool missing = !info && info.error().Is(base::ErrorKind::kNotFound);
  FeedsConfig list;
  if (!missing) {
    // A list that cannot be read or parsed ends the update before `change` runs, so the file keeps
    // its contents.
    TW_TRY(list, readFeeds(FeedsPath()));
  }
  base::Result<bool> changed = change(list);
  if (changed && *changed) return saveFeeds(list);
  // Unchanged or refused: a missing list is still created empty, as
  // LoadFeeds does.
  if (missing) TW_TRY_STATUS(saveFeeds(FeedsConfig{}));
  if (!changed) return std::unexpected(changed.error());
  return {};
}

base::Status Store::AddFeed(const std::string& name, const std::string& url,
                            const std::string& category,
                            const std::vector<std::string>& tags) const {
  return AddFeed(Feed{name, url, category, tags});
}

// Both checks run inside the update, under the lock, so another process cannot add a clashing feed
// between check and write.
base::Status Store::AddFeed(const Feed& feed) const {
  return UpdateFeeds([&](FeedsConfig& list) -> base::Result<bool> {
    // The whole list is searched for the URL before folders are compared, so a feed that clashes
    // on both gets the "already exists" error.
    for (const Feed& listed : list.feeds) {
      if (listed.url == feed.url) {
        return base::Fail("feed already exists: " + feed.name,
                          base::ErrorKind::kAlreadyExists);
      }
    }
    // Folders are compared, not names: "tech" clashes with "Tech" in the same category, while
    // "Tech" in another category does not.
    const std::string folder = FeedFolder(feed.category, feed.name);
    for (const Feed& listed : list.feeds) {
      if (FeedFolder(listed.category, listed.name) == folder) {
        return base::Fail(fmt::format("feed \"{}\" would share the folder "
                                      "of \"{}\"",
                                      feed.name, listed.name),
                          base::ErrorKind::kAlreadyExists);
      }
    }
    list.feeds.push_back(feed);
    return true;
  });
}

// Works on the list in memory only; storing it is up to the caller. The result has one entry per
// feed in `feeds`, in the same order, including the skipped ones.
std::vector<Addition> AddFeeds(FeedsConfig& list, std::span<const Feed> feeds) {
  std::unordered_set<std::string> urls;
  std::unordered_set<std::string> folders;
  urls.reserve(list.feeds.size() + feeds.size());
  folders.reserve(list.feeds.size() + feeds.size());
  for (const Feed& feed : list.feeds) {
    urls.insert(feed.url);
    folders.insert(FeedFolder(feed.category, feed.name));
  }
  // Per folder, the number the next rename tries first: a file that
  // repeats one name thousands of times does not count up from 2 each time.
  std::unordered_map<std::string, int> next_number;
  std::vector<Addition> additions;
  additions.reserve(feeds.size());
  for (const Feed& feed : feeds) {
    // insert both tests and records the URL, so a URL repeated within `feeds` is skipped the
    // second time as well.
    if (!urls.insert(feed.url).second) {
      additions.push_back({AddOutcome::kAlreadySubscribed, feed.name});
      continue;
    }
    Feed added = feed;
    std::string folder = FeedFolder(added.category, added.name);
    AddOutcome outcome = AddOutcome::kAdded;
    if (folders.contains(folder)) {
      outcome = AddOutcome::kRenamed;
      // The counter belongs to the folder that was asked for and keeps the last number used. With
      // "Tech" listed, a first "tech" becomes "tech (2)"; the next one finds 2 taken and becomes
      // "(3)".
      int& n = next_number.try_emplace(folder, 2).first->second;
      for (;; ++n) {
        // Built from the original name, so suffixes do not pile up while counting.
        added.name = fmt::format("{} ({})", feed.name, n);
        if (!folders.contains(FeedFolder(added.category, added.name))) break;
      }
      folder = FeedFolder(added.category, added.name);
    }
    folders.insert(std::move(folder));
    additions.push_back({outcome, added.name});
    list.feeds.push_back(std::move(added));
  }
  return additions;
}

// Drops every feed with exactly this name, whatever its category, and keeps the others in order.
// An unknown name is not an error.
base::Status Store::RemoveFeed(const std::string& name) const {
  return UpdateFeeds([&](FeedsConfig& list) -> base::Result<bool> {
    std::vector<Feed> kept;
    kept.reserve(list.feeds.size());
    for (Feed& feed : list.feeds) {
      if (feed.name != name) kept.push_back(std::move(feed));
    }
    list.feeds = std::move(kept);
    // Rewritten also when no feed had the name.
    return true;
  });
}

}  // namespace fsstore
