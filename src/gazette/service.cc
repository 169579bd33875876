/*
 * Carries out the program's use cases on subscriptions, settings, syncs, articles, views and
 * status, and returns results or errors for a caller to show. Methods that need the store ask the
 * context for one when they are called, and changes to the list go through UpdateFeeds so that the
 * check and the write happen under one lock. Article references pass through ParseRef, which makes
 * them a number or an id. Numbers count in the unread listing, which shrinks with each archived
 * article, so the moment a method takes that listing decides what a number means. Ids do not
 * depend on it.
 */
#include "gazette/service.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/duration.h"
#include "base/file.h"
#include "base/time.h"
#include "config/config.h"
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
    // Refuses a digit that would take the value below INT64_MIN. The division truncates toward
    // zero: for digit 8 the bound is -922337203685477580, so that value may still take an 8 and
    // become INT64_MIN, while for digit 9 the bound is one higher and the same value is refused.
    if (value < (INT64_MIN + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (i == digits) return 0;
  if (negative) return value;
  // The negative range reaches one further than the positive, so 9223372036854775808 without a
  // minus sign has no int64_t value and negating it would overflow.
  if (value == INT64_MIN) return 0;
  return -value;
}

// The unexpected form converts to whichever base::Result the caller returns: a bool result inside
// Unsubscribe's change, a SyncSummary result in Sync.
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
  // An error returns here, so state, number and path still describe the unread file. The article's
  // read_at may be set even then, as ArchiveArticle keeps the read time whatever happens after.
  TW_TRY(fsstore::ArchiveOutcome outcome, store.ArchiveArticle(item.article));
  item.state = reading::State::kArchived;
  // ParseRef takes no number below 1, so 0 cannot be mistaken for a place in the unread listing.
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
  // Needs n >= 1, which ParseRef ensures for a number reference. The cast to unsigned is sound
  // only under that condition, and n - 1 is used as an index below.
  if (static_cast<uint64_t>(n) > listing.size()) {
    return base::Fail(
        fmt::format("index out of range: {} (max: {})", n, listing.size()),
        base::ErrorKind::kNotFound);
  }
  reading::Item item = std::move(listing[static_cast<std::size_t>(n - 1)]);
  // Read after the range check, and for the chosen item alone.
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
  // 0 is what an unset SyncConfig holds, so it gets the message for a missing option instead of
  // the one for a value out of range.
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
  // Keeps references, so both the inner reporter and the summary must outlive this object. Sync
  // passes keep_error only when one feed was asked for by name.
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
      // Kept for Unstored, which must know how much of the sum came from this feed. The key is the
      // feed's address, so both calls have to point at the same Feed object.
      written_[result.feed] = result.written;
    } else {
      countFailure(result);
    }
    inner_.Report(result);
  }

  // A success whose new files could not be named at the end of the pass:
  // counted again as the failure it turned out to be.
  void Unstored(const feedsync::FeedResult& result) override {
    // The feed stays counted in `feeds` and moves from succeeded to failed. Its entries are taken
    // back whole, its written files only as far as they were lost: with 5 written at Report and 2
    // in this result, the sum drops by 3 and keeps the 2.
    --summary_.succeeded;
    summary_.entries -= result.articles;
    summary_.written -= written_[result.feed] - result.written;
    countFailure(result);
    inner_.Unstored(result);
  }

 private:
  void countFailure(const feedsync::FeedResult& result) {
    ++summary_.failed;
    if (result.store_failed) ++summary_.unstored;
    // The first failure wins and later ones only raise the counts. A failed result must carry an
    // error, since it is dereferenced here.
    if (keep_error_ && !summary_.error) {
      // A feed that could not be fetched is a parse failure; entries that
      // could not be stored speak for themselves.
      summary_.error = result.store_failed
                           ? *result.error
                           : base::Wrap("parse feed", *result.error);
    }
  }

  feedsync::Reporter& inner_;
  SyncSummary& summary_;
  const bool keep_error_;
  std::unordered_map<const fsstore::Feed*, int> written_;  // at Report
};

}  // namespace

// True only while every field has the default of SyncConfig, as in the empty list LoadFeeds writes
// for a missing file. Init sets `enabled` on whatever it stores, so settings it has written never
// match.
bool SettingsNeverWritten(const fsstore::SyncConfig& settings) {
  return !settings.enabled && settings.interval.empty() &&
         settings.jitter == 0 && !settings.on_startup &&
         settings.concurrency == 0;
}

