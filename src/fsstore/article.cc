// Article files: names, format, listing and the archive.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/utf8.h"
#include "fsstore/index.h"
#include "fsstore/internal.h"
#include "fsstore/store.h"
#include "yaml/time.h"

namespace fsstore {

namespace {

constexpr std::string_view kDelimiter = "---\n";
constexpr std::size_t kTitleBytes = 50;
// The longest file name in bytes that Linux file systems accept.
constexpr std::size_t kMaxNameBytes = 255;

base::Result<Article> readArticle(const std::string& path) {
  TW_TRY(std::string text, base::ReadRegularFile(path, kMaxArticleBytes));
  TW_TRY(Article article, parseOwnedArticle(std::move(text)));
  article.file_name = base::BaseName(path);
  return article;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end) {
    const base::utf8::Decoded d = base::utf8::DecodeAt(text, start);
    if (!d.valid || !base::utf8::IsSpace(d.code_point)) break;
    start += d.length;
  }
  // From the back, find where the last character begins: continuation bytes
  // never begin one, and no valid character is longer than four bytes.
  while (end > start) {
    std::size_t q = end - 1;
    while (q > start && end - q < 4 &&
           (static_cast<unsigned char>(text[q]) & 0xc0) == 0x80) {
      --q;
    }
    const base::utf8::Decoded d = base::utf8::DecodeAt(text.substr(0, end), q);
    if (!d.valid || q + d.length != end || !base::utf8::IsSpace(d.code_point))
      break;
    end = q;
  }
  return text.substr(start, end - start);
}

void Describe(yaml::Mapper& m, Article& a) {
  m.Field("category", a.category);
  m.Field("feed", a.feed);
  m.Field("published_at", a.published_at);
  m.Field("read_at", a.read_at);
  m.Field("title", a.title);
  m.Field("url", a.url);
}

std::string sanitizeName(std::string_view name) {
  std::string replaced;
  replaced.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    // C1 controls (U+0080..U+009F) are two bytes: 0xC2 and 0x80..0x9F.
    if (byte == 0xc2 && i + 1 < name.size() &&
        (static_cast<unsigned char>(name[i + 1]) & 0xe0) == 0x80) {
      replaced += '-';
      ++i;
      continue;
    }
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
      case ' ':
        replaced += '-';
        break;
      default:
        // NUL, which no file name can hold, and the other control
        // characters, which would reach a terminal listing the folder.
        replaced += byte < 0x20 || byte == 0x7f ? '-' : c;
        break;
    }
  }
  return base::utf8::ToLower(replaced);
}

std::string folderName(std::string_view name) {
  std::string folder = sanitizeName(name);
  if (folder == "." || folder == "..") folder.assign(folder.size(), '-');
  // A longer name cannot be created; cut on a character start so the name
  // stays valid UTF-8.
  if (folder.size() > kMaxNameBytes) {
    folder.resize(base::utf8::CutBytes(folder, kMaxNameBytes).size());
  }
  return base::StorableName(std::move(folder));
}

std::string generateFilename(const Article& article) {
  const base::Civil date = article.published_at.ToCivil();
  const std::string title = sanitizeName(article.title);
  // Cut on a character boundary: a split character would make a file name
  // that is not valid UTF-8.
  return fmt::format("{:04d}-{:02d}-{:02d}-{}.md", date.year, date.month,
                     date.day, base::utf8::CutBytes(title, kTitleBytes));
}

base::Result<std::string> formatArticle(const Article& article) {
  TW_TRY(std::string front, yaml::Encode(article));
  std::string text;
  text.reserve(front.size() + article.content.size() + 2 * kDelimiter.size() +
               1);
  text += kDelimiter;
  text += front;
  text += kDelimiter;
  text += '\n';
  text += article.content;
  return text;
}

namespace {

// Parses the front matter of `text` into `article`; returns where the body
// begins (before trimming).
base::Result<std::size_t> parseFront(std::string_view text, Article& article) {
  const std::size_t open = text.find(kDelimiter);
  if (open == std::string_view::npos) {
    return base::Fail("invalid article format", base::ErrorKind::kInvalid);
  }
  const std::size_t front_start = open + kDelimiter.size();
  // The closing delimiter counts only as a line of its own, so a value such
  // as a title ending in "---" cannot end the front matter. The opening
  // delimiter ends in a line feed, so searching from that line feed also
  // finds a closing line right after it.
  const std::size_t close = text.find("\n---\n", front_start - 1);
  if (close == std::string_view::npos) {
    return base::Fail("invalid article format", base::ErrorKind::kInvalid);
  }
  const std::size_t front_end = close + 1;
  const std::string_view front =
      text.substr(front_start, front_end - front_start);
  if (!parseFrontMatterFast(front, article)) {
    base::Result<Article> decoded = yaml::Decode<Article>(front);
    if (!decoded) return base::WrapFail("parse frontmatter", decoded.error());
    article = std::move(*decoded);
  }
  return front_end + kDelimiter.size();
}

}  // namespace

base::Result<Article> parseArticle(std::string_view text) {
  Article article;
  TW_TRY(const std::size_t body, parseFront(text, article));
  // The body can be large: trim from both ends without decoding the middle.
  article.content = trimSpace(text.substr(body));
  return article;
}

base::Result<Article> parseArticleFrontMatter(std::string_view text) {
  Article article;
  TW_TRY_STATUS(parseFront(text, article));
  return article;
}

base::Result<Article> parseOwnedArticle(std::string&& text) {
  Article article;
  TW_TRY(const std::size_t body, parseFront(text, article));
  // The body stays in the text it was read into: no second copy.
  const std::string_view trimmed =
      trimSpace(std::string_view(text).substr(body));
  const std::size_t start = trimmed.data() - text.data();
  text.resize(start + trimmed.size());
  text.erase(0, start);
  article.content = std::move(text);
  return article;
}

