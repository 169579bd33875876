// Article files: names, format, listing and the archive.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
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

std::string FeedFolder(std::string_view category, std::string_view feed) {
  std::string folder = folderName(category);
  const std::string name = folderName(feed);
  if (!folder.empty() && !name.empty()) folder += '/';
  folder += name;
  return folder;
}

std::string Store::GetFeedDir(std::string_view category,
                              std::string_view feed) const {
  return base::JoinPath({base_dir_, folderName(category), folderName(feed)});
}

std::string Store::GetArchiveDir(std::string_view category,
                                 std::string_view feed) const {
  return base::JoinPath(
      {base_dir_, "archive", folderName(category), folderName(feed)});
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

}  // namespace

base::Status Store::SaveArticle(const Article& article) const {
  std::vector<Article> one = {article};
  base::Result<Saved> saved = SaveArticles(one).front();
  if (!saved) return std::unexpected(saved.error());
  return {};
}

std::vector<base::Result<Saved>> Store::SaveArticles(
    std::span<const Article> articles) const {
  std::vector<base::Result<Saved>> outcome(articles.size(),
                                           Saved::kAlreadyStored);
  struct pending {
    size_t index;
    size_t folders;  // in `opened`
    std::string name;
    int number;        // of name: 1 for the plain name, n for "-n"
    std::string temp;  // the temporary entry in the feed folder
  };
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
             {}});
      }
      last = &article;
    }
    feedFolders& folders = opened[current];
    const std::string first = generateFilename(article);
    std::string name;
    int number = 0;
    bool same = false;
    for (int n = 1; n <= kMaxNumber && name.empty() && !same; ++n) {
      std::string candidate = numberedName(first, n);
      // Names this batch is about to give count as taken too.
      if (const auto planned = folders.planned.find(candidate);
          planned != folders.planned.end()) {
        same = sameArticle(articles[writes[planned->second].index], article);
        continue;
      }
      switch (checkName(article, folders, candidate)) {
        case nameCheck::kSame:
          same = true;
          break;
        case nameCheck::kFree:
          name = std::move(candidate);
          number = n;
          break;
        case nameCheck::kTaken:
          break;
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
    outcome[i] = Saved::kWritten;
    writes.push_back({i, current, std::move(name), number, std::move(*temp)});
  }
  if (writes.empty()) return outcome;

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
    const Article& article = articles[w.index];
    const feedFolders& folders = opened[w.folders];
    base::Status linked = folders.unread.LinkNew(w.temp, w.name);
    // Another program took the name since it was checked: the same article
    // is stored already; another moves this one to the next free number.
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
    if (!linked) {
      (void)folders.unread.Remove(w.temp);
      if (linked.error().Is(base::ErrorKind::kAlreadyExists)) {
        outcome[w.index] = Saved::kAlreadyStored;
      } else {
        fail(w.index, "write article", linked.error());
      }
      continue;
    }
    linked_into[w.folders] = true;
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
  for (const Feed& feed : list.feeds) {
    if (!category.empty() && feed.category != category) continue;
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
    } else if (!checked.error().Is(base::ErrorKind::kNotFound)) {
      listed = std::unexpected(checked.error());
    }
    if (!visit(i, std::move(listed))) break;
  }
  index.Save();
}

base::Result<std::vector<Article>> Store::ListFeedArticles(
    const Feed& feed) const {
  return listArticlesInDir(GetFeedDir(feed.category, feed.name));
}

base::Result<std::vector<Article>> Store::ListFolderLooking(
    const FolderRef& folder, const ArticleLook& look) const {
  const Feed& feed = *folder.feed;
  if (folder.shelf == Shelf::kUnread) {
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

base::Status Store::ArchiveArticle(Article& article) const {
  const std::string name =
      article.file_name.empty() ? generateFilename(article) : article.file_name;
  const std::string source =
      base::JoinPath({GetFeedDir(article.category, article.feed), name});
  if (base::Result<base::FileInfo> info = base::Stat(source);
      !info && info.error().Is(base::ErrorKind::kNotFound)) {
    return base::Fail("article not found: " + source,
                      base::ErrorKind::kNotFound);
  }
  // The body as the file holds it: a listing may have left it out.
  base::Result<Article> stored = readArticle(source);
  if (!stored) return base::WrapFail("read article", stored.error());
  const std::string dir = GetArchiveDir(article.category, article.feed);
  if (base::Status made = base::MakeDirs(dir, 0755); !made) {
    return base::WrapFail("create archive dir", made.error());
  }
  article.read_at = clock_->Now();
  Article archived = article;
  archived.content = std::move(stored->content);
  base::Result<std::string> text = formatArticle(archived);
  if (!text) return base::WrapFail("format article", text.error());
  // The copy is complete before the source goes, so a failure leaves the
  // article either unread or archived, never lost.
  if (base::Status written =
          base::WriteFileAtomic(base::JoinPath({dir, name}), *text, 0644);
      !written) {
    return base::WrapFail("write archive", written.error());
  }
  if (base::Status removed = base::RemoveFile(source); !removed) {
    return base::WrapFail("remove source", removed.error());
  }
  return {};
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
  // ArchiveArticle reads each body itself.
  TW_TRY(std::vector<Article> articles,
         ListArticles(category, Detail::kFrontMatter));
  std::size_t failed = 0;
  std::optional<base::Error> first;
  for (Article& article : articles) {
    // One article that cannot be archived must not keep the others unread.
    if (base::Status archived = ArchiveArticle(article); !archived) {
      if (failed++ == 0) first = archived.error();
    }
  }
  if (failed > 0) {
    return base::Fail(fmt::format("could not archive {} of {} articles: {}",
                                  failed, articles.size(), *first));
  }
  return {};
}

}  // namespace fsstore