// Builds the init command that turns timed syncs on and keeps the current settings as far as init
// accepts them. An empty interval becomes 30m and a concurrency of 50 becomes 5, so the suggested
// command is not refused for those values.
std::string EnableTimedSyncsCommand(const fsstore::SyncConfig& settings) {
  // Init fills in settings that were never written without being forced, so --force is needed only
  // in the command further down.
  if (SettingsNeverWritten(settings)) {
    return "gazette init --interval 30m --concurrency 5";
  }
  fsstore::SyncConfig kept = settings;
  // Concurrency is given as 1, a value that passes, so the interval alone decides this check; the
  // real concurrency is tested separately.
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
  // The number is tried first, so a text that starts with a positive number is one whatever
  // follows: "12abc" means 12. Only a text that reads as 0 or less, such as one starting with a
  // letter, is tested as an id. A text that is neither keeps the kind a new ArticleRef has.
  if (const int64_t n = parseIndex(text); n >= 1) {
    ref.kind = ArticleRef::Kind::kNumber;
    ref.number = n;
  } else if (reading::IsArticleID(text)) {
    ref.kind = ArticleRef::Kind::kID;
    ref.id = reading::NormalizeID(text);
  }
  return ref;
}

// Cuts one page out of the items; a limit of 0 or below means no limit. Of 10 items, offset 8 with
// limit 5 gives the last two, and offset 12 is pulled back to 10 and gives an empty page. `total`
// is the count before the cut, so a caller can tell how much lies outside the page.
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