base::Result<std::vector<Article>> listArticlesInDir(const std::string& dir,
                                                     ReadState which,
                                                     const ArticleLook& look) {
  // Files are opened relative to the open folder: a walk over thousands of
  // them saves resolving the whole path for each.
  base::Result<base::OpenDir> folder = base::OpenDir::Open(dir);
  if (!folder) {
    if (folder.error().Is(base::ErrorKind::kNotFound)) {
      return std::vector<Article>{};
    }
    return std::unexpected(folder.error());
  }
  TW_TRY(std::vector<base::DirEntry> entries, folder->List());
  std::vector<Article> articles;
  articles.reserve(entries.size());
  // With `look`, every file is read into the same buffer and most bodies
  // are let go: the body is copied out of it only to be kept.
  base::StampedText read;
  std::string body;
  for (base::DirEntry& entry : entries) {
    if (entry.is_dir || !entry.name.ends_with(".md")) continue;
    const base::Status status = folder->ReadEntryInto(
        entry.name, std::numeric_limits<std::size_t>::max(), kMaxArticleBytes,
        read);
    if (!status) continue;
    Article article;
    if (look) {
      base::Result<std::size_t> start = parseFront(read.text, article);
      if (!start) continue;
      if (which == ReadState::kUnreadOnly && !article.read_at.IsZero())
        continue;
      article.file_name = std::move(entry.name);
      body.assign(trimSpace(std::string_view(read.text).substr(*start)));
      article.content.swap(body);
      if (!look(article)) article.content.swap(body);
    } else {
      base::Result<Article> parsed = parseOwnedArticle(std::move(read.text));
      if (!parsed) continue;
      if (which == ReadState::kUnreadOnly && !parsed->read_at.IsZero())
        continue;
      article = std::move(*parsed);
      article.file_name = std::move(entry.name);
    }
    articles.push_back(std::move(article));
  }
  return articles;
}

std::string categoryFolder(std::string_view category) {
  std::string folder = folderName(category);
  // The archive tree's own name: a category folder there would mix its
  // unread articles with the archive of the feeds without a category.
  if (folder == kArchiveFolder) folder += '-';
  return folder;
}

std::string FeedFolder(std::string_view category, std::string_view feed) {
  std::string folder = categoryFolder(category);
  const std::string name = folderName(feed);
  if (!folder.empty() && !name.empty()) folder += '/';
  folder += name;
  return folder;
}

std::string Store::GetFeedDir(std::string_view category,
                              std::string_view feed) const {
  return base::JoinPath({base_dir_, FeedFolder(category, feed)});
}

std::string Store::GetArchiveDir(std::string_view category,
                                 std::string_view feed) const {
  return base::JoinPath(
      {base_dir_, kArchiveFolder, FeedFolder(category, feed)});
}

namespace {

// Two entries are the same article when their links are equal, or, when
// neither has a link, their titles are.
bool sameArticle(const Article& a, const Article& b) {
  if (a.url.empty() && b.url.empty()) return a.title == b.title;
  return a.url == b.url;
}

// The front matter of an article file: its head is enough unless the front
// matter is longer.
base::Result<Article> readStored(const std::string& path) {
  constexpr std::size_t kHead = 16384;
  TW_TRY(std::string head, base::ReadFileHead(path, kHead));
  base::Result<Article> article = parseArticle(head);
  if (!article && head.size() == kHead) return readArticle(path);
  return article;
}

// "2024-03-05-title.md" for n = 1, else "2024-03-05-title-n.md".
std::string numberedName(const std::string& name, int n) {
  if (n == 1) return name;
  return fmt::format("{}-{}.md",
                     std::string_view(name).substr(0, name.size() - 3), n);
}

enum class nameCheck { kFree, kSame, kTaken };

// What tells articles apart, as sameArticle does: the link, or the title
// when there is none.
std::string identity(const Article& article) {
  return article.url.empty() ? "t" + article.title : "u" + article.url;
}

// What a feed's two folders hold, read once when a batch first needs more
// than a lookup of one name: every name a new article could take, and who
// holds each. Naming thousands of articles of one title then costs one
// lookup each, not a scan over the numbers taken.
struct storedNames {
  // One plain name ("2024-03-05-title.md") and the names numbered after it.
  struct family {
    std::unordered_set<std::string> identities;
    std::unordered_set<int> taken;
    int next = 1;  // no free number below it
  };
  std::unordered_map<std::string, family> families;
  // Every article of the folders, whatever its name (undated entries).
  std::unordered_set<std::string> identities;
  // Names whose file holds no article that could be read (unreadable,
  // damaged, or being written).
  std::unordered_set<std::string> unknown;

  // Records that `name` is taken, by the article `who` (null: a file that
  // is not a readable article).
  void note(const std::string& name, const std::string* who) {
    const auto add = [&](const std::string& plain, int n) {
      family& f = families[plain];
      f.taken.insert(n);
      if (who != nullptr) f.identities.insert(*who);
    };
    add(name, 1);
    if (who != nullptr) identities.insert(*who);
    // "<plain>-<n>.md" also belongs to the family of "<plain>.md".
    if (!name.ends_with(".md")) return;
    const std::string_view stem =
        std::string_view(name).substr(0, name.size() - 3);
    const std::size_t dash = stem.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == stem.size() ||
        stem[dash + 1] == '0' || stem.size() - dash - 1 > 5) {
      return;
    }
    int n = 0;
    for (const char c : stem.substr(dash + 1)) {
      if (c < '0' || c > '9') return;
      n = n * 10 + (c - '0');
    }
    if (n >= 2) add(std::string(stem.substr(0, dash)) + ".md", n);
  }
};

// A feed's two folders as a batch holds them: names are looked up and files
// written relative to the open folders, not through their whole paths.
struct feedFolders {
  std::string dir;
  base::OpenDir unread;
  // The unread folder's names when the batch began, when one listing costs
  // less than looking up each name the batch checks. A name given after it
  // still stops the link, which checks it then; one gone after it reads as
  // the same article, as an unreadable file does.
  std::optional<std::unordered_set<std::string>> listed;
  // Missing when the batch began: the feed had nothing archived then. An
  // archive made during the batch is not looked at, as one made between a
  // name's check and its link never was.
  std::optional<base::OpenDir> archive;
  std::string archive_dir;
  // The names this batch is about to give in the unread folder and their
  // writes: a feed of thousands of items looks each name up at once.
  std::unordered_map<std::string, std::size_t> planned;
  // Read at the first name found taken or the first undated article; the
  // names planned since are noted in it too.
  std::optional<storedNames> stored;
};

