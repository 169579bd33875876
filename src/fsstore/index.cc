#include "fsstore/index.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

namespace fsstore {
namespace {

// "TWLI", the format version, the size and checksum of the table; a file of
// another version, or written on a machine of the other byte order, reads as
// garbled and is rebuilt. The table (the folders' keys, and where each
// folder's part lies, with its checksum) comes first, then the parts, in the
// order the last listing that wrote the file looked at them: a command that
// needs the first folders of a listing reads the head of the file alone.
constexpr char kMagic[4] = {'T', 'W', 'L', 'I'};
constexpr uint32_t kVersion = 2;
constexpr std::size_t kHeaderBytes = 4 + 4 + 8 + 8;

// The head of an article file that holds any usual front matter.
constexpr std::size_t kFrontMatterHead = 16384;

enum EntryFlags : uint8_t { kTrusted = 1, kListed = 2 };

// A fast 64-bit checksum, four lanes so that the multiplications overlap.
uint64_t checksum(std::string_view data) {
  constexpr uint64_t kPrime = 0x9e3779b97f4a7c15ULL;
  uint64_t lanes[4] = {kPrime, kPrime ^ 1, kPrime ^ 2, kPrime ^ data.size()};
  std::size_t i = 0;
  for (; i + 32 <= data.size(); i += 32) {
    for (std::size_t k = 0; k < 4; ++k) {
      uint64_t word;
      std::memcpy(&word, data.data() + i + 8 * k, 8);
      lanes[k] = (lanes[k] ^ word) * kPrime;
      lanes[k] ^= lanes[k] >> 29;
    }
  }
  uint64_t h = lanes[0] ^ (lanes[1] << 1) ^ (lanes[2] << 2) ^ (lanes[3] << 3);
  for (; i < data.size(); ++i) {
    h = (h ^ static_cast<unsigned char>(data[i])) * kPrime;
  }
  return h ^ (h >> 31);
}

class Writer {
 public:
  template <typename T>
  void Put(T value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void Text(std::string_view text) {
    Put(static_cast<uint32_t>(text.size()));
    out_.append(text);
  }
  void Stamp(const base::FileStamp& s) {
    Put(s.inode);
    Put(s.size);
    Put(s.modified_ns);
    Put(s.changed_ns);
  }
  void Time(const base::Time& t) {
    Put(t.UnixSeconds());
    Put(t.Nanosecond());
    Put(static_cast<int32_t>(t.OffsetSeconds()));
  }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

// Reads what Writer wrote; any read past the end sets the failure, and the
// values read from then on are zero.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  template <typename T>
  T Get() {
    T value{};
    if (in_.size() < sizeof value) {
      failed_ = true;
      in_ = {};
      return value;
    }
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): sized
    std::memcpy(&value, in_.data(), sizeof value);
    in_.remove_prefix(sizeof value);
    return value;
  }
  std::string Text() {
    const auto size = Get<uint32_t>();
    if (in_.size() < size) {
      failed_ = true;
      in_ = {};
      return {};
    }
    std::string text(in_.substr(0, size));
    in_.remove_prefix(size);
    return text;
  }
  base::FileStamp Stamp() {
    base::FileStamp s;
    s.inode = Get<uint64_t>();
    s.size = Get<int64_t>();
    s.modified_ns = Get<int64_t>();
    s.changed_ns = Get<int64_t>();
    return s;
  }
  base::Time Time() {
    const auto seconds = Get<int64_t>();
    const auto nanos = Get<int32_t>();
    const auto offset = Get<int32_t>();
    // Out-of-range parts would be normalised into another time: garbled.
    if (nanos < 0 || nanos > 999999999 || offset < -86400 || offset > 86400) {
      failed_ = true;
    }
    return base::Time::FromUnix(seconds, nanos, offset);
  }
  // Whether `count` items of at least `bytes` each can still follow.
  bool Fits(uint64_t count, std::size_t bytes) {
    if (count > in_.size() / bytes) failed_ = true;
    return !failed_;
  }
  bool Failed() const { return failed_; }
  bool AtEnd() const { return in_.empty(); }

