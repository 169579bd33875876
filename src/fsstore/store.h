// The file-system store of the feed manager: the subscription list
// feeds.yaml in the data folder, and one Markdown file with a YAML front
// matter per article below the content folder (<data>/content):
//
//   <content>/<category>/<feed>/2024-03-05-hello-world.md          unread
//   <content>/archive/<category>/<feed>/2024-03-05-hello-world.md  archived
//
// The file system is the whole database: the handle holds no open file and no
// cached list, and every operation reads what it needs afresh. Listings of
// front matter alone (Detail::kFrontMatter, ListFolders) go through the
// listing index beside the content folder (<content>.index, see index.h),
// which they check against the folders and files and keep up to date; it
// never changes what a listing shows. Files are
// written through a temporary file and a rename, so a reader never sees half
// a file. Every write of feeds.yaml holds an advisory lock on
// <data>/feeds.yaml.lock (AddFeed and RemoveFeed around their whole
// load-change-save), so two programs changing the list at once both keep
// their change.
#ifndef TIDEWELL_FSSTORE_STORE_H_
#define TIDEWELL_FSSTORE_STORE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/sync_group.h"
#include "base/time.h"
#include "yaml/yaml.h"

namespace fsstore {

// The sync settings of feeds.yaml; every key is always written.
struct SyncConfig {
  bool enabled = false;
  std::string interval;  // a duration text, stored as written ("30m")
  int64_t jitter = 0;    // seconds
  bool on_startup = false;
  int64_t concurrency = 0;
};

// One subscription.
struct Feed {
  std::string name;
  std::string url;
  std::string category;
  std::vector<std::string> tags;  // not written when empty
  // Sync stores the article of each new entry's page instead of the feed's
  // text (when the page holds one). Not written when false.
  bool full_text = false;
};

// The whole of feeds.yaml.
struct FeedsConfig {
  SyncConfig sync;
  std::vector<Feed> feeds;  // in the order they were added
};

// One article file. The front matter holds every field but `content`, which
// is the body after it.
struct Article {
  std::string title;
  std::string url;
  base::Time published_at;  // keeps the offset the feed gave
  std::string feed;         // the subscription's name
  std::string category;     // the subscription's category
  base::Time read_at;       // the zero time while unread
  std::string content;      // HTML or plain text, as the feed gave it
  // The name of the file the record was read from ("2024-03-05-hello.md");
  // empty for a record not read from a file. Not part of the front matter.
  std::string file_name;
  bool operator==(const Article&) const = default;
};

void Describe(yaml::Mapper& m, SyncConfig& s);
void Describe(yaml::Mapper& m, Feed& f);
void Describe(yaml::Mapper& m, FeedsConfig& c);
// Front-matter keys, in file order: category, feed, published_at, read_at,
// title, url.
void Describe(yaml::Mapper& m, Article& a);

class Store;
class PassWrites;

// Whether an article's date came from its feed, or from the sync that
// stored it (the entry had none).
enum class Dating { kDated, kUndated };

// What ArchiveArticle did.
enum class ArchiveOutcome {
  kArchived,  // this call moved the article into the archive
  // Another archive of the same article, running at the same time or
  // interrupted before, has it in the archive folder already; the unread
  // copy is gone.
  kAlreadyArchived,
};

// What a listing holds of each article: the whole file, or the front matter
// alone (content empty), which the listing index serves.
enum class Detail { kWhole, kFrontMatter };

// One of a subscription's two folders.
enum class Shelf { kUnread, kArchive };
struct FolderRef {
  const Feed* feed;
  Shelf shelf;
};

// Looks at a whole article as a listing reads it; says whether it keeps
// its body.
using ArticleLook = std::function<bool(const Article&)>;

// What saving one article did.
enum class Saved { kWritten, kAlreadyStored };

// A change to the subscription list: edits the list and says whether it
// should be written (false: leave the file as it is), or fails and nothing
// is written.
using FeedsChange = std::function<base::Result<bool>(FeedsConfig&)>;

// feeds.yaml of the data folder `data_dir` as it is now; when the file is
// missing, the empty list. Creates and writes nothing (shell completion
// reads the list this way). Errors: "read feeds.yaml: ...",
// "parse feeds.yaml: ...".
base::Result<FeedsConfig> PeekFeeds(const std::string& data_dir);

// What became of one feed given to AddFeeds.
enum class AddOutcome {
  kAdded,
  kRenamed,            // added under another name: its folder was taken
  kAlreadySubscribed,  // its URL is listed already; not added
};
struct Addition {
  AddOutcome outcome;
  std::string name;  // the name it was added under (or would have been)
};
// Appends `feeds` to `list` in order, as an import does. A feed whose URL
// the list holds (byte for byte, also one an earlier feed of `feeds` added)
// is left out; one whose folder (FeedFolder) a listed feed has already is
// renamed "<name> (2)", "<name> (3)", ..., the first whose folder is free.
// Two subscriptions never share a folder. Linear in the sizes.
std::vector<Addition> AddFeeds(FeedsConfig& list, std::span<const Feed> feeds);

// A feed folder below the content folder, its parts joined by "/" on every
// platform: "tech/example-blog", or "example-blog" for an empty category.
// The archive folder is "archive/" and the same. A category whose folder
// name would be "archive" (any case) gets "archive-", so that no category
// folder is the archive tree.
std::string FeedFolder(std::string_view category, std::string_view feed);

// Opens the store of the data folder `data_dir` (config::Folders::data),
// creating its content folder. Error: "create content dir: <cause>".
// `clock` (which must outlive the store and its copies) gives the read
// times of archived articles and decides when the listing index trusts a
// file's stamp.
base::Result<Store> New(const std::string& data_dir,
                        const base::Clock& clock = base::SystemClock());

class Store {
 public:
  // A store whose content folder is `base_dir` and whose feeds.yaml lies in
  // `data_dir`, on `clock` (see New). Creates nothing; New() is the usual
  // way in.
  Store(std::string base_dir, std::string data_dir,
        const base::Clock& clock = base::SystemClock());