// Whether `name` is free for `article` in the feed folder and its archive;
// `now`: as the folder is now, not as listed. A file that cannot be read is
// taken as the same article, as when names alone decided: nothing is stored
// twice.
nameCheck checkName(const Article& article, const feedFolders& folders,
                    const std::string& name, bool now = false) {
  bool taken = false;
  const std::pair<const base::OpenDir*, const std::string*> both[] = {
      {&folders.unread, &folders.dir},
      {folders.archive ? &*folders.archive : nullptr, &folders.archive_dir}};
  for (const auto& [folder, path] : both) {
    if (folder == nullptr) continue;
    if (folder == &folders.unread && folders.listed && !now
            ? !folders.listed->contains(name)
            : !folder->Has(name)) {
      continue;
    }
    base::Result<Article> stored = readStored(base::JoinPath({*path, name}));
    if (!stored || sameArticle(*stored, article)) return nameCheck::kSame;
    taken = true;
  }
  return taken ? nameCheck::kTaken : nameCheck::kFree;
}

// Enough for any real feed; beyond it the entry is not stored.
constexpr int kMaxNumber = 10000;

// The names in `folder` when reading them all is cheaper than `lookups`
// single lookups. A listing costs a small part of a lookup per entry, and a
// folder's size in bytes bounds its entries from above on the common file
// systems (each takes at least about 20 bytes): list when that bound is at
// most four entries per lookup.
std::optional<std::unordered_set<std::string>> listIfCheaper(
    const base::OpenDir& folder, std::size_t lookups) {
  constexpr std::size_t kEntryBytes = 20;
  constexpr std::size_t kEntriesPerLookup = 4;
  base::Result<base::FileStamp> stamp = folder.Stamp();
  if (!stamp || static_cast<std::size_t>(stamp->size) / kEntryBytes >
                    kEntriesPerLookup * lookups) {
    return std::nullopt;
  }
  base::Result<std::vector<base::DirEntry>> entries = folder.List();
  if (!entries) return std::nullopt;
  std::unordered_set<std::string> names;
  names.reserve(entries->size());
  for (base::DirEntry& entry : *entries) names.insert(std::move(entry.name));
  return names;
}

// What the folders of `folders` hold, as the listing index `index` knows
// them (brought up to date with the files: a stat of each, a read of those
// it did not know), with the names the batch plans. No article file the
// index knows is read.
storedNames readStoredNames(ListingIndex& index, const std::string& feed_folder,
                            const feedFolders& folders,
                            const std::vector<std::string>& planned_names) {
  storedNames names;
  std::vector<std::string> keys = {feed_folder};
  if (folders.archive) {
    keys.push_back(std::string(kArchiveFolder) + "/" + feed_folder);
  }
  const std::vector<base::Status> checked = index.Check(keys);
  std::unordered_set<std::string> known;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!checked[i]) continue;
    for (const Article& article :
         index.Take(keys[i], ReadState::kAny, ListingIndex::Handing::kCopy)) {
      const std::string who = identity(article);
      names.note(article.file_name, &who);
      known.insert(article.file_name);
    }
  }
  // Names no article reads from (a file being written, a damaged one) are
  // taken all the same.
  const base::OpenDir* both[] = {&folders.unread,
                                 folders.archive ? &*folders.archive : nullptr};
  for (const base::OpenDir* folder : both) {
    if (folder == nullptr) continue;
    base::Result<std::vector<base::DirEntry>> entries = folder->List();
    if (!entries) continue;
    for (const base::DirEntry& entry : *entries) {
      if (known.contains(entry.name)) continue;
      names.note(entry.name, nullptr);
      names.unknown.insert(entry.name);
    }
  }
  for (const std::string& name : planned_names) names.note(name, nullptr);
  return names;
}

// Whether `name` is taken in the feed folder or its archive, by the names
// alone: nothing is read.
bool nameTaken(const feedFolders& folders, const std::string& name) {
  const bool unread = folders.listed ? folders.listed->contains(name)
                                     : folders.unread.Has(name);
  return unread || (folders.archive && folders.archive->Has(name));
}

// A new file under its temporary name in a feed folder, to be named.
struct pendingWrite {
  std::size_t index;    // of the article in its batch
  std::size_t folders;  // of its feedFolders
  std::string name;
  int number;        // of name: 1 for the plain name, n for "-n"
  std::string temp;  // the temporary entry in the feed folder
};

// Gives the file `w.temp` of `folders` its name `w.name`, never replacing a
// file: another program that took the name since it was checked has the
// same article stored already (kAlreadyStored), or moves this one to the
// next free number. The temporary file is gone either way.
base::Result<Saved> linkWrite(const Article& article,
                              const feedFolders& folders, pendingWrite& w) {
  base::Status linked = folders.unread.LinkNew(w.temp, w.name);
  for (int n = w.number; !linked &&
                         linked.error().Is(base::ErrorKind::kAlreadyExists) &&
                         n < kMaxNumber;) {
    const nameCheck check = checkName(article, folders, w.name, true);
    if (check == nameCheck::kSame) break;
    if (check == nameCheck::kTaken) {
      w.name = numberedName(generateFilename(article), ++n);
      continue;
    }
    linked = folders.unread.LinkNew(w.temp, w.name);
  }
  if (linked) return Saved::kWritten;
  (void)folders.unread.Remove(w.temp);
  if (linked.error().Is(base::ErrorKind::kAlreadyExists)) {
    return Saved::kAlreadyStored;
  }
  return base::WrapFail("write article", linked.error());
}

}  // namespace

// One staged write of a pass: where, and what names it.
struct PassWrites::state {
  struct staged {
    std::string dir;          // the feed folder
    std::string archive_dir;  // its archive folder
    std::string folder;       // FeedFolder of the article
    Article article;          // without its body: what names the file
    std::string name;
    int number;
    std::string temp;
  };
  const Store* store;
  std::mutex mu;
  // What the batches of the pass learnt of their folders, saved once by
  // Commit.
  ListingIndex index;
  std::vector<staged> writes;
};

