#include "feedsync/state.h"

#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "base/file.h"
#include "base/json_nesting.h"

namespace feedsync {
namespace {

constexpr int kVersion = 1;

using Json = nlohmann::json;

// The time in `text`, or zero when it is absent or unreadable.
base::Time timeField(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return {};
  base::Result<base::Time> t = base::ParseRFC3339(it->get<std::string>());
  return t ? *t : base::Time();
}

std::string stringField(const Json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : "";
}

int intField(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return 0;
  const int64_t value = it->get<int64_t>();
  return value < 0 || value > (1 << 30) ? 0 : static_cast<int>(value);
}

std::vector<std::string> listField(const Json& entry, const char* key) {
  std::vector<std::string> out;
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_array()) return out;
  for (const Json& value : *it) {
    if (value.is_string()) out.push_back(value.get<std::string>());
  }
  return out;
}

FeedState parseEntry(const Json& entry) {
  FeedState s;
  s.etag = stringField(entry, "etag");
  s.last_modified = stringField(entry, "last_modified");
  s.full_fetch = timeField(entry, "full_fetch");
  s.last_status = intField(entry, "last_status");
  s.failures = intField(entry, "failures");
  s.retry_after = timeField(entry, "retry_after");
  s.count = intField(entry, "count");
  s.undated_links = listField(entry, "undated_links");
  s.undated_titles = listField(entry, "undated_titles");
  return s;
}

Json formatEntry(const FeedState& s) {
  Json entry = Json::object();
  if (!s.etag.empty()) entry["etag"] = s.etag;
  if (!s.last_modified.empty()) entry["last_modified"] = s.last_modified;
  if (!s.full_fetch.IsZero()) {
    entry["full_fetch"] = base::FormatRFC3339(s.full_fetch.UTC());
  }
  entry["last_status"] = s.last_status;
  entry["failures"] = s.failures;
  if (!s.retry_after.IsZero()) {
    entry["retry_after"] = base::FormatRFC3339(s.retry_after.UTC());
  }
  entry["count"] = s.count;
  if (!s.undated_links.empty()) entry["undated_links"] = s.undated_links;
  if (!s.undated_titles.empty()) entry["undated_titles"] = s.undated_titles;
  return entry;
}

}  // namespace

std::string StatePath(std::string_view data_dir) {
  return base::JoinPath({data_dir, "sync-state.json"});
}

State ParseState(std::string_view text) {
  State state;
  // The state is a cache: one nested past any use is dropped, unparsed.
  if (!base::CheckJsonNesting(text)) return state;
  // Feeds put any bytes in their headers; an invalid sequence must not make
  // the file unreadable.
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return state;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_number_integer() ||
      version->get<int64_t>() != kVersion) {
    return state;
  }
  auto feeds = doc.find("feeds");
  if (feeds == doc.end() || !feeds->is_object()) return state;
  for (const auto& [url, entry] : feeds->items()) {
    if (entry.is_object()) state.emplace(url, parseEntry(entry));
  }
  return state;
}

std::string FormatState(const State& state) {
  Json feeds = Json::object();
  for (const auto& [url, entry] : state) feeds[url] = formatEntry(entry);
  Json doc = {{"version", kVersion}, {"feeds", std::move(feeds)}};
  // Invalid UTF-8 from a server's header is replaced, not fatal.
  return doc.dump(1, '\t', false, Json::error_handler_t::replace) + "\n";
}

State LoadState(const std::string& path) {
  base::Result<std::string> text = base::ReadFile(path);
  if (!text) return {};
  return ParseState(*text);
}

std::string StateKey(const fsstore::Feed& feed) {
  return feed.url + " " + fsstore::FeedFolder(feed.category, feed.name);
}

std::vector<std::string> StateKeys(const std::vector<fsstore::Feed>& feeds) {
  std::vector<std::string> keys;
  keys.reserve(feeds.size());
  for (const fsstore::Feed& feed : feeds) keys.push_back(StateKey(feed));
  return keys;
}

base::Status UpdateState(const std::string& path, const State& changed,
                         const Keep& keep) {
  if (changed.empty() && keep.all) return {};
  if (!changed.empty() || base::Exists(path)) {
    TW_TRY_STATUS(base::MakeDirs(base::DirName(path), 0755));
  } else {
    return {};  // nothing to drop from a file that is not there
  }
  base::Result<base::FileLock> lock = base::FileLock::Acquire(path + ".lock");
  if (!lock) return base::WrapFail("lock sync state", lock.error());
  const State before = LoadState(path);
  State state = before;
  for (const auto& [key, entry] : changed) state[key] = entry;
  if (!keep.all) {
    const std::set<std::string, std::less<>> kept(keep.keys.begin(),
                                                  keep.keys.end());
    std::erase_if(state, [&](const auto& item) {
      return !kept.contains(item.first) && !changed.contains(item.first);
    });
  }
  if (state == before && base::Exists(path)) return {};
  if (base::Status written = base::WriteFileAtomic(path, FormatState(state));
      !written) {
    return base::WrapFail("write sync state", written.error());
  }
  return {};
}

base::Status PruneState(const fsstore::Store& store,
                        const std::string& state_path) {
  base::Result<fsstore::FeedsConfig> feeds =
      fsstore::PeekFeeds(base::DirName(store.FeedsPath()));
  if (!feeds) return {};
  return UpdateState(state_path, {},
                     {.all = false, .keys = StateKeys(feeds->feeds)});
}

}  // namespace feedsync