  // The content folder.
  const std::string& BaseDir() const { return base_dir_; }
  // <data>/feeds.yaml (independent of BaseDir).
  std::string FeedsPath() const;

  // --- Subscription list ---

  // Reads feeds.yaml; when it is missing, writes the empty list first and
  // returns it. Errors: "read feeds.yaml: ...", "parse feeds.yaml: ..."
  // (names the line), or those of SaveFeeds.
  base::Result<FeedsConfig> LoadFeeds() const;
  // Writes the whole list. Errors: "create config dir: ...",
  // "lock feeds.yaml: ...", "marshal feeds: ...", "write feeds.yaml: ...".
  base::Status SaveFeeds(const FeedsConfig& feeds) const;
  // Appends a feed unless its URL is already listed (byte for byte): then
  // "feed already exists: <name>" (kind kAlreadyExists) naming the new feed,
  // and the file is untouched. Also refused when a listed feed has the
  // folder the new one would get (names that differ only in case, or
  // sanitise alike): "feed \"<name>\" would share the folder of
  // \"<listed name>\"" (kAlreadyExists).
  base::Status AddFeed(const std::string& name, const std::string& url,
                       const std::string& category,
                       const std::vector<std::string>& tags) const;
  // The same for a whole subscription (its full_text too).
  base::Status AddFeed(const Feed& feed) const;
  // Drops every feed named `name` and rewrites the list (also when none
  // matched). Article folders stay on disk.
  base::Status RemoveFeed(const std::string& name) const;
  // Loads the list, applies `change` and writes the result once, all under
  // the list's lock, so nothing another program adds meanwhile is lost.
  // Errors: those of `change` (nothing written), LoadFeeds and SaveFeeds.
  base::Status UpdateFeeds(const FeedsChange& change) const;

  // --- Articles ---

  // BaseDir/<category>/<feed>, each name passed through the file-name rule
  // (ten unsafe characters and the control characters to "-", lower case,
  // cut to 255 bytes at a character start). An empty category drops out; a
  // name of "." or ".." never leaves the content folder.
  std::string GetFeedDir(std::string_view category,
                         std::string_view feed) const;
  // BaseDir/archive/<category>/<feed>, with the same rule.
  std::string GetArchiveDir(std::string_view category,
                            std::string_view feed) const;