PassWrites::PassWrites(const Store& store)
    : state_(new state{.store = &store,
                       .mu = {},
                       .index = ListingIndex(store.base_dir_, *store.clock_),
                       .writes = {}}) {}

PassWrites::~PassWrites() {
  for (const state::staged& w : state_->writes) {
    (void)base::RemoveFile(base::JoinPath({w.dir, w.temp}));
  }
}

std::map<std::string, PassWrites::Unnamed> PassWrites::Commit() {
  std::lock_guard lock(state_->mu);
  std::map<std::string, Unnamed> failed;
  std::vector<state::staged> writes = std::move(state_->writes);
  state_->writes.clear();
  const auto fail = [&](const state::staged& w, const base::Error& error) {
    Unnamed& unnamed = failed[w.folder];
    if (unnamed.count++ == 0)
      unnamed.first = base::Wrap("write article", error);
  };
  // Every file of the pass is whole on disk before any gets its name; a
  // pass that wrote nothing flushes nothing.
  base::Status synced;
  if (!writes.empty()) synced = state_->store->article_flush_->Sync();
  if (!synced) {
    for (const state::staged& w : writes) {
      (void)base::RemoveFile(base::JoinPath({w.dir, w.temp}));
      fail(w, synced.error());
    }
    writes.clear();
  }
  std::vector<feedFolders> opened;
  std::unordered_map<std::string, std::size_t> opened_at;  // by dir
  std::vector<std::vector<std::size_t>> members;           // by folder
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const state::staged& w = writes[i];
    auto [at, added] = opened_at.try_emplace(w.dir, opened.size());
    if (added) {
      base::Result<base::OpenDir> unread = base::OpenDir::Open(w.dir);
      if (!unread) {
        opened_at.erase(at);
        (void)base::RemoveFile(base::JoinPath({w.dir, w.temp}));
        fail(w, unread.error());
        continue;
      }
      base::Result<base::OpenDir> archive = base::OpenDir::Open(w.archive_dir);
      opened.push_back({w.dir,
                        std::move(*unread),
                        std::nullopt,
                        archive
                            ? std::optional<base::OpenDir>(std::move(*archive))
                            : std::nullopt,
                        w.archive_dir,
                        {},
                        std::nullopt});
      members.emplace_back();
    }
    members[at->second].push_back(i);
  }
  if (opened.empty()) {
    state_->index.Save();
    return failed;
  }
  // Folders are named apart from one another: spread over the cores, so
  // the waits of one folder's renames overlap another's.
  std::vector<base::Result<Saved>> saved(writes.size(), Saved::kAlreadyStored);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t f = next++; f < opened.size(); f = next++) {
      for (const std::size_t i : members[f]) {
        state::staged& w = writes[i];
        pendingWrite pending{i, f, std::move(w.name), w.number,
                             std::move(w.temp)};
        saved[i] = linkWrite(w.article, opened[f], pending);
      }
    }
  };
  const std::size_t threads = std::min<std::size_t>(
      {std::max(1U, std::thread::hardware_concurrency()), 4, opened.size()});
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  std::vector<std::vector<std::size_t>> linked_into(opened.size());
  for (std::size_t f = 0; f < opened.size(); ++f) {
    for (const std::size_t i : members[f]) {
      if (!saved[i]) {
        Unnamed& unnamed = failed[writes[i].folder];
        if (unnamed.count++ == 0) unnamed.first = saved[i].error();
      } else if (*saved[i] == Saved::kWritten) {
        linked_into[f].push_back(i);
      }
    }
  }
  // The names are durable once the folders that got some are flushed: one
  // flush of the file system for all of them (flushing it writes the
  // folders' entries too), not one of each folder.
  bool any_named = false;
  for (const std::vector<std::size_t>& named : linked_into) {
    any_named = any_named || !named.empty();
  }
  if (any_named) {
    if (base::Status flushed = state_->store->article_flush_->Sync();
        !flushed) {
      for (const std::vector<std::size_t>& named : linked_into) {
        for (const std::size_t i : named) fail(writes[i], flushed.error());
      }
    }
  }
  state_->index.Save();
  return failed;
}

base::Status Store::SaveArticle(const Article& article) const {
  std::vector<Article> one = {article};
  base::Result<Saved> saved = SaveArticles(one).front();
  if (!saved) return std::unexpected(saved.error());
  return {};
}