 private:
  std::string_view in_;
  bool failed_ = false;
};

int64_t nanosOf(const base::Time& t) {
  return t.UnixSeconds() * 1'000'000'000 + t.Nanosecond();
}

// Whether a stamp read at `now_ns` can be trusted later: no change within
// the same clock tick can have followed the reading unseen.
bool settled(const base::FileStamp& stamp, int64_t now_ns) {
  const int64_t settle =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kSettle).count();
  return now_ns - stamp.modified_ns >= settle &&
         now_ns - stamp.changed_ns >= settle;
}

// The entry of file `name` read afresh: its front matter, or a file the
// listings skip (unreadable, not a regular file, too large, not an article).
IndexEntry readEntry(const base::OpenDir& dir, const std::string& name,
                     int64_t now_ns) {
  IndexEntry entry;
  entry.name = name;
  base::Result<base::StampedText> read =
      dir.ReadEntry(name, kFrontMatterHead, kMaxArticleBytes);
  if (!read) return entry;
  base::Result<Article> article = parseArticleFrontMatter(read->text);
  if (!article && !read->whole) {
    // The front matter is longer than the head: read the whole file.
    read = dir.ReadEntry(name, kMaxArticleBytes + 1, kMaxArticleBytes);
    if (!read) return entry;
    article = parseArticleFrontMatter(read->text);
  }
  entry.stamp = read->stamp;
  entry.trusted = settled(read->stamp, now_ns);
  if (article) {
    entry.listed = true;
    entry.article = std::move(*article);
  }
  return entry;
}

// `ours` with the entries only `theirs` has: an extra entry costs a stat,
// a missing one a read, and a wrong one never happens since every entry is
// checked against its file's stamp.
IndexFolder mergeFolder(IndexFolder ours, const IndexFolder& theirs) {
  std::vector<IndexEntry> extra;
  for (const IndexEntry& entry : theirs.entries) {
    const auto at = std::lower_bound(
        ours.entries.begin(), ours.entries.end(), entry.name,
        [](const IndexEntry& e, const std::string& n) { return e.name < n; });
    if (at == ours.entries.end() || at->name != entry.name) {
      extra.push_back(entry);
    }
  }
  if (extra.empty()) return ours;
  for (IndexEntry& entry : extra) ours.entries.push_back(std::move(entry));
  std::sort(
      ours.entries.begin(), ours.entries.end(),
      [](const IndexEntry& a, const IndexEntry& b) { return a.name < b.name; });
  return ours;
}

}  // namespace

namespace {

// A folder's part of the file: its stamp and its entries.
void encodeFolder(const IndexFolder& folder, Writer& w) {
  w.Stamp(folder.stamp);
  w.Put(static_cast<uint8_t>(folder.trusted ? 1 : 0));
  w.Put(static_cast<uint32_t>(folder.entries.size()));
  for (const IndexEntry& entry : folder.entries) {
    w.Text(entry.name);
    w.Stamp(entry.stamp);
    w.Put(static_cast<uint8_t>((entry.trusted ? kTrusted : 0) |
                               (entry.listed ? kListed : 0)));
    if (!entry.listed) continue;
    const Article& a = entry.article;
    w.Text(a.category);
    w.Text(a.feed);
    w.Text(a.title);
    w.Text(a.url);
    w.Time(a.published_at);
    w.Time(a.read_at);
  }
}

base::Error garbled() {
  return base::Error("garbled listing index", base::ErrorKind::kInvalid);
}

base::Result<IndexFolder> decodeFolder(std::string_view part) {
  Reader r(part);
  IndexFolder folder;
  folder.stamp = r.Stamp();
  folder.trusted = r.Get<uint8_t>() != 0;
  const auto entry_count = r.Get<uint32_t>();
  if (!r.Fits(entry_count, 4 + 32 + 1)) return std::unexpected(garbled());
  folder.entries.resize(entry_count);
  for (IndexEntry& entry : folder.entries) {
    entry.name = r.Text();
    entry.stamp = r.Stamp();
    const auto flags = r.Get<uint8_t>();
    entry.trusted = (flags & kTrusted) != 0;
    entry.listed = (flags & kListed) != 0;
    if (!entry.listed) continue;
    Article& a = entry.article;
    a.category = r.Text();
    a.feed = r.Text();
    a.title = r.Text();
    a.url = r.Text();
    a.published_at = r.Time();
    a.read_at = r.Time();
  }
  if (r.Failed() || !r.AtEnd()) return std::unexpected(garbled());
  // Names sorted and distinct, as listings need them.
  for (std::size_t i = 1; i < folder.entries.size(); ++i) {
    if (!(folder.entries[i - 1].name < folder.entries[i].name))
      return std::unexpected(garbled());
  }
  return folder;
}

}  // namespace

