#include "feedsync/engine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/file.h"
#include "feedsync/feedsync.h"
#include "feedsync/queue.h"
#include "rss/feed.h"

namespace feedsync {
namespace {

// Counts requests per host; Acquire waits while a host has its share.
class hostSlots {
 public:
  void Acquire(const std::string& host) {
    std::unique_lock lock(mu_);
    freed_.wait(lock, [&] { return busy_[host] < kPerHostRequests; });
    ++busy_[host];
  }
  void Release(const std::string& host) {
    {
      std::lock_guard lock(mu_);
      --busy_[host];
    }
    freed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable freed_;
  std::map<std::string, int> busy_;
};

// "host:port" in lower case; the whole text when it does not parse (the
// request then fails on its own).
std::string hostKey(const std::string& url) {
  base::Result<http::Url> parsed = http::ParseUrl(url);
  std::string key = parsed ? parsed->HostPort() : url;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return key;
}

bool isHttpDate(std::string_view value) {
  return std::any_of(value.begin(), value.end(),
                     [](unsigned char c) { return std::isalpha(c); });
}

}  // namespace

Transport ClientTransport(std::shared_ptr<const http::Client> client) {
  return [client = std::move(client)](const std::string& url,
                                      const http::Headers& headers) {
    return client->Get(url, headers);
  };
}

std::string FullTextNote(const FeedResult& result) {
  if (!result.full_text || !result.success || result.not_modified) return "";
  return fmt::format(" (full text: {} of {})", result.extracted, result.pages);
}

std::optional<base::Time> RetryAfterTime(std::string_view value,
                                         const base::Time& now) {
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value[0]))) {
    value.remove_prefix(1);
  }
  while (!value.empty() &&
         std::isspace(static_cast<unsigned char>(value.back()))) {
    value.remove_suffix(1);
  }
  if (value.empty()) return std::nullopt;
  base::Time until;
  if (isHttpDate(value)) {
    std::optional<base::Time> date = rss::ParseDate(value);
    if (!date) return std::nullopt;
    until = *date;
  } else {
    int64_t seconds = 0;
    auto [end, ec] =
        std::from_chars(value.data(), value.data() + value.size(), seconds);
    const bool whole = ec == std::errc() && end == value.data() + value.size();
    // Too large to parse is still a request to wait as long as we allow.
    if (ec == std::errc::result_out_of_range && value[0] != '-') {
      seconds = std::chrono::duration_cast<std::chrono::seconds>(kMaxRetryAfter)
                    .count();
    } else if (!whole || seconds <= 0) {
      return std::nullopt;
    }
    seconds = std::min<int64_t>(
        seconds,
        std::chrono::duration_cast<std::chrono::seconds>(kMaxRetryAfter)
            .count());
    until = now.Add(std::chrono::seconds(seconds));
  }
  if (!until.After(now)) return std::nullopt;
  const base::Time latest = now.Add(kMaxRetryAfter);
  if (until.After(latest)) until = latest;
  return until.In(now.OffsetSeconds());
}

// One call of Run: the state read at its start, the entries it changed,
// the per-host slots.
class Engine::run {
 public:
  run(const Engine& engine, const std::vector<fsstore::Feed>& feeds,
      Reporter& reporter)
      : engine_(engine),
        feeds_(feeds),
        reporter_(reporter),
        pass_(engine.store_) {
    if (!engine.state_path_.empty()) state_ = LoadState(engine.state_path_);
  }

  FeedResult Sync(size_t index) {
    const fsstore::Feed& feed = feeds_[index];
    reporter_.Fetching(index);
    const auto start = engine_.clock_.SteadyNow();
    FeedResult result;
    result.index = index;
    result.feed = &feed;
    FeedState entry = stateOf(feed);
    fetchAndStore(feed, entry, result);
    result.elapsed = std::chrono::duration_cast<base::Duration>(
        engine_.clock_.SteadyNow() - start);
    {
      std::lock_guard lock(mu_);
      if (!engine_.state_path_.empty()) {
        changed_[StateKey(feed)] = std::move(entry);
      }
      if (result.written > 0) waiting_.push_back(result);
    }
    reporter_.Fetched(index);
    return result;
  }