std::vector<base::Result<Saved>> Store::SaveArticles(
    std::span<const Article> articles, std::span<const Dating> dating,
    PassWrites* pass) const {
  std::vector<base::Result<Saved>> outcome(articles.size(),
                                           Saved::kAlreadyStored);
  using pending = pendingWrite;
  std::vector<pending> writes;
  const auto fail = [&](size_t i, std::string_view context,
                        const base::Error& err) {
    outcome[i] = base::WrapFail(context, err);
  };

  // The file name and the front matter must both come from the same valid
  // title: the writer of the front matter would replace invalid bytes while
  // the name kept them, and the name worked out from the file again would
  // never match.
  std::vector<Article> valid;
  for (const Article& article : articles) {
    if (base::utf8::IsValid(article.title)) continue;
    if (valid.empty()) valid.assign(articles.begin(), articles.end());
  }
  if (!valid.empty()) {
    for (Article& article : valid) {
      article.title = base::utf8::ToValid(article.title);
    }
    articles = valid;
  }

  // A batch is usually one feed's: its folders are worked out, made and
  // opened once, not for every article.
  std::vector<feedFolders> opened;
  std::unordered_map<std::string, std::size_t> opened_at;  // by dir
  const Article* last = nullptr;
  std::size_t current = 0;
  for (size_t i = 0; i < articles.size(); ++i) {
    const Article& article = articles[i];
    if (last == nullptr || last->category != article.category ||
        last->feed != article.feed) {
      last = nullptr;
      std::string dir = GetFeedDir(article.category, article.feed);
      if (const auto known = opened_at.find(dir); known != opened_at.end()) {
        current = known->second;
      } else {
        if (base::Status made = base::MakeDirs(dir, 0755); !made) {
          fail(i, "create article dir", made.error());
          continue;
        }
        base::Result<base::OpenDir> unread = base::OpenDir::Open(dir);
        if (!unread) {
          fail(i, "write article", unread.error());
          continue;
        }
        std::string archive_dir = GetArchiveDir(article.category, article.feed);
        base::Result<base::OpenDir> archive = base::OpenDir::Open(archive_dir);
        // The articles of this feed that follow, each name to check.
        std::size_t run = 1;
        while (i + run < articles.size() &&
               articles[i + run].category == article.category &&
               articles[i + run].feed == article.feed) {
          ++run;
        }
        std::optional<std::unordered_set<std::string>> listed =
            listIfCheaper(*unread, run);
        current = opened.size();
        opened_at.emplace(dir, current);
        opened.push_back(
            {std::move(dir),
             std::move(*unread),
             std::move(listed),
             archive ? std::optional<base::OpenDir>(std::move(*archive))
                     : std::nullopt,
             std::move(archive_dir),
             {},
             std::nullopt});
      }
      last = &article;
    }
    feedFolders& folders = opened[current];
    const std::string first = generateFilename(article);
    const bool undated = i < dating.size() && dating[i] == Dating::kUndated;
    const std::string who = identity(article);
    std::string name;
    int number = 0;
    bool same = false;
    // The plain name alone is looked up while no stored names were needed:
    // most new articles take it. A name that is taken sends the batch to the
    // listing index, which knows who holds each name without reading the
    // files.
    bool checked = false;
    if (!folders.stored && !undated) {
      if (const auto planned = folders.planned.find(first);
          planned != folders.planned.end()) {
        same = sameArticle(articles[writes[planned->second].index], article);
        checked = true;
      } else if (!nameTaken(folders, first)) {
        name = first;
        number = 1;
      }
    }
    if (!same && name.empty()) {
      if (!folders.stored) {
        std::vector<std::string> planned_names;
        planned_names.reserve(folders.planned.size());
        for (const auto& [planned, write] : folders.planned) {
          planned_names.push_back(planned);
        }
        const std::string key = FeedFolder(article.category, article.feed);
        ListingIndex index(base_dir_, *clock_);
        folders.stored = readStoredNames(index, key, folders, planned_names);
        if (pass != nullptr) {
          // Checked with an index of this batch's own, so that the batches
          // of other threads look at their folders meanwhile; the pass
          // saves what all of them learnt, once.
          std::vector<std::string> keys = {key};
          if (folders.archive) {
            keys.push_back(std::string(kArchiveFolder) + "/" + key);
          }
          std::lock_guard lock(pass->state_->mu);
          pass->state_->index.Adopt(index, keys);
        } else {
          index.Save();
        }
        for (const auto& [planned, write] : folders.planned) {
          const std::string holder = identity(articles[writes[write].index]);
          folders.stored->note(planned, &holder);
        }
      }
      // An undated entry is dated by the sync that stores it: it is known by
      // its link (or title) under any date. A plain name whose file holds
      // no readable article counts as this article's: nothing is stored
      // twice.
      storedNames::family& family = folders.stored->families[first];
      same = undated
                 ? folders.stored->identities.contains(who)
                 : family.identities.contains(who) ||
                       (!checked && folders.stored->unknown.contains(first));
      if (!same) {
        while (family.taken.contains(family.next)) ++family.next;
        if (family.next <= kMaxNumber) {
          number = family.next;
          name = numberedName(first, number);
        }
      }
    }
    if (same) continue;
    if (name.empty()) {
      outcome[i] =
          base::Fail("write article: too many articles named " + first);
      continue;
    }
    base::Result<std::string> text = formatArticle(article);
    if (!text) {
      fail(i, "format article", text.error());
      continue;
    }
    base::Result<std::string> temp =
        folders.unread.WriteTemp(name, *text, 0644);
    if (!temp) {
      fail(i, "write article", temp.error());
      continue;
    }
    folders.planned.emplace(name, writes.size());
    if (folders.stored) folders.stored->note(name, &who);
    outcome[i] = Saved::kWritten;
    writes.push_back({i, current, std::move(name), number, std::move(*temp)});
  }
  if (writes.empty()) return outcome;

  if (pass != nullptr) {
    std::lock_guard lock(pass->state_->mu);
    for (pending& w : writes) {
      const Article& article = articles[w.index];
      const feedFolders& folders = opened[w.folders];
      Article names;
      names.title = article.title;
      names.url = article.url;
      names.published_at = article.published_at;
      pass->state_->writes.push_back(
          {folders.dir, folders.archive_dir,
           FeedFolder(article.category, article.feed), std::move(names),
           std::move(w.name), w.number, std::move(w.temp)});
    }
    return outcome;
  }

  // One flush of the whole batch before any file gets its name: a crash
  // leaves hidden temporary files, never an empty or cut article. Feeds
  // saved at the same time share it.
  if (base::Status synced = article_flush_->Sync(); !synced) {
    for (const pending& w : writes) {
      (void)opened[w.folders].unread.Remove(w.temp);
      fail(w.index, "write article", synced.error());
    }
    return outcome;
  }

  std::vector<bool> linked_into(opened.size(), false);
  for (pending& w : writes) {
    outcome[w.index] = linkWrite(articles[w.index], opened[w.folders], w);
    if (outcome[w.index] && *outcome[w.index] == Saved::kWritten) {
      linked_into[w.folders] = true;
    }
  }
  for (std::size_t f = 0; f < opened.size(); ++f) {
    if (!linked_into[f]) continue;
    if (base::Status synced = opened[f].unread.Sync(); !synced) {
      for (const pending& w : writes) {
        if (w.folders == f && outcome[w.index]) {
          fail(w.index, "write article", synced.error());
        }
      }
    }
  }
  return outcome;
}

void Store::RemoveStaleFiles(const Feed& feed) const {
  base::RemoveStaleTempFiles(GetFeedDir(feed.category, feed.name));
  base::RemoveStaleTempFiles(GetArchiveDir(feed.category, feed.name));
}