  // Writes the article as a new unread file named by its date and title,
  // unless it is already stored: a file of that name in the feed folder or
  // the feed's archive folder holds the same article (equal links, or equal
  // titles when neither has a link). A name held by another article is
  // taken; the next of "-2", "-3", ... before ".md" is tried. A title that
  // is not valid UTF-8 has its invalid bytes replaced by U+FFFD first, for
  // the name and the front matter alike. Errors: "create article dir: ...",
  // "format article: ...", "write article: ...". Safe to call from several
  // threads and programs at once. The file is on disk (flushed) before it
  // gets its name.
  base::Status SaveArticle(const Article& article) const;
  // Removes what writes killed mid-way left in the feed's folder and its
  // archive folder (base::RemoveStaleTempFiles). Best effort.
  void RemoveStaleFiles(const Feed& feed) const;
  // SaveArticle for many articles, with one flush for all; the outcome of
  // each, in order: written now, or found already stored. Later articles
  // see the names earlier ones take. An article that `dating` marks kUndated
  // (its date is the time of the sync that found it) is already stored when
  // any file of the feed folder or its archive holds the same article,
  // whatever its date.
  //
  // With `pass`, the new files stay under their temporary names until
  // pass->Commit() names them with those of the rest of the pass (kWritten
  // then means written and waiting for the commit), and stored articles are
  // recognised through the pass's one listing index.
  std::vector<base::Result<Saved>> SaveArticles(
      std::span<const Article> articles, std::span<const Dating> dating = {},
      PassWrites* pass = nullptr) const;
  // The unread articles of every subscription whose category equals
  // `category` exactly (all when empty): subscriptions in feeds.yaml order,
  // each feed folder's files in name order (oldest first). Files that cannot
  // be read or parsed, and folders that cannot be read, are skipped. Fails
  // only with the errors of LoadFeeds.
  base::Result<std::vector<Article>> ListArticles(
      std::string_view category, Detail detail = Detail::kWhole) const;
  // For each folder in turn, what ListFeedArticles (kUnread) or
  // ListArchivedArticles (kArchive) give, with the front matter alone:
  // bodies are empty. Served by the listing index, which it brings up to
  // date.
  std::vector<base::Result<std::vector<Article>>> ListFolders(
      std::span<const FolderRef> folders) const;
  // ListFolders one folder at a time: `visit` gets each folder's position
  // and listing in turn, and returns false to stop early (the folders after
  // it are not looked at).
  using FolderVisit =
      std::function<bool(std::size_t, base::Result<std::vector<Article>>)>;
  void VisitFolders(std::span<const FolderRef> folders,
                    const FolderVisit& visit) const;
  // The unread articles in one subscription's feed folder, by file name
  // (ListArticles is these, subscription after subscription). A missing
  // folder is empty; other folder errors are returned.
  base::Result<std::vector<Article>> ListFeedArticles(const Feed& feed) const;
  // ListFeedArticles (kUnread) or ListArchivedArticles (kArchive) of one
  // folder, each whole article shown to `look` as it is read; only those
  // `look` returns true for keep their bodies.
  base::Result<std::vector<Article>> ListFolderLooking(
      const FolderRef& folder, const ArticleLook& look) const;
  // The articles in one subscription's archive folder, by file name, whatever
  // their read_at; the same skipping rules.
  base::Result<std::vector<Article>> ListArchivedArticles(
      const Feed& feed) const;
  // Reads and parses one article file (a regular file of at most 128 MiB),
  // setting file_name from the path. A read failure is returned unchanged;
  // else "invalid article format" (kind kInvalid) or
  // "parse frontmatter: ...".
  base::Result<Article> ReadArticle(const std::string& path) const;
  // Moves the article (found by its category and feed, and by its file_name,
  // or when that is empty by the name its date and title give) into the
  // archive folder with `read_at` set to the current local time; `article`
  // keeps that read time whatever happens after. The front matter written is
  // `article`'s, the body the source file's (so a record listed without its
  // body moves whole). The archived copy is whole on disk and named before
  // the source is removed; its name is given without replacing anything and
  // no symbolic link is followed, so nothing but the new file is written.
  // When the archive folder holds the same article under that name already
  // (an archive of it that ran at the same time, or was interrupted), the
  // unread copy is removed and the outcome is kAlreadyArchived. Errors:
  // "article not found: <path>" (kind kNotFound), "read article: ...",
  // "create archive dir: ...", "format article: ...", "write archive:
  // <path>: a symbolic link is in the way", "write archive: link <path>:
  // file exists" (another article or a folder has the name), "write
  // archive: ...", "remove source: ...".
  base::Result<ArchiveOutcome> ArchiveArticle(Article& article) const;
  // ArchiveArticle for many articles, with one flush of the new copies and
  // one of each folder for all; the outcome of each, in order. A failure of
  // one does not stop the others.
  std::vector<base::Result<ArchiveOutcome>> ArchiveArticles(
      std::span<Article> articles) const;
  // Settles the file `name` of a feed that is both unread and archived (an
  // archive was interrupted between naming the copy and removing the
  // source): when both hold the same article, the unread copy is removed.
  // True when it was. The listings of unread folders do this for every
  // article they meet.
  bool SettleArchived(std::string_view category, std::string_view feed,
                      const std::string& name) const;
  // Moves an archived article (found by its category, feed and file_name)
  // back into its feed folder under the same name, with `read_at` cleared;
  // the front matter written is `article`'s, the body the archived file's.
  // Never replaces a file: a name taken in the feed folder fails with
  // "name taken: <path>" (kAlreadyExists) and the article stays archived.
  // Errors: "article not found: <path>" (kNotFound), "read article: ...",
  // "create article dir: ...", "format article: ...", "write article: ...",
  // "remove archived: ...".
  base::Status RestoreArticle(Article& article) const;
  // Archives every article of ListArticles(category). An article that cannot
  // be archived does not stop the others; then the result is "could not
  // archive F of N articles: <the first failure>". Also fails when the
  // listing does.
  base::Status ArchiveAll(std::string_view category) const;