  // Names the new articles of the whole run. A subscription whose articles
  // could not all be named is reported again as failed, and its state asks
  // for a whole fetch next time.
  void Commit(Reporter& reporter) {
    const std::map<std::string, fsstore::PassWrites::Unnamed> unnamed =
        pass_.Commit();
    if (unnamed.empty()) return;
    for (FeedResult& result : waiting_) {
      const fsstore::Feed& feed = *result.feed;
      const auto failed =
          unnamed.find(fsstore::FeedFolder(feed.category, feed.name));
      if (failed == unnamed.end()) continue;
      if (const auto entry = changed_.find(StateKey(feed));
          entry != changed_.end()) {
        entry->second.etag.clear();
        entry->second.last_modified.clear();
        entry->second.full_fetch = base::Time();
        entry->second.undated_links.clear();
        entry->second.undated_titles.clear();
      }
      if (!result.success) continue;
      const int count = static_cast<int>(
          std::min<std::size_t>(failed->second.count, result.written));
      result.written -= count;
      result.success = false;
      result.store_failed = true;
      result.error =
          base::Error(fmt::format("could not store {} of {} entries: {}", count,
                                  result.articles, failed->second.first));
      reporter.Unstored(result);
    }
  }

  // Saves what changed and drops the entries of subscriptions that
  // feeds.yaml no longer lists (as it is now: it may have changed during
  // the run).
  base::Status SaveState() {
    if (engine_.state_path_.empty()) return {};
    Keep keep;
    if (base::Result<fsstore::FeedsConfig> now =
            fsstore::PeekFeeds(base::DirName(engine_.store_.FeedsPath()))) {
      keep = {.all = false, .keys = StateKeys(now->feeds)};
    }
    return UpdateState(engine_.state_path_, changed_, keep);
  }

 private:
  FeedState stateOf(const fsstore::Feed& feed) const {
    auto it = state_.find(StateKey(feed));
    // An entry of a file written before the folder was part of the key.
    if (it == state_.end()) it = state_.find(feed.url);
    return it == state_.end() ? FeedState() : it->second;
  }

  // The GET of article pages: within the per-host share, and not to a
  // host that asked this run to wait (429 or 503 with Retry-After).
  extract::Getter pageGetter() {
    return [this](
               const std::string& url,
               const http::Headers& headers) -> base::Result<http::Response> {
      const std::string host = hostKey(url);
      const base::Time now = engine_.clock_.Now();
      {
        std::lock_guard lock(mu_);
        auto it = page_waits_.find(host);
        if (it != page_waits_.end() && now.Before(it->second)) {
          return base::Fail(fmt::format("server asked to wait until {}",
                                        base::LocalStamp(it->second)));
        }
      }
      slots_.Acquire(host);
      base::Result<http::Response> response = engine_.transport_(url, headers);
      slots_.Release(host);
      if (response && (response->status == 429 || response->status == 503)) {
        if (auto value = http::FindHeader(response->headers, "Retry-After")) {
          if (auto until = RetryAfterTime(*value, now)) {
            std::lock_guard lock(mu_);
            page_waits_[host] = *until;
          }
        }
      }
      return response;
    };
  }

  void fail(FeedState& entry, FeedResult& result, base::Error error) {
    ++entry.failures;
    result.error = std::move(error);
  }