// The head of an index file: where each folder's part lies.
base::Result<IndexTable> parseIndexHead(std::string_view bytes,
                                        uint64_t file_size) {
  if (bytes.size() < kHeaderBytes && bytes.size() < file_size) {
    IndexTable table;
    table.need = kHeaderBytes;
    return table;
  }
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, 4) != 0)
    return std::unexpected(garbled());
  uint32_t version;
  uint64_t table_size;
  uint64_t table_sum;
  std::memcpy(&version, bytes.data() + 4, 4);
  std::memcpy(&table_size, bytes.data() + 8, 8);
  std::memcpy(&table_sum, bytes.data() + 16, 8);
  if (version != kVersion || file_size < kHeaderBytes ||
      table_size > file_size - kHeaderBytes) {
    return std::unexpected(garbled());
  }
  IndexTable table;
  table.data_start = kHeaderBytes + static_cast<std::size_t>(table_size);
  if (bytes.size() < table.data_start) {
    table.need = table.data_start;
    return table;
  }
  const std::string_view head = bytes.substr(kHeaderBytes, table_size);
  if (checksum(head) != table_sum) return std::unexpected(garbled());
  Reader r(head);
  const auto count = r.Get<uint32_t>();
  if (!r.Fits(count, 4 + 8 + 8 + 8)) return std::unexpected(garbled());
  table.order.reserve(count);
  uint64_t next = 0;  // the parts follow one another in table order
  for (uint32_t f = 0; f < count && !r.Failed(); ++f) {
    std::string key = r.Text();
    IndexPart part;
    part.offset = r.Get<uint64_t>();
    part.size = r.Get<uint64_t>();
    part.sum = r.Get<uint64_t>();
    if (part.offset != next || part.size > file_size) {
      return std::unexpected(garbled());
    }
    next += part.size;
    table.order.push_back(key);
    if (!table.parts.emplace(std::move(key), part).second)
      return std::unexpected(garbled());
  }
  if (r.Failed() || !r.AtEnd() || next != file_size - table.data_start)
    return std::unexpected(garbled());
  return table;
}

namespace {

// Header, table, then the parts in the order they were added.
class IndexBuilder {
 public:
  IndexBuilder() { table_.Put(uint32_t{0}); }
  // A part as stored, with its stored checksum: a part that was spoilt
  // stays spoilt, and is read from the files when it is looked at.
  void Add(std::string_view key, std::string_view part, uint64_t sum) {
    table_.Text(key);
    table_.Put(static_cast<uint64_t>(data_.size()));
    table_.Put(static_cast<uint64_t>(part.size()));
    table_.Put(sum);
    data_.append(part);
    ++count_;
  }
  void Add(std::string_view key, const IndexFolder& folder) {
    Writer w;
    encodeFolder(folder, w);
    Add(key, w.Out(), checksum(w.Out()));
  }
  std::string Finish() && {
    std::string& table = table_.Out();
    std::memcpy(table.data(), &count_, 4);
    const uint64_t table_size = table.size();
    const uint64_t table_sum = checksum(table);
    std::string out;
    out.reserve(kHeaderBytes + table.size() + data_.size());
    out.append(kMagic, 4);
    out.append(reinterpret_cast<const char*>(&kVersion), 4);
    out.append(reinterpret_cast<const char*>(&table_size), 8);
    out.append(reinterpret_cast<const char*>(&table_sum), 8);
    out.append(table);
    out.append(data_);
    return out;
  }