base::Result<std::vector<Article>> Store::ListArticles(
    std::string_view category, Detail detail) const {
  TW_TRY(FeedsConfig list, LoadFeeds());
  std::vector<FolderRef> folders;
  // A folder that two subscriptions reach (lists written before they were
  // kept apart) is listed once.
  std::unordered_set<std::string> seen;
  for (const Feed& feed : list.feeds) {
    if (!category.empty() && feed.category != category) continue;
    if (!seen.insert(FeedFolder(feed.category, feed.name)).second) continue;
    folders.push_back({&feed, Shelf::kUnread});
  }
  std::vector<base::Result<std::vector<Article>>> listed;
  if (detail == Detail::kFrontMatter) listed = ListFolders(folders);
  std::vector<Article> result;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    base::Result<std::vector<Article>> articles =
        detail == Detail::kFrontMatter ? std::move(listed[i])
                                       : ListFeedArticles(*folders[i].feed);
    if (!articles) continue;
    if (result.empty()) {
      result = std::move(*articles);
    } else {
      result.insert(result.end(), std::make_move_iterator(articles->begin()),
                    std::make_move_iterator(articles->end()));
    }
  }
  return result;
}

namespace {

// The listing index's name of a folder: its place under the content folder.
std::string indexKey(const FolderRef& folder) {
  std::string key = folder.shelf == Shelf::kArchive ? "archive/" : "";
  key += FeedFolder(folder.feed->category, folder.feed->name);
  return key;
}

}  // namespace

std::vector<base::Result<std::vector<Article>>> Store::ListFolders(
    std::span<const FolderRef> folders) const {
  ListingIndex index(base_dir_, *clock_);
  std::vector<std::string> keys;
  keys.reserve(folders.size());
  for (const FolderRef& folder : folders) {
    keys.push_back(indexKey(folder));
  }
  const std::vector<base::Status> checked = index.Check(keys);
  index.Save();
  std::vector<base::Result<std::vector<Article>>> listed;
  listed.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (!checked[i]) {
      // A missing folder is empty; another error is the folder's.
      if (checked[i].error().Is(base::ErrorKind::kNotFound)) {
        listed.push_back(std::vector<Article>{});
      } else {
        listed.push_back(std::unexpected(checked[i].error()));
      }
      continue;
    }
    // Two subscriptions can share a folder: the second gets a copy.
    const auto first = std::find(keys.begin(), keys.begin() + i, keys[i]);
    if (first != keys.begin() + i) {
      listed.push_back(listed[first - keys.begin()]);
      continue;
    }
    listed.push_back(index.Take(keys[i], folders[i].shelf == Shelf::kUnread
                                             ? ReadState::kUnreadOnly
                                             : ReadState::kAny));
    if (folders[i].shelf == Shelf::kUnread) {
      settleListed(*folders[i].feed, *listed.back());
    }
  }
  return listed;
}

void Store::VisitFolders(std::span<const FolderRef> folders,
                         const FolderVisit& visit) const {
  ListingIndex index(base_dir_, *clock_);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::string key = indexKey(folders[i]);
    base::Status checked = std::move(index.Check({key}).front());
    base::Result<std::vector<Article>> listed = std::vector<Article>{};
    if (checked) {
      listed =
          index.Take(key,
                     folders[i].shelf == Shelf::kUnread ? ReadState::kUnreadOnly
                                                        : ReadState::kAny,
                     ListingIndex::Handing::kCopy);
      if (folders[i].shelf == Shelf::kUnread) {
        settleListed(*folders[i].feed, *listed);
      }
    } else if (!checked.error().Is(base::ErrorKind::kNotFound)) {
      listed = std::unexpected(checked.error());
    }
    if (!visit(i, std::move(listed))) break;
  }
  index.Save();
}

base::Result<std::vector<Article>> Store::ListFeedArticles(
    const Feed& feed) const {
  TW_TRY(std::vector<Article> articles,
         listArticlesInDir(GetFeedDir(feed.category, feed.name)));
  settleListed(feed, articles);
  return articles;
}

base::Result<std::vector<Article>> Store::ListFolderLooking(
    const FolderRef& folder, const ArticleLook& look) const {
  const Feed& feed = *folder.feed;
  if (folder.shelf == Shelf::kUnread) {
    // Settled before the listing: `look` must see only what is listed.
    settleFolder(feed);
    return listArticlesInDir(GetFeedDir(feed.category, feed.name),
                             ReadState::kUnreadOnly, look);
  }
  return listArticlesInDir(GetArchiveDir(feed.category, feed.name),
                           ReadState::kAny, look);
}

base::Result<std::vector<Article>> Store::ListArchivedArticles(
    const Feed& feed) const {
  return listArticlesInDir(GetArchiveDir(feed.category, feed.name),
                           ReadState::kAny);
}

base::Result<Article> Store::ReadArticle(const std::string& path) const {
  return readArticle(path);
}

namespace {

// The article that a file of an open folder holds, its body left out; a
// symbolic link is not followed.
base::Result<Article> readEntryFront(const base::OpenDir& folder,
                                     const std::string& name) {
  if (folder.IsLink(name)) {
    return base::Fail(base::JoinPath({folder.Path(), name}) +
                      ": is a symbolic link");
  }
  TW_TRY(base::StampedText read,
         folder.ReadEntry(name, std::numeric_limits<std::size_t>::max(),
                          kMaxArticleBytes));
  return parseArticleFrontMatter(read.text);
}

// Whether the archive folder holds the article `unread` under `name`: then
// an archive of it was interrupted or is under way, and its archived copy is
// the one to keep.
bool archivedAlready(const base::OpenDir& archive, const std::string& name,
                     const Article& unread) {
  if (!archive.Has(name)) return false;
  base::Result<Article> archived = readEntryFront(archive, name);
  return archived && sameArticle(*archived, unread);
}

// Settles an article that an interrupted archive left both unread and
// archived under `name`: the archived copy wins and the unread one goes.
// `front`: the unread copy's front matter when the caller has it. True when
// the unread copy was removed.
bool settleArchived(const base::OpenDir& unread, const base::OpenDir& archive,
                    const std::string& name, const Article* front = nullptr) {
  if (!archive.Has(name) || unread.IsLink(name)) return false;
  base::Result<Article> read;
  if (front == nullptr) {
    read = readEntryFront(unread, name);
    if (!read) return false;
    front = &*read;
  }
  if (!archivedAlready(archive, name, *front)) return false;
  base::Status removed = unread.Remove(name);
  if (!removed && !removed.error().Is(base::ErrorKind::kNotFound)) {
    return false;
  }
  (void)unread.Sync();
  return true;
}

}  // namespace

