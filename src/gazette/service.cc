#include "gazette/service.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <utility>

#include "base/duration.h"
#include "base/file.h"
#include "feedsync/feedsync.h"
#include "feedsync/state.h"
#include "gazette/daemon.h"
#include "http/client.h"
#include "opml/opml.h"
#include "output/terminal.h"
#include "reading/id.h"
#include "rss/feed.h"
#include "views/reading_list.h"

namespace gazette {
namespace {

// The number at the start of `text`: blanks, an optional sign and digits,
// anything after the digits ignored. No number, or one beyond 64 bits,
// reads as 0.
int64_t parseIndex(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() &&
         std::isspace(static_cast<unsigned char>(text[i])) != 0) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digits = i;
  // Accumulated as a negative value so that INT64_MIN fits too.
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value < (INT64_MIN + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (i == digits) return 0;
  if (negative) return value;
  if (value == INT64_MIN) return 0;
  return -value;
}

std::unexpected<base::Error> feedNotFound(std::string_view name) {
  return base::Fail(fmt::format("feed not found: {}", name),
                    base::ErrorKind::kNotFound);
}

base::Result<fsstore::Store> openStore(const app::Context& app) {
  return app.OpenStore();
}

// Moves an unread item into the archive and points its handles there. An
// archive of the same article by another process that got there first is
// kAlreadyArchived.
base::Result<fsstore::ArchiveOutcome> archiveItem(const fsstore::Store& store,
                                                  reading::Item& item) {
  const std::string dir =
      store.GetArchiveDir(item.article.category, item.article.feed);
  TW_TRY(fsstore::ArchiveOutcome outcome, store.ArchiveArticle(item.article));
  item.state = reading::State::kArchived;
  item.number = 0;
  item.path = base::JoinPath({dir, item.article.file_name});
  return outcome;
}

// The n-th (1-based) article of the unread listing of `category` (all when
// empty) with its global number and body.
base::Result<reading::Item> nthListed(const fsstore::Store& store,
                                      std::string_view category, int64_t n) {
  TW_TRY(std::vector<reading::Item> listing,
         reading::ListUnread(store, {category, ""}));
  if (static_cast<uint64_t>(n) > listing.size()) {
    return base::Fail(
        fmt::format("index out of range: {} (max: {})", n, listing.size()),
        base::ErrorKind::kNotFound);
  }
  reading::Item item = std::move(listing[static_cast<std::size_t>(n - 1)]);
  TW_TRY_STATUS(reading::ReadBody(store, item));
  return item;
}

// Checks init's settings in the order a user fixes them: interval first.
base::Status validateSettings(const fsstore::SyncConfig& settings) {
  if (settings.interval.empty()) {
    return base::Fail("--interval is required (e.g., '30m', '1h')",
                      base::ErrorKind::kInvalid);
  }
  // Zero and negative durations are valid texts and pass.
  if (!base::ParseDuration(settings.interval)) {
    return base::Fail(
        fmt::format("invalid interval format: {} (use format like '30m', '1h', "
                    "'2h30m')",
                    settings.interval),
        base::ErrorKind::kInvalid);
  }
  if (settings.concurrency == 0) {
    return base::Fail("--concurrency is required (1-20)",
                      base::ErrorKind::kInvalid);
  }
  if (settings.concurrency < 1 || settings.concurrency > 20) {
    return base::Fail("--concurrency must be between 1 and 20",
                      base::ErrorKind::kInvalid);
  }
  return {};
}

// A listing and the run's reporter, with the sums of the summary.
class summingReporter final : public feedsync::Reporter {
 public:
  summingReporter(feedsync::Reporter& inner, SyncSummary& summary,
                  bool keep_error)
      : inner_(inner), summary_(summary), keep_error_(keep_error) {}

  void Begin(const fsstore::Feed& feed) override { inner_.Begin(feed); }
  void Planned(const std::vector<fsstore::Feed>& feeds) override {
    inner_.Planned(feeds);
  }
  void Fetching(size_t index) override { inner_.Fetching(index); }
  void Fetched(size_t index) override { inner_.Fetched(index); }
  void Report(const feedsync::FeedResult& result) override {
    ++summary_.feeds;
    if (result.success) {
      ++summary_.succeeded;
      summary_.entries += result.articles;
      summary_.written += result.written;
    } else {
      ++summary_.failed;
      if (result.store_failed) ++summary_.unstored;
      if (keep_error_ && !summary_.error) {
        // A feed that could not be fetched is a parse failure; entries that
        // could not be stored speak for themselves.
        summary_.error = result.store_failed
                             ? *result.error
                             : base::Wrap("parse feed", *result.error);
      }
    }
    inner_.Report(result);
  }