 private:
  Writer table_;
  std::string data_;
  uint32_t count_ = 0;
};

// A stored part, when its checksum holds.
base::Result<IndexFolder> decodePart(std::string_view part, uint64_t sum) {
  if (checksum(part) != sum) return std::unexpected(garbled());
  return decodeFolder(part);
}

}  // namespace

std::string encodeIndex(const IndexFolders& folders) {
  IndexBuilder builder;
  for (const auto& [key, folder] : folders) builder.Add(key, folder);
  return std::move(builder).Finish();
}

base::Result<IndexFolders> decodeIndex(std::string_view bytes) {
  TW_TRY(IndexTable table, parseIndexHead(bytes, bytes.size()));
  if (table.need != 0) return std::unexpected(garbled());
  IndexFolders folders;
  for (const auto& [key, part] : table.parts) {
    TW_TRY(IndexFolder folder,
           decodePart(bytes.substr(table.data_start + part.offset, part.size),
                      part.sum));
    folders.emplace(key, std::move(folder));
  }
  return folders;
}

ListingIndex::ListingIndex(std::string content_dir, const base::Clock& clock,
                           std::size_t head_bytes)
    : content_dir_(std::move(content_dir)),
      path_(PathFor(content_dir_)),
      clock_(clock),
      head_bytes_(head_bytes) {}

std::string ListingIndex::PathFor(const std::string& content_dir) {
  return base::CleanPath(content_dir) + ".index";
}

void ListingIndex::load() {
  loaded_ = true;
  now_ns_ = nanosOf(clock_.Now());
  readFile(head_bytes_);
}

void ListingIndex::readFile(std::size_t head) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    raw_.clear();
    whole_ = false;
    stored_ = IndexTable{};
    loaded_stamp_.reset();
    base::Result<base::StampedText> read = readIndexFile(head);
    if (!read) return;
    loaded_stamp_ = read->stamp;
    raw_ = std::move(read->text);
    whole_ = read->whole;
    base::Result<IndexTable> table =
        parseIndexHead(raw_, static_cast<uint64_t>(read->stamp.size));
    if (!table ||
        (whole_ && raw_.size() != static_cast<uint64_t>(read->stamp.size))) {
      raw_.clear();
      return;
    }
    if (table->need == 0) {
      stored_ = std::move(*table);
      return;
    }
    // A table longer than the head: read again, with the first folders.
    if (whole_) {
      raw_.clear();
      return;
    }
    head = table->need + head_bytes_;
  }
  raw_.clear();
}

base::Result<base::StampedText> ListingIndex::readIndexFile(
    std::size_t head) const {
  TW_TRY(base::OpenDir parent, base::OpenDir::Open(base::DirName(path_)));
  return parent.ReadEntry(base::BaseName(path_),
                          head == 0 ? kMaxIndexBytes + 1 : head,
                          kMaxIndexBytes);
}

bool ListingIndex::readUpTo(std::size_t bytes) {
  if (whole_ || (bytes != 0 && raw_.size() >= bytes)) return true;
  if (!loaded_stamp_ || stored_.parts.empty()) return false;
  base::Result<base::StampedText> read = readIndexFile(bytes);
  if (!read || !(read->stamp == *loaded_stamp_)) return false;
  raw_ = std::move(read->text);
  whole_ = read->whole;
  return whole_ || raw_.size() >= bytes;
}