  void fetchAndStore(const fsstore::Feed& feed, FeedState& entry,
                     FeedResult& result) {
    const base::Time now = engine_.clock_.Now();
    if (!entry.retry_after.IsZero()) {
      if (now.Before(entry.retry_after)) {
        result.error =
            base::Error(fmt::format("server asked to wait until {}",
                                    base::LocalStamp(entry.retry_after)));
        return;
      }
      entry.retry_after = base::Time();
    }

    http::Headers headers = {{"User-Agent", rss::kUserAgent}};
    const bool fresh = !entry.full_fetch.IsZero() &&
                       !entry.full_fetch.After(now) &&
                       now.Sub(entry.full_fetch) < kFullFetchAge;
    bool conditional = false;
    if (fresh && !entry.etag.empty()) {
      headers.emplace_back("If-None-Match", entry.etag);
      conditional = true;
    }
    if (fresh && !entry.last_modified.empty()) {
      headers.emplace_back("If-Modified-Since", entry.last_modified);
      conditional = true;
    }

    const std::string host = hostKey(feed.url);
    slots_.Acquire(host);
    base::Result<http::Response> response =
        engine_.transport_(feed.url, headers);
    slots_.Release(host);
    if (!response) return fail(entry, result, response.error());
    entry.last_status = response->status;

    if (response->status == 304 && conditional) {
      entry.failures = 0;
      result.success = true;
      result.not_modified = true;
      result.articles = entry.count;
      return;
    }
    if (response->status == 429 || response->status == 503) {
      if (auto value = http::FindHeader(response->headers, "Retry-After")) {
        if (auto until = RetryAfterTime(*value, now)) {
          entry.retry_after = *until;
        }
      }
    }
    if (response->status < 200 || response->status > 299) {
      return fail(entry, result, rss::StatusError(response->status));
    }
    base::Result<rss::Feed> parsed = rss::ParseFeed(response->body);
    // The body is no longer needed; a parsed feed can be large too.
    response->body = std::string();
    if (!parsed) return fail(entry, result, parsed.error());

    entry.failures = 0;
    entry.full_fetch = now;
    entry.etag = http::FindHeader(response->headers, "ETag").value_or("");
    entry.last_modified =
        http::FindHeader(response->headers, "Last-Modified").value_or("");
    const FullText full_text{.get = pageGetter()};
    Stored stored = StoreFeed(engine_.store_, feed, std::move(*parsed),
                              engine_.clock_, &entry, &full_text, &pass_);
    result.articles = stored.count;
    result.written = stored.written;
    result.full_text = feed.full_text;
    result.pages = stored.pages;
    result.extracted = stored.extracted;
    entry.count = stored.count;
    if (stored.error) {
      // Fetched but not all stored: the next request must fetch it whole.
      entry.etag.clear();
      entry.last_modified.clear();
      entry.full_fetch = base::Time();
      result.store_failed = true;
      return fail(entry, result, std::move(*stored.error));
    }
    result.success = true;
  }

  const Engine& engine_;
  const std::vector<fsstore::Feed>& feeds_;
  Reporter& reporter_;
  State state_;  // read-only once the workers run
  std::mutex mu_;
  State changed_;
  std::map<std::string, base::Time> page_waits_;  // by host, under mu_
  // The new articles of the run, and the results that wrote some (under
  // mu_ until the workers have ended).
  fsstore::PassWrites pass_;
  std::vector<FeedResult> waiting_;
  hostSlots slots_;
};

Engine::Engine(const fsstore::Store& store, Transport transport,
               const base::Clock& clock, std::string state_path)
    : store_(store),
      transport_(std::move(transport)),
      clock_(clock),
      state_path_(std::move(state_path)) {}

base::Status Engine::Run(const std::vector<fsstore::Feed>& feeds,
                         const RunOptions& options, Reporter& reporter) const {
  if (feeds.empty()) return {};
  reporter.Planned(feeds);
  run pass(*this, feeds, reporter);
  const size_t workers = std::min<size_t>(
      feeds.size(), static_cast<size_t>(std::max(1, options.workers)));

  if (workers == 1) {
    for (size_t i = 0; i < feeds.size(); ++i) {
      if (options.in_order) reporter.Begin(feeds[i]);
      reporter.Report(pass.Sync(i));
    }
    pass.Commit(reporter);
    return pass.SaveState();
  }

  // Both queues hold every subscription, so neither side ever waits to put.
  Queue<size_t> jobs(feeds.size());
  Queue<FeedResult> results(feeds.size());
  for (size_t i = 0; i < feeds.size(); ++i) jobs.Put(i);
  jobs.Close();

  std::vector<std::thread> pool;
  pool.reserve(workers);
  for (size_t i = 0; i < workers; ++i) {
    pool.emplace_back([&] {
      while (std::optional<size_t> job = jobs.Take()) {
        results.Put(pass.Sync(*job));
      }
    });
  }
  // The closer: the result queue ends once every worker has.
  std::thread closer([&] {
    for (std::thread& worker : pool) worker.join();
    results.Close();
  });

  // In order: results that finish early wait here for those before them.
  std::vector<std::optional<FeedResult>> early(options.in_order ? feeds.size()
                                                                : 0);
  size_t next = 0;
  if (options.in_order) reporter.Begin(feeds[0]);
  while (std::optional<FeedResult> result = results.Take()) {
    if (!options.in_order) {
      reporter.Report(*result);
      continue;
    }
    const size_t index = result->index;
    early[index] = std::move(result);
    while (next < feeds.size() && early[next]) {
      reporter.Report(*early[next]);
      early[next].reset();
      if (++next < feeds.size()) reporter.Begin(feeds[next]);
    }
  }
  closer.join();
  pass.Commit(reporter);
  return pass.SaveState();
}

}  // namespace feedsync