 private:
  feedsync::Reporter& inner_;
  SyncSummary& summary_;
  const bool keep_error_;
};

}  // namespace

bool SettingsNeverWritten(const fsstore::SyncConfig& settings) {
  return !settings.enabled && settings.interval.empty() &&
         settings.jitter == 0 && !settings.on_startup &&
         settings.concurrency == 0;
}

std::string EnableTimedSyncsCommand(const fsstore::SyncConfig& settings) {
  if (SettingsNeverWritten(settings)) {
    return "gazette init --interval 30m --concurrency 5";
  }
  fsstore::SyncConfig kept = settings;
  if (!validateSettings({.interval = kept.interval, .concurrency = 1})) {
    kept.interval = "30m";
  }
  if (kept.concurrency < 1 || kept.concurrency > 20) kept.concurrency = 5;
  std::string command =
      fmt::format("gazette init --force --interval {} --concurrency {}",
                  kept.interval, kept.concurrency);
  if (kept.jitter > 0) command += fmt::format(" --jitter {}", kept.jitter);
  if (!kept.on_startup) command += " --on-startup=false";
  return command;
}

ArticleRef ParseRef(std::string_view text) {
  ArticleRef ref;
  ref.text = std::string(text);
  if (const int64_t n = parseIndex(text); n >= 1) {
    ref.kind = ArticleRef::Kind::kNumber;
    ref.number = n;
  } else if (reading::IsArticleID(text)) {
    ref.kind = ArticleRef::Kind::kID;
    ref.id = reading::NormalizeID(text);
  }
  return ref;
}

ArticlePage PageOf(std::vector<reading::Item> items, int64_t offset,
                   int64_t limit) {
  ArticlePage page;
  page.total = static_cast<int64_t>(items.size());
  page.offset = std::clamp<int64_t>(offset, 0, page.total);
  const int64_t end =
      limit > 0 ? std::min(page.total, page.offset + limit) : page.total;
  page.items.assign(std::make_move_iterator(items.begin() + page.offset),
                    std::make_move_iterator(items.begin() + end));
  return page;
}

// --- Subscriptions ---

base::Result<std::vector<fsstore::Feed>> Service::ListFeeds() const {
  TW_TRY(fsstore::Store store, openStore(app_));
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  return std::move(list.feeds);
}

base::Result<fsstore::Feed> Service::Subscribe(fsstore::Feed feed) const {
  TW_TRY_STATUS(http::CheckFeedUrl(feed.url));
  TW_TRY(fsstore::Store store, openStore(app_));
  TW_TRY_STATUS(store.AddFeed(feed));
  return feed;
}

base::Status Service::Unsubscribe(const std::string& name) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  TW_TRY_STATUS(store.UpdateFeeds(
      [&name](fsstore::FeedsConfig& list) -> base::Result<bool> {
        const auto removed = std::erase_if(
            list.feeds, [&](const fsstore::Feed& f) { return f.name == name; });
        if (removed == 0) return feedNotFound(name);
        return true;
      }));
  // A state that cannot be pruned now is pruned by the next sync's save; it
  // names no subscription any more and is never read.
  (void)feedsync::PruneState(store, feedsync::StatePath(app_.folders().data));
  return {};
}