// Tries the forms in a fixed order: whole days or weeks, a duration, a date, then a full RFC 3339
// time. A form that matches but holds a refused value fails at once and is not tried as a later
// form.
base::Result<base::Time> ParseSince(std::string_view text,
                                    const base::Time& now) {
  // Quotes `text` as it was typed, blanks included, while the parsing below works on the trimmed
  // `t`.
  auto invalid = [&text] {
    return base::Fail(
        fmt::format("invalid --since \"{}\": use a duration (36h, 7d, 2w) "
                    "or a date (2026-12-01)",
                    text),
        base::ErrorKind::kInvalid);
  };
  std::string_view t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) {
    t.remove_prefix(1);
  }
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) {
    t.remove_suffix(1);
  }
  // Has to come before the digit test, which takes t.end() - 1 and so needs at least one
  // character.
  if (t.empty()) return invalid();
  // Looks at everything but the last character. For a lone "d" that range is empty and the test is
  // true, which is why the condition below also asks for two characters.
  const bool digits_only = std::all_of(
      t.begin(), t.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
  // Whole days or weeks on the local calendar: "7d" starts at this clock
  // time seven days ago.
  if (t.size() >= 2 && t.size() <= 7 && digits_only &&
      (t.back() == 'd' || t.back() == 'w')) {
    // At most six digits get here, so std::stoi cannot throw for range and the product with 7
    // stays within an int: 999999 weeks are 6,999,993 days.
    const int count = std::stoi(std::string(t.substr(0, t.size() - 1)));
    const int days = t.back() == 'w' ? 7 * count : count;
    // Up to about three centuries back.
    if (days == 0 || days > 100'000) return invalid();
    return base::AddLocalDays(now, -days);
  }
  if (base::Result<base::Duration> span = base::ParseDuration(t)) {
    // A span of zero or less would put the start at or after now.
    if (span->count() <= 0) return invalid();
    return now.Add(-*span);
  }
  // A date: its local midnight.
  if (t.size() == 10 && t[4] == '-' && t[7] == '-') {
    base::Civil day;
    // Reads a fixed-width run of digits. Any other character gives -1, which the test for values
    // below 1 then refuses together with a month or day of 00.
    const auto number = [&t](std::size_t at, std::size_t size) {
      int value = 0;
      for (std::size_t i = at; i < at + size; ++i) {
        if (t[i] < '0' || t[i] > '9') return -1;
        value = value * 10 + (t[i] - '0');
      }
      return value;
    };
    day.year = number(0, 4);
    day.month = number(5, 2);
    day.day = number(8, 2);
    // Only the lower limits are tested here. Days that do not exist are caught by comparing the
    // finished time with `day` further down.
    if (day.year < 1 || day.month < 1 || day.day < 1) return invalid();
    // The offset that applies on that day, not today's.
    base::Time midnight = base::Time::FromCivil(day, now.OffsetSeconds());
    // The first guess uses today's offset, and the offset in force at that instant then gives the
    // real midnight. With now at UTC+2 and a January date at UTC+1, the guess is 22:00 UTC on the
    // day before; the offset there is +1, so the second conversion gives 23:00 UTC.
    midnight =
        base::Time::FromCivil(day, base::ToLocal(midnight).OffsetSeconds());
    // 2026-02-30 would be normalised to March: refused instead.
    if (midnight.ToCivil() != day) return invalid();
    return midnight;
  }
  if (base::Result<base::Time> time = base::ParseRFC3339(t)) return *time;
  return invalid();
}

// Matches the exact lower-case words. "listing" keeps the order the articles were listed in, and
// ListArticles then skips its sort.
base::Result<Order> ParseOrder(std::string_view text) {
  if (text == "newest") return Order::kNewestFirst;
  if (text == "oldest") return Order::kOldestFirst;
  if (text == "listing") return Order::kListing;
  return base::Fail(
      fmt::format("invalid --sort \"{}\": use newest or oldest", text),
      base::ErrorKind::kInvalid);
}

// --- Subscriptions ---

base::Result<std::vector<fsstore::Feed>> Service::ListFeeds() const {
  // Not a pure read on a new data folder: LoadFeeds writes an empty feeds.yaml when there is none.
  TW_TRY(fsstore::Store store, openStore(app_));
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  return std::move(list.feeds);
}

base::Result<fsstore::Feed> Service::Subscribe(fsstore::Feed feed) const {
  // Checked before the store is opened, so a refused address never reaches the list. AddFeed then
  // refuses a URL that is listed already or a folder that another feed has.
  TW_TRY_STATUS(http::CheckFeedUrl(feed.url));
  TW_TRY(fsstore::Store store, openStore(app_));
  TW_TRY_STATUS(store.AddFeed(feed));
  return feed;
}

base::Status Service::Unsubscribe(const std::string& name) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  // UpdateFeeds is used because RemoveFeed also succeeds when no feed has the name. Here the count
  // of erased feeds is checked inside the change, and the error it returns leaves the file as it
  // was.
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

base::Result<std::vector<FeedCount>> Service::CountArticles() const {
  TW_TRY(fsstore::Store store, openStore(app_));
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  TW_TRY(std::vector<reading::Item> items, reading::ListAll(store, {}));
  std::vector<FeedCount> counts;
  counts.reserve(list.feeds.size());
  // Each article counts for the subscription whose folder holds it.
  std::unordered_map<std::string, int64_t*> by_folder;
  for (fsstore::Feed& feed : list.feeds) {
    counts.push_back({std::move(feed), 0, 0});
  }
  // The addresses are taken only now that `counts` has its final size; growing the vector
  // afterwards could move its elements and leave the pointers dangling.
  for (FeedCount& count : counts) {
    const fsstore::Feed& feed = count.feed;
    // emplace keeps an entry that is there already, so if two subscriptions lead to one folder,
    // its articles count for the earlier one and are not counted twice.
    by_folder.emplace(store.GetFeedDir(feed.category, feed.name),
                      &count.unread);
    by_folder.emplace(store.GetArchiveDir(feed.category, feed.name),
                      &count.archived);
  }
  for (const reading::Item& item : items) {
    // The match is on the exact folder text, so the item's path must be spelled as the store
    // spells its folders. An item in a folder of no listed subscription is left out of the counts.
    const std::string folder = base::DirName(item.path);
    if (auto at = by_folder.find(folder); at != by_folder.end()) {
      ++*at->second;
    }
  }
  return counts;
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
  // Filled before the change runs and kept outside it. The change resets the report each time it
  // starts, so the refusals must survive elsewhere to be counted again.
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
        // AddFeeds gives one Addition per feed in the same order, so added[i] tells what became of
        // feeds[i]. The name in feeds[i] is the one the document gave, added[i].name the one the
        // feed is listed under.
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
        // With nothing added the file is left as it is, and the import still succeeds: a document
        // whose feeds are all listed already yields only "Skipped" lines.
        return report.added > 0;
      }));
  // These lines follow those of the accepted feeds, and the ones the parser skipped come last.
  // Both groups were added to report.skipped inside the change, so only the text is added here.
  report.lines.insert(report.lines.end(), refused.begin(), refused.end());
  for (const opml::Skipped& s : document->skipped) {
    report.lines.push_back(
        fmt::format("Skipped {}: {}",
                    cli::Quote(s.name.empty() ? s.url : s.name), s.reason));
  }
  return report;
}