void Store::settleListed(const Feed& feed,
                         std::vector<Article>& articles) const {
  if (articles.empty()) return;
  base::Result<base::OpenDir> archive =
      base::OpenDir::Open(GetArchiveDir(feed.category, feed.name));
  if (!archive) return;
  std::optional<base::OpenDir> unread;
  std::erase_if(articles, [&](const Article& article) {
    if (!archive->Has(article.file_name)) return false;
    if (!unread) {
      base::Result<base::OpenDir> opened =
          base::OpenDir::Open(GetFeedDir(feed.category, feed.name));
      if (!opened) return false;
      unread.emplace(std::move(*opened));
    }
    return settleArchived(*unread, *archive, article.file_name, &article);
  });
}

void Store::settleFolder(const Feed& feed) const {
  base::Result<base::OpenDir> archive =
      base::OpenDir::Open(GetArchiveDir(feed.category, feed.name));
  if (!archive) return;
  base::Result<base::OpenDir> unread =
      base::OpenDir::Open(GetFeedDir(feed.category, feed.name));
  if (!unread) return;
  base::Result<std::vector<base::DirEntry>> entries = unread->List();
  if (!entries) return;
  for (const base::DirEntry& entry : *entries) {
    if (!entry.is_dir && entry.name.ends_with(".md")) {
      (void)settleArchived(*unread, *archive, entry.name);
    }
  }
}

base::Result<ArchiveOutcome> Store::ArchiveArticle(Article& article) const {
  return std::move(ArchiveArticles(std::span<Article>(&article, 1)).front());
}

std::vector<base::Result<ArchiveOutcome>> Store::ArchiveArticles(
    std::span<Article> articles) const {
  std::vector<base::Result<ArchiveOutcome>> outcome(articles.size(),
                                                    ArchiveOutcome::kArchived);
  // A feed's two folders, opened once for all of its articles.
  struct folderPair {
    std::string feed_dir;
    std::string dir;  // the archive folder
    std::optional<base::OpenDir> unread;
    std::optional<base::OpenDir> archive;
    std::optional<base::Error> failed;  // opening or making them
  };
  struct pending {
    std::size_t index;
    std::size_t pair;
    std::string name;
    std::string temp;
  };
  std::vector<folderPair> pairs;
  std::unordered_map<std::string, std::size_t> pair_at;  // by feed_dir
  std::vector<pending> writes;
  const base::Time now = clock_->Now();

  for (std::size_t i = 0; i < articles.size(); ++i) {
    Article& article = articles[i];
    const std::string name = article.file_name.empty()
                                 ? generateFilename(article)
                                 : article.file_name;
    std::string feed_dir = GetFeedDir(article.category, article.feed);
    const std::string source = base::JoinPath({feed_dir, name});
    const auto fail = [&](base::Error error) {
      outcome[i] = std::unexpected(std::move(error));
    };
    const auto not_found = [&] {
      fail(base::Error("article not found: " + source,
                       base::ErrorKind::kNotFound));
    };
    auto [at, added] = pair_at.try_emplace(feed_dir, pairs.size());
    if (added) {
      folderPair pair;
      pair.dir = GetArchiveDir(article.category, article.feed);
      pair.feed_dir = std::move(feed_dir);
      base::Result<base::OpenDir> unread = base::OpenDir::Open(pair.feed_dir);
      if (unread) {
        pair.unread.emplace(std::move(*unread));
      } else if (!unread.error().Is(base::ErrorKind::kNotFound)) {
        pair.failed = base::Wrap("read article", unread.error());
      }
      pairs.push_back(std::move(pair));
    }
    folderPair& pair = pairs[at->second];
    // Another archive of the same article may have moved it since it was
    // listed: then it is archived, which is what was asked.
    const auto archived_meanwhile = [&] {
      std::optional<base::OpenDir> opened;
      const base::OpenDir* archive = pair.archive ? &*pair.archive : nullptr;
      if (archive == nullptr) {
        base::Result<base::OpenDir> open = base::OpenDir::Open(pair.dir);
        if (open) archive = &opened.emplace(std::move(*open));
      }
      if (archive == nullptr || !archive->Has(name) || archive->IsLink(name)) {
        return not_found();
      }
      if (base::Result<Article> stored = readEntryFront(*archive, name)) {
        article.read_at = stored->read_at;
      }
      outcome[i] = ArchiveOutcome::kAlreadyArchived;
    };
    if (pair.failed) {
      fail(*pair.failed);
      continue;
    }
    if (!pair.unread || !pair.unread->Has(name)) {
      archived_meanwhile();
      continue;
    }
    if (pair.unread->IsLink(name)) {
      fail(base::Error("read article: " + source + ": is a symbolic link"));
      continue;
    }
    // The body as the file holds it: a listing may have left it out.
    base::Result<base::StampedText> read = pair.unread->ReadEntry(
        name, std::numeric_limits<std::size_t>::max(), kMaxArticleBytes);
    if (!read && read.error().Is(base::ErrorKind::kNotFound)) {
      archived_meanwhile();
      continue;
    }
    if (!read) {
      fail(base::Wrap("read article", read.error()));
      continue;
    }
    base::Result<Article> stored = parseOwnedArticle(std::move(read->text));
    if (!stored) {
      fail(base::Wrap("read article", stored.error()));
      continue;
    }
    if (!pair.archive) {
      if (base::Status made = base::MakeDirs(pair.dir, 0755); !made) {
        fail(base::Wrap("create archive dir", made.error()));
        continue;
      }
      base::Result<base::OpenDir> archive = base::OpenDir::Open(pair.dir);
      if (!archive) {
        fail(base::Wrap("create archive dir", archive.error()));
        continue;
      }
      pair.archive.emplace(std::move(*archive));
    }
    article.read_at = now;
    Article archived = article;
    archived.content = std::move(stored->content);
    base::Result<std::string> text = formatArticle(archived);
    if (!text) {
      fail(base::Wrap("format article", text.error()));
      continue;
    }
    base::Result<std::string> temp = pair.archive->WriteTemp(name, *text, 0644);
    if (!temp) {
      fail(base::Wrap("write archive", temp.error()));
      continue;
    }
    writes.push_back({i, at->second, name, std::move(*temp)});
  }
  if (writes.empty()) return outcome;

  // Every copy is whole on disk before any gets its name, and named (the
  // archive folders flushed) before its source goes: a failure or a crash
  // leaves each article unread, archived, or both (which the next look at
  // the feed settles), never lost or cut. Names are given without replacing
  // anything, so neither a symbolic link nor another article in the archive
  // is written through or over.
  if (base::Status synced = article_flush_->Sync(); !synced) {
    for (const pending& w : writes) {
      (void)pairs[w.pair].archive->Remove(w.temp);
      outcome[w.index] =
          std::unexpected(base::Wrap("write archive", synced.error()));
    }
    return outcome;
  }
  std::vector<bool> linked_into(pairs.size(), false);
  for (const pending& w : writes) {
    const base::OpenDir& archive = *pairs[w.pair].archive;
    base::Status linked = archive.LinkNew(w.temp, w.name);
    if (linked) {
      linked_into[w.pair] = true;
      continue;
    }
    (void)archive.Remove(w.temp);
    const std::string target = base::JoinPath({pairs[w.pair].dir, w.name});
    if (!linked.error().Is(base::ErrorKind::kAlreadyExists)) {
      outcome[w.index] =
          std::unexpected(base::Wrap("write archive", linked.error()));
    } else if (archive.IsLink(w.name)) {
      outcome[w.index] = std::unexpected(base::Error(
          "write archive: " + target + ": a symbolic link is in the way"));
    } else if (!archivedAlready(archive, w.name, articles[w.index])) {
      outcome[w.index] =
          std::unexpected(base::Wrap("write archive", linked.error()));
    } else {
      outcome[w.index] = ArchiveOutcome::kAlreadyArchived;
    }
  }
  std::vector<bool> removed_from(pairs.size(), false);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (!linked_into[p]) continue;
    if (base::Status synced = pairs[p].archive->Sync(); !synced) {
      for (const pending& w : writes) {
        if (w.pair == p && outcome[w.index]) {
          outcome[w.index] =
              std::unexpected(base::Wrap("write archive", synced.error()));
        }
      }
    }
  }
  for (const pending& w : writes) {
    if (!outcome[w.index]) continue;
    base::Status removed = pairs[w.pair].unread->Remove(w.name);
    if (!removed && !removed.error().Is(base::ErrorKind::kNotFound)) {
      outcome[w.index] =
          std::unexpected(base::Wrap("remove source", removed.error()));
      continue;
    }
    removed_from[w.pair] = true;
  }
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (!removed_from[p]) continue;
    if (base::Status synced = pairs[p].unread->Sync(); !synced) {
      for (const pending& w : writes) {
        if (w.pair == p && outcome[w.index]) {
          outcome[w.index] =
              std::unexpected(base::Wrap("remove source", synced.error()));
        }
      }
    }
  }
  return outcome;
}