base::Result<ImportReport> Service::Import(const std::string& path) const {
  // A device, a FIFO or a huge file is refused before anything is read.
  base::Result<std::string> text = base::ReadRegularFile(path, opml::kMaxBytes);
  if (!text) return base::WrapFail("read opml", text.error());
  base::Result<opml::Document> document = opml::Parse(*text);
  if (!document) return base::WrapFail("parse " + path, document.error());
  TW_TRY(fsstore::Store store, openStore(app_));
  // Only http and https addresses are subscribed; the rest are skipped
  // with the reason.
  std::vector<fsstore::Feed> feeds;
  std::vector<std::string> refused;
  for (const opml::Subscription& s : document->subscriptions) {
    if (base::Status ok = http::CheckFeedUrl(s.url); !ok) {
      refused.push_back(fmt::format("Skipped {}: {}",
                                    cli::Quote(s.name.empty() ? s.url : s.name),
                                    ok.error().message()));
      continue;
    }
    feeds.push_back(fsstore::Feed{s.name, s.url, s.category, {}});
  }
  ImportReport report;
  TW_TRY_STATUS(
      store.UpdateFeeds([&](fsstore::FeedsConfig& list) -> base::Result<bool> {
        // Run again from the start if the list is read again.
        report = ImportReport{};
        report.skipped = document->skipped.size() + refused.size();
        const std::vector<fsstore::Addition> added =
            fsstore::AddFeeds(list, feeds);
        for (std::size_t i = 0; i < added.size(); ++i) {
          const std::string& name = feeds[i].name;
          switch (added[i].outcome) {
            case fsstore::AddOutcome::kAlreadySubscribed:
              report.lines.push_back(fmt::format(
                  "Skipped {}: already subscribed", cli::Quote(name)));
              ++report.skipped;
              break;
            case fsstore::AddOutcome::kRenamed:
              report.lines.push_back(fmt::format(
                  "Added feed: {} (as {}: the folder of {} is taken)",
                  output::Sanitize(name), cli::Quote(added[i].name),
                  cli::Quote(name)));
              ++report.added;
              break;
            case fsstore::AddOutcome::kAdded:
              report.lines.push_back("Added feed: " + output::Sanitize(name));
              ++report.added;
              break;
          }
        }
        return report.added > 0;
      }));
  report.lines.insert(report.lines.end(), refused.begin(), refused.end());
  for (const opml::Skipped& s : document->skipped) {
    report.lines.push_back(
        fmt::format("Skipped {}: {}",
                    cli::Quote(s.name.empty() ? s.url : s.name), s.reason));
  }
  return report;
}

base::Result<std::string> Service::Export() const {
  TW_TRY(std::vector<fsstore::Feed> feeds, ListFeeds());
  std::vector<opml::Subscription> subscriptions;
  subscriptions.reserve(feeds.size());
  for (const fsstore::Feed& feed : feeds) {
    subscriptions.push_back({feed.name, feed.url, feed.category});
  }
  return opml::Write(subscriptions, "gazette subscriptions");
}

base::Result<InitOutcome> Service::Init(fsstore::SyncConfig settings,
                                        bool force) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  InitOutcome outcome;
  outcome.path = store.FeedsPath();
  settings.enabled = true;
  if (!base::Stat(outcome.path)) {
    TW_TRY_STATUS(validateSettings(settings));
    fsstore::FeedsConfig list;
    list.sync = std::move(settings);
    TW_TRY_STATUS(store.SaveFeeds(list));
    return outcome;
  }
  outcome.kind = InitOutcome::Kind::kExists;
  if (!force) {
    // A list that cannot be loaded is only reported as there, as before.
    base::Result<fsstore::FeedsConfig> list = store.LoadFeeds();
    if (!list || !SettingsNeverWritten(list->sync)) return outcome;
  }
  TW_TRY_STATUS(validateSettings(settings));
  TW_TRY_STATUS(
      store.UpdateFeeds([&](fsstore::FeedsConfig& list) -> base::Result<bool> {
        // Settings another program wrote meanwhile are kept without force.
        if (!force && !SettingsNeverWritten(list.sync)) {
          outcome.kind = InitOutcome::Kind::kExists;
          return false;
        }
        list.sync = settings;
        outcome.kind = InitOutcome::Kind::kSettingsWritten;
        outcome.feeds_kept = list.feeds.size();
        return true;
      }));
  return outcome;
}

// --- Sync ---