std::optional<IndexFolder> ListingIndex::storedFolder(
    std::string_view key) const {
  const auto part = stored_.parts.find(key);
  if (part == stored_.parts.end()) return std::nullopt;
  const uint64_t start = stored_.data_start + part->second.offset;
  if (start + part->second.size > raw_.size()) return std::nullopt;
  // A part that does not decode counts as unknown.
  base::Result<IndexFolder> folder =
      decodePart(std::string_view(raw_).substr(start, part->second.size),
                 part->second.sum);
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

namespace {

// One folder checked against the index: whether its entry changed, and the
// new entry when it did.
struct Checked {
  base::Status status;
  bool changed = false;
  IndexFolder folder;
};

Checked checkFolder(const std::string& path, const IndexFolder* before,
                    int64_t now_ns) {
  Checked checked;
  base::Result<base::OpenDir> dir = base::OpenDir::Open(path);
  if (!dir) {
    checked.status = std::unexpected(dir.error());
    return checked;
  }
  base::Result<base::FileStamp> stamp = dir->Stamp();
  if (!stamp) {
    checked.status = std::unexpected(stamp.error());
    return checked;
  }
  IndexFolder& now = checked.folder;
  now.stamp = *stamp;
  now.trusted = settled(*stamp, now_ns);
  checked.changed = before == nullptr || !(before->stamp == now.stamp) ||
                    before->trusted != now.trusted;
  // The names: those recorded while the folder is as it was, else the
  // folder's own.
  std::vector<std::string> names;
  if (before != nullptr && before->trusted && before->stamp == *stamp) {
    names.reserve(before->entries.size());
    for (const IndexEntry& entry : before->entries) names.push_back(entry.name);
  } else {
    base::Result<std::vector<base::DirEntry>> entries = dir->List();
    if (!entries) {
      checked.status = std::unexpected(entries.error());
      return checked;
    }
    for (base::DirEntry& entry : *entries) {
      if (entry.is_dir || !entry.name.ends_with(".md")) continue;
      names.push_back(std::move(entry.name));
    }
  }
  // Per name: an entry of `before` kept as it is, or a new one.
  constexpr std::size_t kNew = static_cast<std::size_t>(-1);
  std::vector<std::size_t> kept(names.size(), kNew);
  std::vector<IndexEntry> fresh;
  std::size_t next = 0;  // of before->entries, both sorted by name
  std::size_t listed = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string& name = names[i];
    const IndexEntry* old = nullptr;
    if (before != nullptr) {
      while (next < before->entries.size() &&
             before->entries[next].name < name) {
        ++next;
      }
      if (next < before->entries.size() && before->entries[next].name == name)
        old = &before->entries[next];
    }
    if (old == nullptr) {
      // New to the index: read at once (the read takes the stamp), no stat
      // first. readdir has left folders out.
      fresh.push_back(readEntry(*dir, name, now_ns));
      ++listed;
      checked.changed = true;
      continue;
    }
    base::Result<base::EntryInfo> info = dir->StatEntry(name);
    // A folder is never listed. A name that cannot be looked at (gone, a
    // dangling link) is not listed either, but stays to be looked at again.
    if (info && info->is_dir) {
      kept[i] = kNew - 1;
      checked.changed = true;
      continue;
    }
    ++listed;
    if (!info) {
      if (old != nullptr && !old->listed && old->stamp == base::FileStamp{}) {
        kept[i] = next;
        continue;
      }
      IndexEntry unseen;
      unseen.name = name;
      fresh.push_back(std::move(unseen));
      checked.changed = true;
      continue;
    }
    if (old != nullptr && old->trusted && old->stamp == info->stamp) {
      kept[i] = next;
      continue;
    }
    IndexEntry entry = readEntry(*dir, name, now_ns);
    if (old == nullptr || !(entry == *old)) checked.changed = true;
    fresh.push_back(std::move(entry));
  }
  if (before != nullptr && listed != before->entries.size()) {
    checked.changed = true;
  }
  if (!checked.changed) return checked;
  now.entries.reserve(listed);
  std::size_t taken = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (kept[i] == kNew - 1) continue;
    if (kept[i] == kNew) {
      now.entries.push_back(std::move(fresh[taken++]));
    } else {
      now.entries.push_back(before->entries[kept[i]]);
    }
  }
  return checked;
}

}  // namespace