bool Store::SettleArchived(std::string_view category, std::string_view feed,
                           const std::string& name) const {
  base::Result<base::OpenDir> archive =
      base::OpenDir::Open(GetArchiveDir(category, feed));
  if (!archive) return false;
  base::Result<base::OpenDir> unread =
      base::OpenDir::Open(GetFeedDir(category, feed));
  if (!unread) return false;
  return settleArchived(*unread, *archive, name);
}

base::Status Store::RestoreArticle(Article& article) const {
  const std::string& name = article.file_name;
  const std::string source =
      base::JoinPath({GetArchiveDir(article.category, article.feed), name});
  if (name.empty() || !base::Exists(source)) {
    return base::Fail("article not found: " + source,
                      base::ErrorKind::kNotFound);
  }
  base::Result<Article> stored = readArticle(source);
  if (!stored) return base::WrapFail("read article", stored.error());
  const std::string dir = GetFeedDir(article.category, article.feed);
  if (base::Status made = base::MakeDirs(dir, 0755); !made) {
    return base::WrapFail("create article dir", made.error());
  }
  base::Result<base::OpenDir> folder = base::OpenDir::Open(dir);
  if (!folder) return base::WrapFail("write article", folder.error());
  Article restored = article;
  restored.read_at = base::Time();
  restored.content = std::move(stored->content);
  base::Result<std::string> text = formatArticle(restored);
  if (!text) return base::WrapFail("format article", text.error());
  base::Result<std::string> temp = folder->WriteTemp(name, *text, 0644);
  if (!temp) return base::WrapFail("write article", temp.error());
  // The unread copy is in place before the archived one goes; a name
  // another article took meanwhile is never replaced.
  if (base::Status linked = folder->LinkNew(*temp, name); !linked) {
    (void)folder->Remove(*temp);
    if (linked.error().Is(base::ErrorKind::kAlreadyExists)) {
      return base::Fail("name taken: " + base::JoinPath({dir, name}),
                        base::ErrorKind::kAlreadyExists);
    }
    return base::WrapFail("write article", linked.error());
  }
  if (base::Status removed = base::RemoveFile(source); !removed) {
    return base::WrapFail("remove archived", removed.error());
  }
  article.read_at = base::Time();
  return {};
}

base::Status Store::ArchiveAll(std::string_view category) const {
  // ArchiveArticles reads each body itself.
  TW_TRY(std::vector<Article> articles,
         ListArticles(category, Detail::kFrontMatter));
  std::size_t failed = 0;
  std::optional<base::Error> first;
  // One article that cannot be archived must not keep the others unread.
  for (base::Result<ArchiveOutcome>& archived : ArchiveArticles(articles)) {
    if (!archived && failed++ == 0) first = archived.error();
  }
  if (failed > 0) {
    return base::Fail(fmt::format("could not archive {} of {} articles: {}",
                                  failed, articles.size(), *first));
  }
  return {};
}

}  // namespace fsstore