base::Result<SyncSummary> Service::Sync(const SyncRequest& request,
                                        feedsync::Reporter& reporter) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  SyncSummary summary;
  // No subscriptions: nothing to sync, with or without a name.
  if (list.feeds.empty()) return summary;
  const int64_t jobs =
      request.jobs > 0
          ? request.jobs
          : feedsync::WorkerCount(list.sync.concurrency, list.feeds.size());
  std::vector<fsstore::Feed> feeds;
  if (request.name.empty()) {
    feeds = std::move(list.feeds);
  } else {
    for (fsstore::Feed& feed : list.feeds) {
      if (feed.name == request.name) {
        feeds.push_back(std::move(feed));
        break;
      }
    }
    // Before any client is made: config.yaml is neither read nor written.
    if (feeds.empty()) return feedNotFound(request.name);
  }
  const feedsync::Engine engine(
      store,
      request.transport ? request.transport
                        : feedsync::ClientTransport(app_.FeedClient()),
      app_.clock(), feedsync::StatePath(app_.folders().data));
  summingReporter summing(reporter, summary, !request.name.empty());
  const int workers = static_cast<int>(
      std::clamp<int64_t>(jobs, 1, static_cast<int64_t>(feeds.size())));
  // The state only saves requests; the feeds themselves were synced.
  (void)engine.Run(
      feeds,
      {.workers = workers,
       .in_order = request.reports == SyncRequest::Reports::kInOrder},
      summing);
  return summary;
}

// --- Articles ---

base::Result<ArticlePage> Service::ListArticles(
    const ArticleQuery& query) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  const reading::Filter filter{query.category, query.feed};
  TW_TRY(std::vector<reading::Item> listed,
         query.shelf == Shelf::kUnread ? reading::ListUnread(store, filter)
                                       : reading::ListAll(store, filter));
  const base::Time cutoff = base::AddLocalDays(
      app_.clock().Now(),
      -static_cast<int>(std::clamp<int64_t>(query.since_days, 0, 1'000'000)));
  std::erase_if(listed, [&](const reading::Item& item) {
    if (query.shelf == Shelf::kArchived &&
        item.state != reading::State::kArchived) {
      return true;
    }
    return query.since_days > 0 && item.article.published_at.Before(cutoff);
  });
  if (query.order != Order::kListing) {
    const bool newest = query.order == Order::kNewestFirst;
    // By time, ties in listing order (positions sorted, then the items
    // moved once).
    std::vector<std::size_t> order(listed.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
      const base::Time& x = listed[i].article.published_at;
      const base::Time& y = listed[j].article.published_at;
      if (newest ? y.Before(x) : x.Before(y)) return true;
      if (newest ? x.Before(y) : y.Before(x)) return false;
      return i < j;
    });
    std::vector<reading::Item> sorted;
    sorted.reserve(listed.size());
    for (const std::size_t i : order) sorted.push_back(std::move(listed[i]));
    listed = std::move(sorted);
  }
  return PageOf(std::move(listed), query.offset, query.limit);
}

base::Result<std::vector<FolderListing>> Service::ListFiles(
    std::string_view category) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  std::vector<FolderListing> out;
  for (const fsstore::Feed& feed : list.feeds) {
    if (!category.empty() && feed.category != category) continue;
    const std::string folder = fsstore::FeedFolder(feed.category, feed.name);
    for (const reading::State shelf :
         {reading::State::kUnread, reading::State::kArchived}) {
      const std::string dir =
          shelf == reading::State::kUnread
              ? store.GetFeedDir(feed.category, feed.name)
              : store.GetArchiveDir(feed.category, feed.name);
      auto entries = base::ListDir(dir);
      // A folder that is missing or cannot be read counts as empty.
      if (!entries || entries->empty()) continue;
      FolderListing listing{feed.category, feed.name, shelf, true, {}};
      for (const base::DirEntry& entry : *entries) {
        std::string_view name = entry.name;
        if (!name.ends_with(".md")) continue;
        name.remove_suffix(3);
        listing.files.push_back(
            {std::string(name), reading::ArticleID(folder, entry.name)});
      }
      out.push_back(std::move(listing));
    }
  }
  return out;
}

base::Result<reading::Item> Service::Find(std::string_view text,
                                          std::string_view category,
                                          bool numbered) const {
  const ArticleRef ref = ParseRef(text);
  if (ref.kind == ArticleRef::Kind::kInvalid) {
    return base::Fail(fmt::format("invalid index: {}", text),
                      base::ErrorKind::kInvalid);
  }
  TW_TRY(fsstore::Store store, openStore(app_));
  if (ref.kind == ArticleRef::Kind::kID) return reading::Find(store, ref.id);
  if (numbered) return nthListed(store, category, ref.number);
  auto found = reading::NthUnread(store, {category, ""}, ref.number);
  if (!found) return std::unexpected(found.error());
  return found;
}