// Writes the feeds in list order with name, URL and category; tags and full_text are not carried
// over, so importing the document again does not bring them back.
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
  // Asked of the file system and not through LoadFeeds, which would create the missing file and
  // hide the difference. A new file gets the settings and an empty feed list in one save.
  if (!base::Stat(outcome.path)) {
    TW_TRY_STATUS(validateSettings(settings));
    fsstore::FeedsConfig list;
    list.sync = std::move(settings);
    TW_TRY_STATUS(store.SaveFeeds(list));
    return outcome;
  }
  // Set before the checks, so each early return below reports the file as existing. The change
  // overwrites it once settings are really written.
  outcome.kind = InitOutcome::Kind::kExists;
  if (!force) {
    // A list that cannot be loaded is only reported as there, as before.
    base::Result<fsstore::FeedsConfig> list = store.LoadFeeds();
    // A list with settings that were never written, such as one created by LoadFeeds or by
    // subscribing before init, goes on and gets them without force.
    if (!list || !SettingsNeverWritten(list->sync)) return outcome;
  }
  // Checked only after the return above, so on a file that already has settings an unforced init
  // reports that it exists, even when the given options are invalid.
  TW_TRY_STATUS(validateSettings(settings));
  TW_TRY_STATUS(
      store.UpdateFeeds([&](fsstore::FeedsConfig& list) -> base::Result<bool> {
        // Settings another program wrote meanwhile are kept without force.
        if (!force && !SettingsNeverWritten(list.sync)) {
          outcome.kind = InitOutcome::Kind::kExists;
          return false;
        }
        // Copied, not moved, so that the change gives the same result if it runs more than once.
        // Only the sync part is replaced and the feeds stay.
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
  // A positive job count in the request wins over the stored concurrency. The feed count is read
  // here because list.feeds may be moved away just below.
  const int64_t jobs =
      request.jobs > 0
          ? request.jobs
          : feedsync::WorkerCount(list.sync.concurrency, list.feeds.size());
  std::vector<fsstore::Feed> feeds;
  if (request.name.empty()) {
    feeds = std::move(list.feeds);
  } else {
    // Takes the first feed of that name and stops. Moving it out is fine, as the list is not used
    // again.
    for (fsstore::Feed& feed : list.feeds) {
      if (feed.name == request.name) {
        feeds.push_back(std::move(feed));
        break;
      }
    }
    // Before any client is made: config.yaml is neither read nor written.
    if (feeds.empty()) return feedNotFound(request.name);
  }
  // The context's client is made only when the request brings no transport of its own.
  const feedsync::Engine engine(
      store,
      request.transport ? request.transport
                        : feedsync::ClientTransport(app_.FeedClient()),
      app_.clock(), feedsync::StatePath(app_.folders().data));
  // The error is kept only when one feed was named, where the caller has a single failure to show;
  // a sync of all feeds reports failures through the counts.
  summingReporter summing(reporter, summary, !request.name.empty());
  // Never more workers than feeds: 20 jobs for 3 feeds become 3. The list is not empty at this
  // point, so the upper bound is at least 1, as std::clamp requires.
  const int workers = static_cast<int>(
      std::clamp<int64_t>(jobs, 1, static_cast<int64_t>(feeds.size())));
  // The state only saves requests; the feeds themselves were synced.
  (void)engine.Run(
      feeds,
      {.workers = workers,
       .in_order = request.reports == SyncRequest::Reports::kInOrder},
      summing);
  // Feeds that failed do not make this an error; they are in the summary's counts. An error result
  // means that the store, the list or the named feed could not be had.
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
  // Relative numbers count the category's unread articles, whatever else
  // the query leaves out.
  std::unordered_map<std::string, int64_t> positions;
  // With both a feed and a category, `listed` holds only that feed's articles, so the numbers come
  // from a second listing of the whole category: an article that is second in its feed but seventh
  // in the category gets 7. If that listing fails, the articles go without numbers.
  if (!query.feed.empty() && !query.category.empty()) {
    auto whole = reading::ListUnread(store, {query.category, ""});
    if (whole) {
      for (std::size_t i = 0; i < whole->size(); ++i) {
        positions.emplace((*whole)[i].id, static_cast<int64_t>(i) + 1);
      }
    }
  } else {
    // Counted before the filters, the sort and the paging below, all of which would change the
    // positions. Archived items in between take no number, so unread, archived, unread gives 1,
    // none, 2.
    int64_t position = 0;
    for (const reading::Item& item : listed) {
      if (item.state == reading::State::kUnread) {
        positions.emplace(item.id, ++position);
      }
    }
  }
  // The clamp comes before the cast so that a large day count cannot overflow the int. With 0 days
  // the cutoff is simply now, and the filter below does not use it.
  const base::Time cutoff = base::AddLocalDays(
      app_.clock().Now(),
      -static_cast<int>(std::clamp<int64_t>(query.since_days, 0, 1'000'000)));
  // An article has to pass every limit that is given, so with both `since` and `since_days` the
  // later start decides. Before is strict: an article dated exactly at the limit stays.
  std::erase_if(listed, [&](const reading::Item& item) {
    if (query.shelf == Shelf::kArchived &&
        item.state != reading::State::kArchived) {
      return true;
    }
    if (query.since && item.article.published_at.Before(*query.since)) {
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
    // std::sort may swap equal elements, so the closing comparison of indexes is what keeps ties
    // in order. Newest first, times 3, 5, 5 at indexes 0, 1, 2 give the order 1, 2, 0.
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
  ArticlePage page = PageOf(std::move(listed), query.offset, query.limit);
  // Runs parallel to page.items, one entry for each. 0 stands for no number: an archived article,
  // or an unread one whose position is not known.
  page.positions.reserve(page.items.size());
  for (const reading::Item& item : page.items) {
    const auto at = item.state == reading::State::kUnread
                        ? positions.find(item.id)
                        : positions.end();
    page.positions.push_back(at == positions.end() ? 0 : at->second);
  }
  return page;
}

base::Result<std::vector<FolderListing>> Service::ListFiles(
    std::string_view category) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
  std::vector<FolderListing> out;
  // A folder that two subscriptions reach is listed once.
  std::unordered_set<std::string> seen;
  for (const fsstore::Feed& feed : list.feeds) {
    if (!category.empty() && feed.category != category) continue;
    const std::string folder = fsstore::FeedFolder(feed.category, feed.name);
    // Compares the folder and not the name, since names that differ only in case lead to the same
    // folder.
    if (!seen.insert(folder).second) continue;
    // An article both unread and archived (an archive was interrupted) is
    // settled first, so that it is listed once, as archived.
    std::unordered_set<std::string> archived;
    // The names in the archive are gathered first, so SettleArchived is called only for a file
    // that is in both folders and not for each unread one.
    if (auto entries =
            base::ListDir(store.GetArchiveDir(feed.category, feed.name))) {
      for (base::DirEntry& entry : *entries) {
        archived.insert(std::move(entry.name));
      }
    }
    for (const reading::State shelf :
         {reading::State::kUnread, reading::State::kArchived}) {
      const bool unread = shelf == reading::State::kUnread;
      const std::string dir =
          unread ? store.GetFeedDir(feed.category, feed.name)
                 : store.GetArchiveDir(feed.category, feed.name);
      auto entries = base::ListDir(dir);
      // A folder that is missing or cannot be read counts as empty.
      if (!entries || entries->empty()) continue;
      FolderListing listing{feed.category, feed.name, shelf, true, {}};
      for (const base::DirEntry& entry : *entries) {
        std::string_view name = entry.name;
        if (!name.ends_with(".md")) continue;
        // When the two files of one name hold different articles, SettleArchived returns false and
        // both are listed, each on its own shelf.
        if (unread && archived.contains(entry.name) &&
            store.SettleArchived(feed.category, feed.name, entry.name)) {
          continue;
        }
        name.remove_suffix(3);
        // The id is made from the feed folder and the full file name with ".md", on both shelves
        // alike, so an article moved to the archive under the same name keeps its id. The
        // displayed name has the ending cut off.
        listing.files.push_back(
            {std::string(name), reading::ArticleID(folder, entry.name)});
      }
      // A folder that has entries but no ".md" file still gets a listing here, with no files in
      // it.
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
  // An id names one article in the whole store, so the category is not consulted.
  if (ref.kind == ArticleRef::Kind::kID) return reading::Find(store, ref.id);
  // nthListed takes the whole listing because it also supplies the article's global number; a
  // caller that does not need the number goes through NthUnread.
  if (numbered) return nthListed(store, category, ref.number);
  auto found = reading::NthUnread(store, {category, ""}, ref.number);
  if (!found) return std::unexpected(found.error());
  return found;
}

// Makes the body first and archives last. If the article has no link, the page cannot be fetched
// or the rendering fails, the method returns before anything moves and the article stays unread.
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
  // A failure to archive is stored in the result instead of being returned, so the caller still
  // gets the body it asked for.
  if (base::Result<fsstore::ArchiveOutcome> archived =
          archiveItem(store, result.item);
      !archived) {
    result.archive_error = base::Wrap("archive failed", archived.error());
  } else {
    // Also set when another process archived the article first, since the article is in the
    // archive either way.
    result.archived = true;
  }
  return result;
}

// All or nothing: every reference is looked at and the problems are collected, and one bad
// reference fails the whole call. Items come back in the order they were named.
base::Result<std::vector<reading::Item>> Service::Resolve(
    const std::vector<std::string>& refs, std::string_view category) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  std::vector<reading::Item> items;
  std::vector<std::string> bad;
  // One listing for every number, taken before anything is archived.
  std::optional<std::vector<reading::Item>> listing;
  for (const std::string& text : refs) {
    const ArticleRef ref = ParseRef(text);
    switch (ref.kind) {
      case ArticleRef::Kind::kInvalid:
        bad.push_back(fmt::format("invalid index: {}", text));
        break;
      case ArticleRef::Kind::kID:
        if (base::Result<reading::Item> found = reading::Find(store, ref.id)) {
          items.push_back(std::move(*found));
        } else {
          bad.push_back(found.error().message());
        }
        break;
      case ArticleRef::Kind::kNumber:
        // Taken at the first number and reused, so all numbers refer to the same state. With ids
        // alone no listing is made.
        if (!listing) {
          TW_TRY(listing, reading::ListUnread(store, {category, ""}));
        }
        if (static_cast<uint64_t>(ref.number) > listing->size()) {
          bad.push_back(fmt::format("index out of range: {} (max: {})",
                                    ref.number, listing->size()));
        } else {
          // Copied, because a later reference may name the same number and would find a moved-out
          // item.
          items.push_back((*listing)[static_cast<std::size_t>(ref.number) - 1]);
        }
        break;
    }
  }
  if (!bad.empty()) {
    std::string message = fmt::format("{}", fmt::join(bad, "; "));
    // Added only when some references were good: one bad out of three says that the other two were
    // not read either. When all are bad there is nothing to add.
    if (bad.size() < refs.size()) message += "; nothing was read";
    return base::Fail(std::move(message), base::ErrorKind::kInvalid);
  }
  // Named twice (by number and id, or twice by number): read once.
  std::unordered_set<std::string> seen;
  std::erase_if(items, [&seen](const reading::Item& item) {
    return !seen.insert(item.id).second;
  });
  return items;
}

base::Result<html::Format> Service::DefaultReadFormat(bool terminal) const {
  const std::string path = app_.folders().ConfigPath();
  // Only a file that is there is read: read does not write the defaults.
  if (base::Stat(path)) {
    TW_TRY(config::Config settings, config::Load(path));
    // An empty setting leaves the choice to the terminal test below. An unknown one is an error,
    // so a typing mistake in the file does not silently change the format.
    if (!settings.read.format.empty()) {
      base::Result<html::Format> format =
          html::ParseFormat(settings.read.format);
      if (!format) {
        return base::Fail(
            fmt::format("config.yaml: read.format: unknown format \"{}\" "
                        "(use html, text or markdown)",
                        settings.read.format),
            base::ErrorKind::kInvalid);
      }
      return format;
    }
  }
  return terminal ? html::Format::kText : html::Format::kHtml;
}

base::Result<PageResult> Service::ExtractPage(
    const PageRequest& request) const {
  const feedsync::Transport get =
      request.transport ? request.transport
                        : feedsync::ClientTransport(app_.FeedClient());
  base::Result<extract::Page> page =
      extract::FetchPage(get, request.url, rss::kUserAgent);
  if (!page) return base::WrapFail("fetch page", page.error());
  // Works with the address and content type that FetchPage returned, not with those of the
  // request.
  base::Result<extract::Article> article =
      extract::Extract(page->body, page->url, page->content_type);
  if (!article) {
    return base::WrapFail("extract " + http::RedactUrl(request.url),
                          article.error());
  }
  PageResult result;
  // Rendered before the article is moved into the result, because the rendering needs its html and
  // url.
  TW_TRY(result.body, html::RenderBody(article->html, request.format,
                                       article->url, request.max_chars));
  result.article = std::move(*article);
  return result;
}

base::Result<std::vector<ArchiveOutcome>> Service::Archive(
    const std::vector<std::string>& refs) const {
  TW_TRY(fsstore::Store store, openStore(app_));
  using Kind = ArchiveOutcome::Kind;
  // One outcome for each reference, at the same index. The code below refers to outcomes by index
  // and by reference, so the vector keeps its size from here on.
  std::vector<ArchiveOutcome> outcomes(refs.size());
  // A run of ids is looked up with one look at each folder and archived in
  // one batch (one flush for all), so a thousand ids cost about what one
  // does; a number ends the run, since it counts among the articles left
  // unread by every argument before it.
  std::vector<std::size_t> run;
  const auto archiveRun = [&] {
    std::vector<std::string> ids;
    ids.reserve(run.size());
    for (std::size_t at : run) ids.push_back(outcomes[at].ref.id);
    std::vector<base::Result<reading::Item>> found =
        reading::FindMany(store, ids);
    std::vector<fsstore::Article> articles;
    // articles, moved and done run in parallel, but not with run: ids that were not found, are
    // archived already or repeat an earlier one are left out. With run {0, 2, 3} and outcome 2
    // archived already, moved is {0, 3}.
    std::vector<std::size_t> moved;  // outcome index of each article
    std::unordered_map<std::string, std::size_t> first;  // by id
    std::vector<std::pair<std::size_t, std::size_t>> repeats;
    for (std::size_t i = 0; i < run.size(); ++i) {
      ArchiveOutcome& outcome = outcomes[run[i]];
      if (!found[i]) {
        outcome.kind = Kind::kFailed;
        outcome.error = found[i].error();
        continue;
      }
      outcome.item = std::move(*found[i]);
      if (outcome.item.state == reading::State::kArchived) {
        outcome.kind = Kind::kAlreadyArchived;
        continue;
      }
      // Remembers the outcome index of the first mention. A repeat waits in `repeats`, because
      // what became of the first is known only after the batch has run.
      auto [it, added] = first.try_emplace(outcome.item.id, run[i]);
      if (!added) {
        repeats.emplace_back(run[i], it->second);
        continue;
      }
      articles.push_back(outcome.item.article);
      moved.push_back(run[i]);
    }
    std::vector<base::Result<fsstore::ArchiveOutcome>> done =
        store.ArchiveArticles(articles);
    for (std::size_t i = 0; i < moved.size(); ++i) {
      ArchiveOutcome& outcome = outcomes[moved[i]];
      if (!done[i]) {
        outcome.kind = Kind::kFailed;
        outcome.error = done[i].error();
        // Tells a failure to move the article from an id that could not be looked up, which sets
        // the error alone.
        outcome.store_failed = true;
        continue;
      }
      outcome.kind = *done[i] == fsstore::ArchiveOutcome::kAlreadyArchived
                         ? Kind::kAlreadyArchived
                         : Kind::kArchived;
      reading::Item& item = outcome.item;
      // ArchiveArticles worked on the copy in `articles`, so that one is taken back for the read
      // time it was given. A failed item skips this and keeps the article as it was found.
      item.article = std::move(articles[i]);
      item.state = reading::State::kArchived;
      item.number = 0;
      item.path = base::JoinPath(
          {store.GetArchiveDir(item.article.category, item.article.feed),
           item.article.file_name});
    }
    // The same id again: archived by its first mention.
    for (const auto& [at, by] : repeats) {
      // With one id given twice, the first outcome is kArchived and the second kAlreadyArchived;
      // if the first failed, both are kFailed with the same error. The item is copied, as both
      // outcomes keep it.
      const ArchiveOutcome& earlier = outcomes[by];
      outcomes[at].item = earlier.item;
      outcomes[at].kind = earlier.kind == Kind::kFailed
                              ? Kind::kFailed
                              : Kind::kAlreadyArchived;
      outcomes[at].error = earlier.error;
      outcomes[at].store_failed = earlier.store_failed;
    }
    // Emptied so that the ids after the next number start a new batch and none is handled twice.
    run.clear();
  };

  for (std::size_t at = 0; at < refs.size(); ++at) {
    ArchiveOutcome& outcome = outcomes[at];
    outcome.ref = ParseRef(refs[at]);
    switch (outcome.ref.kind) {
      // An invalid reference moves nothing and so does not end a run of ids. The `continue` here
      // goes on to the next reference; only a number leaves the switch for the code below it.
      case ArticleRef::Kind::kInvalid:
        outcome.kind = Kind::kInvalid;
        continue;
      case ArticleRef::Kind::kID:
        run.push_back(at);
        continue;
      case ArticleRef::Kind::kNumber:
        break;
    }
    // The waiting ids are archived before the listing is taken. For the id of article 1 followed
    // by the number 1, the number then means the article that was second at the start.
    if (!run.empty()) archiveRun();
    // A listing that cannot be taken counts as empty.
    auto listing = reading::ListUnread(store, {});
    const std::size_t count = listing ? listing->size() : 0;
    // With a failed listing `count` is 0 and every number ends here, so the listing is
    // dereferenced below only when there is one.
    if (static_cast<uint64_t>(outcome.ref.number) > count) {
      outcome.kind = Kind::kOutOfRange;
      continue;
    }
    outcome.item =
        std::move((*listing)[static_cast<std::size_t>(outcome.ref.number) - 1]);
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
  // Ids after the last number, or all of them when no number was given, are still waiting here.
  if (!run.empty()) archiveRun();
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
    // Numbers are not accepted, because they count unread articles and an archived one has no
    // number.
    if (!reading::IsArticleID(text)) {
      outcome.error = base::Error(fmt::format("not an article id: {}", text),
                                  base::ErrorKind::kInvalid);
      continue;
    }
    // Looked up afresh for each id, so an id given twice is restored by its first mention and
    // found unread by the second.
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
    // On failure the article stays in the archive, and the item's state and path still say so.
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
    // Taken once after all the moves, since each restored article can shift the numbers of others.
    // When nothing was restored the listing is not made at all.
    auto listing = reading::ListUnread(store, {});
    for (RestoreOutcome& outcome : outcomes) {
      if (outcome.kind != RestoreOutcome::Kind::kRestored) continue;
      outcome.item.state = reading::State::kUnread;
      outcome.item.path =
          base::JoinPath({store.GetFeedDir(outcome.item.article.category,
                                           outcome.item.article.feed),
                          outcome.item.article.file_name});
      // State and path are right without the listing; if it failed, only the number is not filled
      // in.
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
  // These point into `listing`, so its items must stay in place and unchanged until SelectByView
  // has returned.
  std::vector<const fsstore::Article*> articles;
  articles.reserve(listing->size());
  for (const reading::Item& item : *listing) articles.push_back(&item.article);
  const std::vector<std::size_t> selected =
      views::SelectByView(articles, *view, app_.clock().Now());
  ViewResult result{key, *view, {}};
  result.items.reserve(selected.size());
  for (const std::size_t position : selected) {
    // The selection is complete and the pointers are not used again, so the items can be moved
    // out. They follow the order in which the view selected them.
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
  // A pid file that is missing or holds no usable number leaves the daemon reported as not
  // running, without an error.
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
    // A file that is there but cannot be loaded leaves `feeds` unset while `feeds_exist` is true,
    // so a caller can tell it from a missing file.
    if (auto loaded = store->LoadFeeds()) report.feeds = std::move(*loaded);
  }
  // ListArticles loads the list itself and would create a missing feeds.yaml, so it runs only
  // after the load above succeeded. The front matter is enough for a count.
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
