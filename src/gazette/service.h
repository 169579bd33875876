// The use cases of gazette, written once for every front end: the commands,
// the MCP server and the daemon parse their input, call these, and format
// what they return. Every count, id and number is computed here, so each
// front end gives the same answer to the same question.
//
// A Service holds nothing but the program's context: each call opens the
// store and reads feeds.yaml afresh, so changes by other processes show at
// once. Errors carry the texts the commands print; the MCP tools may add a
// hint for a model but keep the message.
//
// Example:
//   gazette::Service service(app);
//   TW_TRY(gazette::ArticlePage page, service.ListArticles({.limit = 20}));
#ifndef TIDEWELL_GAZETTE_SERVICE_H_
#define TIDEWELL_GAZETTE_SERVICE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "base/error.h"
#include "config/views.h"
#include "extract/extract.h"
#include "feedsync/engine.h"
#include "fsstore/store.h"
#include "html/html.h"
#include "reading/catalog.h"
#include "reading/search.h"

namespace gazette {

// How an argument names an article: its global number (or, with a
// category, its number among that category's unread articles), or its id.
struct ArticleRef {
  enum class Kind { kNumber, kID, kInvalid };
  Kind kind = Kind::kInvalid;
  int64_t number = 0;  // kNumber: 1 or more
  std::string id;      // kID: canonical (lower case)
  std::string text;    // as given
};

// Reads an argument as `read` and `archive` take it: a number (leading
// blanks, a sign and digits, anything after them ignored: "2x" is 2), else
// an id; a number below 1 that is no id is kInvalid.
ArticleRef ParseRef(std::string_view text);

// --- Subscriptions ---

// What Import did: the lines to print, and the counts.
struct ImportReport {
  std::vector<std::string> lines;  // "Added feed: x", "Skipped "x": why"
  std::size_t added = 0;
  std::size_t skipped = 0;
};

// What Init did with feeds.yaml.
struct InitOutcome {
  enum class Kind {
    kCreated,          // a new list with the settings and no feeds
    kExists,           // an existing list, left as it is
    kSettingsWritten,  // the settings written into an existing list
  };
  Kind kind = Kind::kCreated;
  std::string path;            // of feeds.yaml
  std::size_t feeds_kept = 0;  // kSettingsWritten: its subscriptions, all kept
};

// Whether a list's sync settings were never written: all empty, as `add`,
// `import` and every command that finds no feeds.yaml leave them.
bool SettingsNeverWritten(const fsstore::SyncConfig& settings);

// The command that turns timed syncs on and keeps the other settings (the
// defaults of the advice, 30m and 5 workers, for those init would refuse):
// "gazette init --interval 30m --concurrency 5" for settings never written,
// else with --force and, where they differ from init's defaults, --jitter
// and --on-startup=false.
std::string EnableTimedSyncsCommand(const fsstore::SyncConfig& settings);

// --- Sync ---

struct SyncRequest {
  std::string name = {};  // only the subscription of this name; empty: all
  // Subscriptions fetched at once. kListConcurrency: feeds.yaml's
  // concurrency, taken as the daemon takes it (feedsync::WorkerCount).
  static constexpr int kListConcurrency = 0;
  int jobs = 1;
  // Results in subscription order (Begin before each), or as they arrive.
  enum class Reports { kInOrder, kAsDone } reports = Reports::kInOrder;
  // Empty: the run's feed client (config.yaml's proxy). The MCP server
  // passes one that keeps to its time budget.
  feedsync::Transport transport = {};
};

// The outcome of a sync run: per subscription, the engine's results (each
// went to the reporter as it came), and the sums.
struct SyncSummary {
  int feeds = 0;      // subscriptions synced
  int succeeded = 0;  // fetched (or unchanged) and stored
  int failed = 0;     // not fetched, or not all entries stored
  int entries = 0;    // entries mapped, the articles already stored too
  int written = 0;    // the new articles: those this run wrote
  int unstored = 0;   // subscriptions whose entries could not all be stored
  // With a name: the failure of that subscription ("parse feed: ..." for
  // one that could not be fetched), which the command returns.
  std::optional<base::Error> error;
};

// --- Articles ---

enum class Shelf { kUnread, kArchived, kAll };
enum class Order {
  kListing,      // feeds.yaml order, each feed oldest first (the numbers)
  kNewestFirst,  // by publication time, newest first
  kOldestFirst,
};

struct ArticleQuery {
  std::string category = {};  // exact; empty: all
  std::string feed = {};      // exact name; empty: all
  Shelf shelf = Shelf::kUnread;
  int64_t since_days = 0;  // published in the last N local days; 0: any
  // Published at or after this time (ParseSince); none: any.
  std::optional<base::Time> since = std::nullopt;
  Order order = Order::kListing;
  int64_t offset = 0;
  int64_t limit = 0;  // 0: all
};

// One page of a listing.
struct ArticlePage {
  int64_t total = 0;   // articles the query selects
  int64_t offset = 0;  // of items[0] among them
  std::vector<reading::Item> items;
  // Filled by ListArticles, one per item: its 1-based position in the unread
  // listing of the query's category (the relative number that read
  // --category takes); 0 for an archived one.
  std::vector<int64_t> positions;
};

// The start of an `articles --since` window, `now` being the current local
// time: a duration back from now ("36h", "90m", "1h30m"), whole days or
// weeks back on the local calendar ("7d", "2w"), a local date from its
// midnight ("2026-12-01") or an RFC 3339 time. Error (kInvalid):
// "invalid --since "<text>": use a duration (36h, 7d, 2w) or a date
// (2026-12-01)" for anything else, a zero or negative span included.
base::Result<base::Time> ParseSince(std::string_view text,
                                    const base::Time& now);

// "newest", "oldest" (also "listing", the numbers' order) as an Order.
// Error (kInvalid): "invalid --sort "<text>": use newest or oldest".
base::Result<Order> ParseOrder(std::string_view text);

// A subscription with the number of its unread and archived articles, as
// the listings count them.
struct FeedCount {
  fsstore::Feed feed;
  int64_t unread = 0;
  int64_t archived = 0;
};

// The page [offset, offset + limit) of `items` (limit 0: to the end), with
// their total.
ArticlePage PageOf(std::vector<reading::Item> items, int64_t offset,
                   int64_t limit);

// A subscription's folders by file name, as `articles --all` shows them
// without opening the files.
struct FolderListing {
  std::string category;
  std::string name;
  reading::State shelf = reading::State::kUnread;
  bool has_entries = false;  // any entry at all, .md or not
  struct File {
    std::string name;  // without ".md"
    std::string id;
  };
  std::vector<File> files;
};

struct ReadRequest {
  std::string ref = {};       // a number or an id
  std::string category = {};  // numbers count within this category
  html::Format format = html::Format::kHtml;
  std::size_t max_chars = 0;  // 0: the whole body
  bool archive = false;       // archive an unread article once read
  // Whether the item needs its global number (a record shows it); finding a
  // number's article alone looks at fewer folders.
  bool numbered = true;
  // The body is the article of the entry's link, fetched and extracted now
  // (the file is left as it is).
  bool full = false;
  // For `full`. Empty: the run's feed client.
  feedsync::Transport transport = {};
};

struct ReadResult {
  reading::Item item;  // as it is after the call (archived: its new path)
  html::Body body;
  bool archived = false;  // archived by this call
  // Archiving was asked for and failed: "archive failed: <cause>". The
  // article was found and rendered.
  std::optional<base::Error> archive_error;
};

// What archiving one argument did.
struct ArchiveOutcome {
  enum class Kind {
    kArchived,
    kAlreadyArchived,
    kInvalid,     // neither a number of 1 or more nor an id
    kOutOfRange,  // a number beyond the unread listing
    kFailed,      // no such id, or the move failed: `error`
  };
  Kind kind = Kind::kInvalid;
  ArticleRef ref;
  reading::Item item;  // kArchived, kAlreadyArchived, and a failed move
  base::Error error;
  bool store_failed = false;  // kFailed: the article was found, not moved
};

// What un-archiving one id did.
struct RestoreOutcome {
  enum class Kind { kRestored, kAlreadyUnread, kFailed };
  Kind kind = Kind::kFailed;
  std::string id;      // as given
  reading::Item item;  // kRestored (with its number), kAlreadyUnread
  base::Error error;   // kFailed: not an id, no such article, or the move
};

// A web page's article, fetched now.
struct PageRequest {
  std::string url = {};
  html::Format format = html::Format::kHtml;
  std::size_t max_chars = 0;  // 0: the whole body
  // Empty: the run's feed client (config.yaml's proxy). The MCP server
  // passes its own, as for sync.
  feedsync::Transport transport = {};
};

struct PageResult {
  extract::Article article;  // its html as extracted
  html::Body body;           // in the requested format
};

// A view's selection: each article with its id and global number.
struct ViewResult {
  std::string key;
  config::ViewDefinition view;
  std::vector<reading::Item> items;
};

// What `status` shows: the daemon, the files and the counts.
struct StatusReport {
  struct Daemon {
    bool running = false;
    int pid = 0;                 // when running
    bool stale_removed = false;  // a PID file that named no daemon was removed
    std::string pid_file;
    std::string log_file;
  } daemon;
  std::string feeds_path;
  bool feeds_exist = false;
  std::string content_dir;
  // feeds.yaml as loaded; empty when it is missing or cannot be loaded.
  std::optional<fsstore::FeedsConfig> feeds;
  std::size_t unread = 0;  // when `feeds` is set
};

class Service {
 public:
  // `app` must outlive the service.
  explicit Service(const app::Context& app) : app_(app) {}