std::vector<base::Status> ListingIndex::Check(
    const std::vector<std::string>& keys) {
  if (!loaded_) load();
  for (const std::string& key : keys) {
    if (std::find(order_.begin(), order_.end(), key) == order_.end())
      order_.push_back(key);
  }
  // The parts of the folders to check, read when the head did not hold
  // them; from the new file when another process has replaced it since.
  std::size_t need = 0;
  for (const std::string& key : keys) {
    if (folders_.contains(key)) continue;
    if (const auto part = stored_.parts.find(key);
        part != stored_.parts.end()) {
      need = std::max<std::size_t>(
          need, stored_.data_start + part->second.offset + part->second.size);
    }
  }
  if (need > raw_.size() && !readUpTo(need)) {
    // What this process learnt before is merged with the new file's.
    if (!changed_.empty()) merge_on_save_ = true;
    readFile(0);
  }
  std::vector<Checked> results(keys.size());
  // Folders decoded from the file for the check; kept when unchanged.
  std::vector<std::optional<IndexFolder>> decoded(keys.size());
  // Looking at every file costs a stat each: spread over the cores (the
  // index is only read meanwhile).
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < keys.size(); i = next++) {
      const IndexFolder* before = nullptr;
      if (const auto known = folders_.find(keys[i]); known != folders_.end()) {
        before = &known->second;
      } else {
        decoded[i] = storedFolder(keys[i]);
        if (decoded[i]) before = &*decoded[i];
      }
      results[i] =
          checkFolder(base::JoinPath({content_dir_, keys[i]}), before, now_ns_);
    }
  };
  const std::size_t threads = std::min<std::size_t>(
      {std::max(1U, std::thread::hardware_concurrency()), 4, keys.size()});
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();

  std::vector<base::Status> statuses;
  statuses.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Checked& checked = results[i];
    const auto known = folders_.find(keys[i]);
    if (!checked.status) {
      const bool stored = stored_.parts.erase(keys[i]) > 0;
      if (stored || known != folders_.end()) changed_.insert(keys[i]);
      if (known != folders_.end()) folders_.erase(known);
    } else if (checked.changed) {
      folders_[keys[i]] = std::move(checked.folder);
      changed_.insert(keys[i]);
    } else if (decoded[i]) {
      folders_[keys[i]] = std::move(*decoded[i]);
    }
    statuses.push_back(std::move(checked.status));
  }
  return statuses;
}

std::vector<Article> ListingIndex::Take(const std::string& key, ReadState which,
                                        Handing handing) {
  std::vector<Article> articles;
  const auto folder = folders_.find(key);
  if (folder == folders_.end()) return articles;
  articles.reserve(folder->second.entries.size());
  for (IndexEntry& entry : folder->second.entries) {
    if (!entry.listed) continue;
    if (which == ReadState::kUnreadOnly && !entry.article.read_at.IsZero())
      continue;
    if (handing == Handing::kCopy) {
      articles.push_back(entry.article);
      articles.back().file_name = entry.name;
    } else {
      articles.push_back(std::move(entry.article));
      articles.back().file_name = std::move(entry.name);
    }
  }
  if (handing == Handing::kHandOver) folders_.erase(folder);
  return articles;
}

void ListingIndex::Adopt(const ListingIndex& other,
                         const std::vector<std::string>& keys) {
  // Read once, so that a save copies the parts of the folders no one looked
  // at, and merges only with what another process wrote since.
  if (!loaded_) load();
  for (const std::string& key : keys) {
    if (std::find(order_.begin(), order_.end(), key) == order_.end())
      order_.push_back(key);
    const bool learnt = other.changed_.contains(key);
    if (const auto folder = other.folders_.find(key);
        folder != other.folders_.end()) {
      folders_[key] = folder->second;
    } else if (learnt) {
      // Gone when `other` looked.
      folders_.erase(key);
      stored_.parts.erase(key);
    }
    if (learnt) changed_.insert(key);
  }
}

