#include "feedsync/feedsync.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/duration.h"
#include "base/time.h"
#include "feedsync/engine.h"
#include "rss/http_client.h"

namespace feedsync {
namespace {

// The daemon's lines over the engine, and the pass's counts.
class passReporter final : public Reporter {
 public:
  explicit passReporter(const output::Printer& out) : out_(out) {}

  void Report(const FeedResult& result) override {
    if (result.success) {
      out_.Text("  [{}] OK: {} articles{}", result.feed->name, result.articles,
                FullTextNote(result));
      ++counts_.succeeded;
      counts_.articles += result.articles;
    } else {
      out_.Text("  [{}] Failed: {}", result.feed->name, *result.error);
      ++counts_.failed;
    }
  }
  // Counted as a success when first reported: now a failure.
  void Unstored(const FeedResult& result) override {
    --counts_.succeeded;
    counts_.articles -= result.articles;
    Report(result);
  }
  const Counts& counts() const { return counts_; }

 private:
  const output::Printer& out_;
  Counts counts_;
};

// Puts the article of each new entry's page in its body, as StoreFeed
// describes.
void fillFullText(const fsstore::Store& store, const fsstore::Feed& feed,
                  std::vector<fsstore::Article>& articles,
                  const FullText& full_text, Stored& stored) {
  // The links the store holds, from the listing index: entries with these
  // are not new. When the folders cannot be read, no entry is known to be
  // new.
  std::unordered_set<std::string> known;
  const fsstore::FolderRef folders[] = {{&feed, fsstore::Shelf::kUnread},
                                        {&feed, fsstore::Shelf::kArchive}};
  for (base::Result<std::vector<fsstore::Article>>& listing :
       store.ListFolders(folders)) {
    if (!listing) return;
    for (fsstore::Article& article : *listing) {
      known.insert(std::move(article.url));
    }
  }
  int fetched = 0;
  for (fsstore::Article& article : articles) {
    // An entry listed twice is fetched once.
    if (article.url.empty() || !known.insert(article.url).second) continue;
    ++stored.pages;
    if (fetched == full_text.max_pages) continue;
    ++fetched;
    base::Result<extract::Page> page =
        extract::FetchPage(full_text.get, article.url, rss::kUserAgent);
    if (!page) continue;
    base::Result<extract::Article> found =
        extract::Extract(page->body, page->url, page->content_type);
    if (!found) continue;
    article.content = std::move(found->html);
    ++stored.extracted;
  }
}

}  // namespace

fsstore::Article ToArticle(rss::Item item, const fsstore::Feed& feed) {
  return ToArticle(std::move(item), feed, base::Now());
}

fsstore::Article ToArticle(rss::Item item, const fsstore::Feed& feed,
                           const base::Time& now) {
  fsstore::Article article;
  article.title = std::move(item.title);
  article.url = std::move(item.link);
  article.published_at = item.published ? *item.published : now;
  article.feed = feed.name;
  article.category = feed.category;
  article.content =
      std::move(item.content.empty() ? item.description : item.content);
  return article;
}

Stored StoreFeed(const fsstore::Store& store, const fsstore::Feed& feed,
                 rss::Feed parsed) {
  FeedState ignored;
  return StoreFeed(store, feed, std::move(parsed), base::SystemClock(),
                   &ignored);
}

Stored StoreFeed(const fsstore::Store& store, const fsstore::Feed& feed,
                 rss::Feed parsed, const base::Clock& clock, FeedState* state,
                 const FullText* full_text, fsstore::PassWrites* pass) {
  store.RemoveStaleFiles(feed);
  // Undated entries remembered from an earlier run count as stored; the
  // others go to the store in one batch.
  struct undated {
    size_t article;  // index in `articles`
    bool by_link;
    std::string key;
  };
  std::vector<fsstore::Article> articles;
  articles.reserve(parsed.items.size());
  std::vector<undated> keys;
  std::vector<fsstore::Dating> dating;
  dating.reserve(parsed.items.size());
  std::vector<std::string> links;
  std::vector<std::string> titles;
  // Looked up once per undated entry: a feed of thousands of them must not
  // scan the lists for each.
  const std::unordered_set<std::string_view> known_links(
      state->undated_links.begin(), state->undated_links.end());
  const std::unordered_set<std::string_view> known_titles(
      state->undated_titles.begin(), state->undated_titles.end());
  Stored stored;
  const size_t entries = parsed.items.size();
  for (rss::Item& item : parsed.items) {
    // The clock is read for undated entries alone: reading the local time
    // looks at the time zone each time, which a feed of thousands of dated
    // items need not pay for.
    base::Time now;
    if (!item.published) {
      const bool by_link = !item.link.empty();
      std::string key = by_link ? item.link : item.title;
      if ((by_link ? known_links : known_titles).contains(key)) {
        ++stored.count;
        (by_link ? links : titles).push_back(std::move(key));
        continue;
      }
      keys.push_back({articles.size(), by_link, std::move(key)});
      now = clock.Now();
    }
    dating.push_back(item.published ? fsstore::Dating::kDated
                                    : fsstore::Dating::kUndated);
    articles.push_back(ToArticle(std::move(item), feed, now));
  }
  if (full_text != nullptr && feed.full_text) {
    fillFullText(store, feed, articles, *full_text, stored);
  }
  const std::vector<base::Result<fsstore::Saved>> saved =
      store.SaveArticles(articles, dating, pass);
  int failed = 0;
  for (const base::Result<fsstore::Saved>& status : saved) {
    if (status) {
      ++stored.count;
      if (*status == fsstore::Saved::kWritten) ++stored.written;
    } else if (failed++ == 0) {
      stored.error = status.error();
    }
  }
  if (failed > 0) {
    stored.error =
        base::Error(fmt::format("could not store {} of {} entries: {}", failed,
                                entries, *stored.error));
  }
  for (undated& entry : keys) {
    if (!saved[entry.article]) continue;
    (entry.by_link ? links : titles).push_back(std::move(entry.key));
  }
  state->undated_links = std::move(links);
  state->undated_titles = std::move(titles);
  return stored;
}

int WorkerCount(int64_t concurrency, size_t subscriptions) {
  int64_t workers = concurrency < 1 ? 5 : concurrency;
  if (static_cast<uint64_t>(workers) > subscriptions) {
    workers = static_cast<int64_t>(subscriptions);
  }
  return static_cast<int>(workers);
}

Counts doSync(const fsstore::Store& store, const fsstore::FeedsConfig& feeds,
              const Options& options) {
  const std::vector<fsstore::Feed>& subscriptions = feeds.feeds;
  if (subscriptions.empty()) return {};
  const output::Printer& out = options.printer;
  const base::Clock& clock =
      options.clock ? *options.clock : base::SystemClock();
  const auto start = clock.SteadyNow();

  const int workers = WorkerCount(feeds.sync.concurrency, subscriptions.size());
  out.Text("  Concurrency: {} workers", workers);

  base::Result<std::shared_ptr<http::Client>> client =
      options.new_client ? options.new_client() : rss::NewHTTPClient(nullptr);
  if (!client) {
    out.Error("Failed to create HTTP client: {}", client.error());
    return {};
  }
  const Engine engine(store, ClientTransport(std::move(*client)), clock,
                      options.state_path);
  passReporter reporter(out);
  // A state file that cannot be written costs only the next pass's
  // conditional requests; the pass itself went as reported.
  (void)engine.Run(subscriptions, {.workers = workers, .in_order = false},
                   reporter);

  const auto elapsed = clock.SteadyNow() - start;
  out.Text("  Elapsed: {}",
           base::FormatDuration(base::RoundDuration(
               std::chrono::duration_cast<base::Duration>(elapsed),
               std::chrono::milliseconds(1))));
  return reporter.counts();
}

}  // namespace feedsync
