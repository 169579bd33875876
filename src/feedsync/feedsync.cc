#include "feedsync/feedsync.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/duration.h"
#include "base/time.h"
#include "feedsync/queue.h"
#include "rss/http_client.h"

namespace feedsync {
namespace {

// What a worker reports about one subscription.
struct feedResult {
  std::string name;
  bool success = false;
  int article_count = 0;
  std::optional<base::Error> error;  // set when !success
};

}  // namespace

fsstore::Article ToArticle(rss::Item item, const fsstore::Feed& feed) {
  fsstore::Article article;
  article.title = std::move(item.title);
  article.url = std::move(item.link);
  article.published_at = item.published ? *item.published : base::Now();
  article.feed = feed.name;
  article.category = feed.category;
  article.content =
      std::move(item.content.empty() ? item.description : item.content);
  return article;
}

Stored StoreFeed(const fsstore::Store& store, const fsstore::Feed& feed,
                 rss::Feed parsed) {
  store.RemoveStaleFiles(feed);
  Stored stored;
  int failed = 0;
  std::optional<base::Error> first;
  for (rss::Item& item : parsed.items) {
    base::Status saved = store.SaveArticle(ToArticle(std::move(item), feed));
    if (saved) {
      ++stored.count;
    } else if (failed++ == 0) {
      first = std::move(saved.error());
    }
  }
  if (failed > 0) {
    stored.error =
        base::Error(fmt::format("could not store {} of {} entries: {}", failed,
                                parsed.items.size(), *first));
  }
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
  Counts counts;
  const std::vector<fsstore::Feed>& subscriptions = feeds.feeds;
  if (subscriptions.empty()) return counts;
  const output::Printer& out = options.printer;
  const auto start = std::chrono::steady_clock::now();

  const int workers = WorkerCount(feeds.sync.concurrency, subscriptions.size());
  out.Text("  Concurrency: {} workers", workers);

  base::Result<std::shared_ptr<http::Client>> client =
      options.new_client ? options.new_client() : rss::NewHTTPClient(nullptr);
  if (!client) {
    out.Error("Failed to create HTTP client: {}", client.error());
    return counts;
  }
  const rss::Parser parser(std::move(*client));

  // Both queues hold every subscription, so neither side ever waits to put.
  Queue<const fsstore::Feed*> jobs(subscriptions.size());
  Queue<feedResult> results(subscriptions.size());

  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i) {
    pool.emplace_back([&] {
      while (std::optional<const fsstore::Feed*> job = jobs.Take()) {
        const fsstore::Feed& feed = **job;
        feedResult result;
        result.name = feed.name;
        auto parsed = parser.ParseURL(feed.url);
        if (!parsed) {
          result.error = parsed.error();
        } else {
          Stored stored = StoreFeed(store, feed, std::move(*parsed));
          result.success = !stored.error;
          result.article_count = stored.count;
          result.error = std::move(stored.error);
        }
        results.Put(std::move(result));
      }
    });
  }
  for (const fsstore::Feed& feed : subscriptions) jobs.Put(&feed);
  jobs.Close();

  // The closer: the result queue ends once every worker has.
  std::thread closer([&] {
    for (std::thread& worker : pool) worker.join();
    results.Close();
  });

  while (std::optional<feedResult> result = results.Take()) {
    if (result->success) {
      out.Text("  [{}] OK: {} articles", result->name, result->article_count);
      ++counts.succeeded;
      counts.articles += result->article_count;
    } else {
      out.Text("  [{}] Failed: {}", result->name, *result->error);
      ++counts.failed;
    }
  }
  closer.join();

  const auto elapsed = std::chrono::steady_clock::now() - start;
  out.Text("  Elapsed: {}",
           base::FormatDuration(base::RoundDuration(
               std::chrono::duration_cast<base::Duration>(elapsed),
               std::chrono::milliseconds(1))));
  return counts;
}

}  // namespace feedsync