void ListingIndex::Save() {
  if (changed_.empty()) return;
  const std::string lock_path = path_ + ".lock";
  // Another process writing the index holds the lock briefly; one that
  // holds it longer is left to it: a listing never waits long for a cache.
  std::optional<base::FileLock> lock;
  for (int attempt = 0; attempt < 50 && !lock; ++attempt) {
    base::Result<base::FileLock> taken = base::FileLock::TryAcquire(lock_path);
    if (taken) {
      lock.emplace(std::move(*taken));
    } else if (taken.error().Is(base::ErrorKind::kAlreadyExists)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      return;
    }
  }
  if (!lock) return;

  // What another process wrote since this one read the index joins in.
  IndexFolders merged;
  base::Result<base::OpenDir> parent =
      base::OpenDir::Open(base::DirName(path_));
  if (!parent) return;
  const std::string name = base::BaseName(path_);
  base::Result<base::EntryInfo> info = parent->StatEntry(name);
  bool rewritten = info ? merge_on_save_ || !loaded_stamp_ ||
                              !(info->stamp == *loaded_stamp_)
                        : loaded_stamp_.has_value();
  // The parts of the folders this process did not look at are copied.
  if (!rewritten && info && !readUpTo(0)) rewritten = true;
  if (rewritten && info) {
    if (auto read = parent->ReadEntry(name, kMaxIndexBytes + 1, kMaxIndexBytes))
      if (auto theirs = decodeIndex(read->text)) merged = std::move(*theirs);
  }
  const bool merging = rewritten && !merged.empty();
  if (merging) {
    for (const std::string& key : changed_) {
      const auto ours = folders_.find(key);
      const auto theirs = merged.find(key);
      if (ours == folders_.end()) {
        // Gone when this process looked; an entry another process recorded
        // since stays (it costs one stat to drop later).
        continue;
      }
      merged[key] = theirs == merged.end()
                        ? ours->second
                        : mergeFolder(ours->second, theirs->second);
    }
  }
  base::RemoveStaleTempFiles(base::DirName(path_));
  // The folders in the order this process looked at them, then the others
  // in the order the file had them: what changed encoded anew, the rest
  // copied as the file held it.
  IndexBuilder builder;
  std::set<std::string_view> written;
  const auto add = [&](const std::string& key) {
    if (!written.insert(key).second) return;
    if (merging) {
      if (const auto folder = merged.find(key); folder != merged.end())
        builder.Add(key, folder->second);
      return;
    }
    const auto folder = folders_.find(key);
    const auto part = stored_.parts.find(key);
    const bool copied = part != stored_.parts.end() &&
                        (folder == folders_.end() || !changed_.contains(key));
    const uint64_t start =
        copied ? stored_.data_start + part->second.offset : 0;
    if (copied && start + part->second.size <= raw_.size()) {
      builder.Add(key, std::string_view(raw_).substr(start, part->second.size),
                  part->second.sum);
    } else if (folder != folders_.end()) {
      builder.Add(key, folder->second);
    }
  };
  for (const std::string& key : order_) add(key);
  if (merging) {
    for (const auto& [key, folder] : merged) add(key);
  } else {
    for (const std::string& key : stored_.order) add(key);
  }
  std::string bytes = std::move(builder).Finish();
  if (bytes.size() > kMaxIndexBytes) return;
  // Not flushed: after a crash the index is at worst garbled, and rebuilt.
  base::Result<std::string> temp = base::WriteTempFile(path_, bytes, 0644);
  if (!temp) return;
  if (!base::RenameFile(*temp, path_)) {
    (void)base::RemoveFile(*temp);
    return;
  }
  changed_.clear();
  merge_on_save_ = false;
  // From now on the file is the one just written (the lock is still held).
  raw_ = std::move(bytes);
  whole_ = true;
  stored_ = IndexTable{};
  loaded_stamp_.reset();
  if (auto table = parseIndexHead(raw_, raw_.size())) {
    if (auto stat = parent->StatEntry(name)) {
      stored_ = std::move(*table);
      loaded_stamp_ = stat->stamp;
    }
  }
}

}  // namespace fsstore