  // The subscriptions in file order. Errors: those of OpenStore and
  // LoadFeeds.
  base::Result<std::vector<fsstore::Feed>> ListFeeds() const;
  // Appends the feed, whose URL must be an absolute http or https address
  // (a file:, javascript: or relative one would be fetched or stored to no
  // use). Errors: "url must be an absolute http or https URL, not "<url>""
  // (kInvalid, the URL redacted); those of Store::AddFeed ("feed already
  // exists: <name>", "feed "<name>" would share the folder of ...").
  base::Result<fsstore::Feed> Subscribe(fsstore::Feed feed) const;
  // Drops every subscription named `name` and the sync state of those that
  // are gone. Error: "feed not found: <name>" (kNotFound) when none has that
  // name; then feeds.yaml is not rewritten.
  base::Status Unsubscribe(const std::string& name) const;
  // The subscriptions in file order with their article counts. Errors:
  // those of OpenStore and LoadFeeds.
  base::Result<std::vector<FeedCount>> CountArticles() const;
  // Subscribes to the feeds of the OPML file at `path`, writing feeds.yaml
  // once. Errors: "read opml: ...", "parse <path>: ..." (nothing changed).
  base::Result<ImportReport> Import(const std::string& path) const;
  // The subscriptions as an OPML 2.0 document.
  base::Result<std::string> Export() const;