 private:
  base::Result<FeedsConfig> loadFeeds(bool locked) const;
  base::Status saveFeeds(const FeedsConfig& feeds) const;
  base::Status ensureDataDir() const;
  std::string lockPath() const;
  // SettleArchived for every article of a feed's unread listing; those
  // settled leave the listing.
  void settleListed(const Feed& feed, std::vector<Article>& articles) const;
  // The same for every file of a feed's unread folder, before it is listed.
  void settleFolder(const Feed& feed) const;

  friend class PassWrites;

  std::string base_dir_;
  std::string data_dir_;
  const base::Clock* clock_;
  // The flush of new article files, shared by the threads (and copies of
  // this store) that save at the same time.
  std::shared_ptr<base::SyncGroup> article_flush_;
};

// The new article files of a whole sync pass, made durable and named
// together: SaveArticles given a PassWrites writes each new article under a
// hidden temporary name and leaves it there; Commit flushes them all with
// one file-system flush, gives each its name (as SaveArticles alone would,
// never replacing a file), then flushes each folder that got names once.
// Until the commit no listing sees the new articles; a pass killed before
// it leaves temporary files, which RemoveStaleFiles removes once the
// process has ended, and never a cut article. Safe to use from several
// threads at once. The store must outlive it.
class PassWrites {
 public:
  explicit PassWrites(const Store& store);
  // Removes the temporary files of a pass that was not committed.
  ~PassWrites();
  PassWrites(const PassWrites&) = delete;
  PassWrites& operator=(const PassWrites&) = delete;

  // The articles of one feed folder that could not be named.
  struct Unnamed {
    std::size_t count = 0;
    base::Error first;  // "write article: ..."
  };
  // Names every file written so far and saves what the pass's listing index
  // learnt. The failures by feed folder (FeedFolder), none when all were
  // named or found stored meanwhile.
  std::map<std::string, Unnamed> Commit();

 private:
  friend class Store;
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace fsstore

#endif  // TIDEWELL_FSSTORE_STORE_H_
