// The one sync engine: fetches a list of subscriptions with N workers and
// stores their entries, and hands each subscription's outcome to a
// Reporter. `gazette sync`, `sync --name` and the daemon's pass differ only
// in their reporters.
//
// With a state file (state.h) the engine sends conditional requests
// (If-None-Match, If-Modified-Since) and takes a 304 as an unchanged feed;
// it fetches unconditionally when the last full answer is a day old. A 429
// or 503 with Retry-After (seconds or an HTTP date, at most a day) makes the
// subscription wait: until then it fails without a request. Within one run
// at most two requests go to one host at a time, whatever the worker count.
//
// Example:
//   feedsync::Engine engine(store, feedsync::ClientTransport(client), clock,
//                           feedsync::StatePath(folders.data));
//   MyReporter reporter;
//   engine.Run(feeds.feeds, {.workers = 4, .in_order = true}, reporter);
#ifndef TIDEWELL_FEEDSYNC_ENGINE_H_
#define TIDEWELL_FEEDSYNC_ENGINE_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/duration.h"
#include "base/error.h"
#include "base/time.h"
#include "feedsync/state.h"
#include "fsstore/store.h"
#include "http/client.h"

namespace feedsync {

// Sends one GET; safe to call from several threads at once.
using Transport = std::function<base::Result<http::Response>(
    const std::string& url, const http::Headers& headers)>;

// A transport over an HTTP client.
Transport ClientTransport(std::shared_ptr<const http::Client> client);

// The outcome of one subscription.
struct FeedResult {
  size_t index = 0;  // position in the list given to Run
  const fsstore::Feed* feed = nullptr;
  bool success = false;
  int articles = 0;  // entries mapped, as StoreFeed counts them
  int written = 0;   // articles this run wrote (StoreFeed's written)
  std::optional<base::Error> error;  // set when !success
  bool not_modified = false;         // a 304: nothing fetched, entry count kept
  bool store_failed = false;  // fetched, but some entries could not be stored
  // A full_text subscription: its new entries with a link, and those stored
  // with the article of their page (StoreFeed's pages and extracted).
  bool full_text = false;
  int pages = 0;
  int extracted = 0;
  base::Duration elapsed{};  // from the start of its fetch
};

// " (full text: M of N)" for a full_text subscription that was fetched;
// else "". The sync lines end with it.
std::string FullTextNote(const FeedResult& result);

class Reporter {
 public:
  virtual ~Reporter() = default;
  // In ordered runs, right before the engine waits for the subscription's
  // result, in list order; not called in unordered runs.
  virtual void Begin(const fsstore::Feed& /*feed*/) {}
  // Each result, from the thread that called Run, one at a time.
  virtual void Report(const FeedResult& result) = 0;
  // After every Report: a subscription reported as a success whose new
  // articles could not be named at the end of the run (see Run). `result`
  // is its result as it now stands: a failure with store_failed set. By
  // default, reported again.
  virtual void Unstored(const FeedResult& result) { Report(result); }

  // For progress displays. Planned: once, before anything is fetched, with
  // the subscriptions given to Run. Fetching and Fetched: when the sync of
  // the subscription at `index` starts and when it has ended (before its
  // result is reported); called from the thread that syncs it, so several
  // at once in runs with more than one worker.
  virtual void Planned(const std::vector<fsstore::Feed>& /*feeds*/) {}
  virtual void Fetching(size_t /*index*/) {}
  virtual void Fetched(size_t /*index*/) {}
};

struct RunOptions {
  // Subscriptions fetched at once; below 1 means 1. No more threads than
  // subscriptions are started; with one worker everything runs on the
  // calling thread.
  int workers = 1;
  // Report in list order (Begin before each); else as results arrive.
  bool in_order = false;
};

// Requests to one host at a time, within one run.
inline constexpr int kPerHostRequests = 2;
// The longest wait a server's Retry-After can impose.
inline constexpr base::Duration kMaxRetryAfter = std::chrono::hours(24);
// A feed is fetched unconditionally when its last full answer is this old.
inline constexpr base::Duration kFullFetchAge = std::chrono::hours(24);

// The wait a Retry-After value asks for at `now`: delay-seconds or an HTTP
// date, capped at kMaxRetryAfter. nullopt for a value in the past, negative
// or unreadable.
std::optional<base::Time> RetryAfterTime(std::string_view value,
                                         const base::Time& now);

class Engine {
 public:
  // `state_path` empty: no state file (every request unconditional, no
  // memory of undated entries).
  Engine(const fsstore::Store& store, Transport transport,
         const base::Clock& clock, std::string state_path = {});

  // Syncs `feeds` (which must outlive the call) and reports every one of
  // them. The new articles of the whole run wait under temporary names and
  // are named together once every subscription is done, with one flush of
  // the file system for all of them (fsstore::PassWrites); only then is the
  // state file updated, so a run cut short fetches again what it had not
  // named. Returns when every thread it started has ended; a failure to
  // write the state file is returned, after every result is reported.
  base::Status Run(const std::vector<fsstore::Feed>& feeds,
                   const RunOptions& options, Reporter& reporter) const;

 private:
  class run;

  const fsstore::Store& store_;
  Transport transport_;
  const base::Clock& clock_;
  std::string state_path_;
};

}  // namespace feedsync

#endif  // TIDEWELL_FEEDSYNC_ENGINE_H_