  // Writes the sync settings (with `enabled` true): a new feeds.yaml when
  // there is none; into an existing one, keeping every subscription, with
  // `force` or when its settings were never written; else the list is left
  // alone (kExists) and the settings are not checked. Errors, with nothing
  // written: "--interval is required (e.g., '30m', '1h')", "invalid interval
  // format: ...", "--concurrency is required (1-20)", "--concurrency must be
  // between 1 and 20" (kInvalid); with `force`, those of LoadFeeds (a list
  // that cannot be read or parsed is never replaced); those of SaveFeeds.
  base::Result<InitOutcome> Init(fsstore::SyncConfig settings,
                                 bool force) const;

  // Fetches the subscriptions (or the one named) and stores their new
  // entries, reporting each subscription's result to `reporter` (see
  // SyncRequest::reports). Without subscriptions the summary counts zero feeds
  // (also with a name). Error: "feed not found: <name>" (kNotFound) before
  // anything is fetched or config.yaml is read. A subscription that fails
  // does not fail the call: see SyncSummary.
  base::Result<SyncSummary> Sync(const SyncRequest& request,
                                 feedsync::Reporter& reporter) const;

  // The articles the query selects, with ids and global numbers, without
  // bodies. Errors: those of LoadFeeds.
  base::Result<ArticlePage> ListArticles(const ArticleQuery& query) const;
  // The folders of the subscriptions of `category` (all when empty) by
  // file name; folders that are missing or empty are left out.
  base::Result<std::vector<FolderListing>> ListFiles(
      std::string_view category) const;
  // The article `ref` names, with its body. Errors: "invalid index: <ref>"
  // (kInvalid); "index out of range: <n> (max: <count>)" (kNotFound); "no
  // article with id <id>" (kNotFound); "ambiguous id ..."; those of
  // LoadFeeds and ReadArticle.
  base::Result<reading::Item> Find(std::string_view ref,
                                   std::string_view category = {},
                                   bool numbered = true) const;
  // Find, the body rendered, and with `archive` the article archived.
  // With `full`, the body is ExtractPage of the article's link; when that
  // fails nothing is archived. Errors: those of Find, html::RenderBody and
  // ExtractPage; "article has no link" (kNotFound).
  base::Result<ReadResult> Read(const ReadRequest& request) const;
  // The articles several arguments of read name, every number counted in
  // one unread listing (of `category`, all when empty) taken before anything
  // is archived; an article named twice is given once. When any argument
  // names no article nothing is returned: the error is the message of each
  // bad argument in turn, joined by "; " ("invalid index: x; index out of
  // range: 9 (max: 4)"), and with a good one among them ends in "; nothing
  // was read".
  base::Result<std::vector<reading::Item>> Resolve(
      const std::vector<std::string>& refs,
      std::string_view category = {}) const;
  // The body format read uses when none is asked for: config.yaml's
  // read.format when set, else text for a terminal and html otherwise.
  // config.yaml is not created. Errors: those of config::Load; "config.yaml:
  // read.format: unknown format "<x>" (use html, text or markdown)"
  // (kInvalid).
  base::Result<html::Format> DefaultReadFormat(bool terminal) const;
  // Fetches the page and renders its article. Errors: "fetch page: ..."
  // (an address that is not http or https, a failed request, a status
  // other than 200); "extract <url>: ..." (not HTML, no article found).
  base::Result<PageResult> ExtractPage(const PageRequest& request) const;
  // Archives each argument in turn, a number counted among the articles
  // still unread after the earlier arguments.
  base::Result<std::vector<ArchiveOutcome>> Archive(
      const std::vector<std::string>& refs) const;
  // Archives every unread article of `category` (all when empty). Errors:
  // those of Store::ArchiveAll.
  base::Status ArchiveAll(std::string_view category) const;
  // Moves archived articles, by id, back to their feed folders as unread,
  // each with its outcome.
  base::Result<std::vector<RestoreOutcome>> Unarchive(
      const std::vector<std::string>& ids) const;

  // views.yaml. Error: "failed to load views: ...".
  base::Result<config::ViewsConfig> ListViews() const;
  // The unread articles the view `key` selects. Errors: "failed to load
  // views: ...", "view '<key>' not found" (kNotFound), "failed to
  // initialize store: ...", "failed to load articles: ...".
  base::Result<ViewResult> RunView(const std::string& key) const;

  // The dashboard's facts. Creates neither feeds.yaml nor config.yaml; a
  // PID file that names no daemon of ours is removed (and said so). Error:
  // "initialize store: ...".
  base::Result<StatusReport> Status() const;

  // reading::Search over the store.
  base::Result<std::vector<reading::Item>> Search(
      const reading::Query& query) const;

 private:
  const app::Context& app_;
};

}  // namespace gazette

#endif  // TIDEWELL_GAZETTE_SERVICE_H_