base::Result<ReadResult> Service::Read(const ReadRequest& request) const {
  ReadResult result;
  TW_TRY(result.item, Find(request.ref, request.category, request.numbered));
  if (request.full) {
    if (result.item.article.url.empty()) {
      return base::Fail("article has no link", base::ErrorKind::kNotFound);
    }
    TW_TRY(PageResult page, ExtractPage({.url = result.item.article.url,
                                         .format = request.format,
                                         .max_chars = request.max_chars,
                                         .transport = request.transport}));
    result.body = std::move(page.body);
  } else {
    TW_TRY(result.body,
           html::RenderBody(result.item.article.content, request.format,
                            result.item.article.url, request.max_chars));
  }
  // An archived article is only shown: nothing moves.
  if (!request.archive || result.item.state != reading::State::kUnread) {
    return result;
  }
  TW_TRY(fsstore::Store store, openStore(app_));
  if (base::Result<fsstore::ArchiveOutcome> archived =
          archiveItem(store, result.item);
      !archived) {
    result.archive_error = base::Wrap("archive failed", archived.error());
  } else {
    result.archived = true;
  }
  return result;
}

base::Result<PageResult> Service::ExtractPage(
    const PageRequest& request) const {
  const feedsync::Transport get =
      request.transport ? request.transport
                        : feedsync::ClientTransport(app_.FeedClient());
  base::Result<extract::Page> page =
      extract::FetchPage(get, request.url, rss::kUserAgent);
  if (!page) return base::WrapFail("fetch page", page.error());
  base::Result<extract::Article> article =
      extract::Extract(page->body, page->url, page->content_type);
  if (!article) {
    return base::WrapFail("extract " + http::RedactUrl(request.url),
                          article.error());
  }
  PageResult result;
  TW_TRY(result.body, html::RenderBody(article->html, request.format,
                                       article->url, request.max_chars));
  result.article = std::move(*article);
  return result;
}

base::Result<std::vector<ArchiveOutcome>> Service::Archive(
    const std::vector<std::string>& refs) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  std::vector<ArchiveOutcome> outcomes;
  outcomes.reserve(refs.size());
  for (const std::string& text : refs) {
    ArchiveOutcome& outcome = outcomes.emplace_back();
    outcome.ref = ParseRef(text);
    using Kind = ArchiveOutcome::Kind;
    switch (outcome.ref.kind) {
      case ArticleRef::Kind::kInvalid:
        outcome.kind = Kind::kInvalid;
        continue;
      case ArticleRef::Kind::kID: {
        auto found = reading::Find(store, outcome.ref.id);
        if (!found) {
          outcome.kind = Kind::kFailed;
          outcome.error = found.error();
          continue;
        }
        outcome.item = std::move(*found);
        break;
      }
      case ArticleRef::Kind::kNumber: {
        // Afresh for every number: each counts among the articles still
        // unread after the earlier ones were archived. A listing that
        // cannot be taken counts as empty.
        auto listing = reading::ListUnread(store, {});
        const std::size_t count = listing ? listing->size() : 0;
        if (static_cast<uint64_t>(outcome.ref.number) > count) {
          outcome.kind = Kind::kOutOfRange;
          continue;
        }
        outcome.item = std::move(
            (*listing)[static_cast<std::size_t>(outcome.ref.number) - 1]);
        break;
      }
    }
    if (outcome.item.state == reading::State::kArchived) {
      outcome.kind = Kind::kAlreadyArchived;
      continue;
    }
    base::Result<fsstore::ArchiveOutcome> archived =
        archiveItem(store, outcome.item);
    if (!archived) {
      outcome.kind = Kind::kFailed;
      outcome.error = archived.error();
      outcome.store_failed = true;
      continue;
    }
    outcome.kind = *archived == fsstore::ArchiveOutcome::kAlreadyArchived
                       ? Kind::kAlreadyArchived
                       : Kind::kArchived;
  }
  return outcomes;
}

base::Status Service::ArchiveAll(std::string_view category) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  return store.ArchiveAll(category);
}

base::Result<std::vector<RestoreOutcome>> Service::Unarchive(
    const std::vector<std::string>& ids) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  std::vector<RestoreOutcome> outcomes;
  outcomes.reserve(ids.size());
  for (const std::string& text : ids) {
    RestoreOutcome& outcome = outcomes.emplace_back();
    outcome.id = text;
    if (!reading::IsArticleID(text)) {
      outcome.error = base::Error(fmt::format("not an article id: {}", text),
                                  base::ErrorKind::kInvalid);
      continue;
    }
    auto found = reading::Find(store, reading::NormalizeID(text));
    if (!found) {
      outcome.error = found.error();
      continue;
    }
    outcome.item = std::move(*found);
    if (outcome.item.state == reading::State::kUnread) {
      outcome.kind = RestoreOutcome::Kind::kAlreadyUnread;
      continue;
    }
    if (base::Status restored = store.RestoreArticle(outcome.item.article);
        !restored) {
      outcome.error = restored.error();
      continue;
    }
    outcome.kind = RestoreOutcome::Kind::kRestored;
  }
  // The numbers of the restored articles, from one listing.
  if (std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) {
        return o.kind == RestoreOutcome::Kind::kRestored;
      })) {
    auto listing = reading::ListUnread(store, {});
    for (RestoreOutcome& outcome : outcomes) {
      if (outcome.kind != RestoreOutcome::Kind::kRestored) continue;
      outcome.item.state = reading::State::kUnread;
      outcome.item.path =
          base::JoinPath({store.GetFeedDir(outcome.item.article.category,
                                           outcome.item.article.feed),
                          outcome.item.article.file_name});
      if (!listing) continue;
      for (const reading::Item& item : *listing) {
        if (item.id == outcome.item.id) outcome.item.number = item.number;
      }
    }
  }
  return outcomes;
}

// --- Views and search ---

base::Result<config::ViewsConfig> Service::ListViews() const {
  auto views = config::LoadViews(app_.folders().ViewsPath());
  if (!views) return base::WrapFail("failed to load views", views.error());
  return views;
}

base::Result<ViewResult> Service::RunView(const std::string& key) const {
  TW_TRY(config::ViewsConfig views, ListViews());
  const config::ViewDefinition* view = views.GetView(key);
  if (view == nullptr) {
    return base::Fail(fmt::format("view '{}' not found", key),
                      base::ErrorKind::kNotFound);
  }
  auto store = openStore(app_);
  if (!store) {
    return base::WrapFail("failed to initialize store", store.error());
  }
  auto listing = reading::ListUnread(*store, {});
  if (!listing) {
    return base::WrapFail("failed to load articles", listing.error());
  }
  std::vector<const fsstore::Article*> articles;
  articles.reserve(listing->size());
  for (const reading::Item& item : *listing) articles.push_back(&item.article);
  const std::vector<std::size_t> selected =
      views::SelectByView(articles, *view, app_.clock().Now());
  ViewResult result{key, *view, {}};
  result.items.reserve(selected.size());
  for (const std::size_t position : selected) {
    result.items.push_back(std::move((*listing)[position]));
  }
  return result;
}

base::Result<StatusReport> Service::Status() const {
  auto store = openStore(app_);
  if (!store) return base::WrapFail("initialize store", store.error());
  StatusReport report;
  StatusReport::Daemon& daemon = report.daemon;
  daemon.pid_file = PidFilePath(app_.folders());
  daemon.log_file = LogFilePath(app_.folders());
  if (auto pid = ReadPID(daemon.pid_file)) {
    if (IsDaemonRunning(*pid)) {
      daemon.running = true;
      daemon.pid = *pid;
    } else {
      // Gone, or the id now belongs to another program.
      [[maybe_unused]] auto removed = base::RemoveFile(daemon.pid_file);
      daemon.stale_removed = true;
    }
  }
  report.feeds_path = store->FeedsPath();
  report.content_dir = store->BaseDir();
  // Only a file that is there is loaded: loading a missing one would create
  // it, and status must not.
  report.feeds_exist = base::Stat(report.feeds_path).has_value();
  if (report.feeds_exist) {
    if (auto loaded = store->LoadFeeds()) report.feeds = std::move(*loaded);
  }
  if (report.feeds) {
    if (auto articles =
            store->ListArticles("", fsstore::Detail::kFrontMatter)) {
      report.unread = articles->size();
    }
  }
  return report;
}

base::Result<std::vector<reading::Item>> Service::Search(
    const reading::Query& query) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  return reading::Search(store, query);
}

}  // namespace gazette
