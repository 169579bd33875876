// Feed synchronisation below the engine: turning the entries of a fetched
// feed into article files, and one concurrent pass over every subscription
// with the daemon's lines (a reporter over the engine of engine.h), which
// the sync benchmark drives; the programs sync through gazette::Service.
#ifndef TIDEWELL_FEEDSYNC_FEEDSYNC_H_
#define TIDEWELL_FEEDSYNC_FEEDSYNC_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/time.h"
#include "extract/extract.h"
#include "feedsync/state.h"
#include "fsstore/store.h"
#include "http/client.h"
#include "output/output.h"
#include "rss/feed.h"

namespace feedsync {

// The article stored for one entry of the subscription `feed`. An entry
// without a publication time is dated with the current local time; one
// without content keeps its description as the body.
fsstore::Article ToArticle(rss::Item item, const fsstore::Feed& feed);
// The same, dating an undated entry with `now`.
fsstore::Article ToArticle(rss::Item item, const fsstore::Feed& feed,
                           const base::Time& now);

// Pages fetched for one subscription's new entries in one pass, at most.
inline constexpr int kMaxFullTextPages = 50;

// How StoreFeed fetches the pages of a full_text subscription's new entries.
struct FullText {
  extract::Getter get;  // the sync's own: its host share, time-outs, waits
  int max_pages = kMaxFullTextPages;
};

// What StoreFeed did with a feed's entries.
struct Stored {
  int count = 0;    // entries SaveArticle accepted, those already on disk too
  int written = 0;  // of those, the ones this call wrote: the new articles
  // Of a full_text subscription: its new entries with a link, and those
  // whose body is the article of their page.
  int pages = 0;
  int extracted = 0;
  // Set when some entries could not be stored: "could not store F of N
  // entries: <the first failure>". The entries stored are kept.
  std::optional<base::Error> error;
};

// Stores every entry of `parsed` in document order (one batch,
// Store::SaveArticles), after removing what killed writes left in the
// feed's folders. An entry that cannot be stored does not stop the others.
// The entries' texts are moved into the articles, not copied.
Stored StoreFeed(const fsstore::Store& store, const fsstore::Feed& feed,
                 rss::Feed parsed);
// The same, remembering undated entries in `state`: one whose link (title,
// when it has no link) `state` lists is already stored and counts without
// being stored again under a new date. On return `state` lists this feed's
// undated entries that are stored, so entries the feed dropped are
// forgotten. Undated entries are dated with `clock`.
//
// With `full_text` and a subscription that asks for it, each new entry (one
// whose link no stored article of the feed has) is fetched, up to
// max_pages of them, and stored with the article found on its page as its
// body; a page that cannot be fetched or holds no article leaves the
// feed's own text.
//
// With `pass`, the new articles wait under temporary names for
// pass->Commit() (see fsstore::PassWrites); `written` counts them.
Stored StoreFeed(const fsstore::Store& store, const fsstore::Feed& feed,
                 rss::Feed parsed, const base::Clock& clock, FeedState* state,
                 const FullText* full_text = nullptr,
                 fsstore::PassWrites* pass = nullptr);

// Workers of a pass: `concurrency`, or 5 when below 1; at most one per
// subscription.
int WorkerCount(int64_t concurrency, size_t subscriptions);

// Makes the one HTTP client of a pass.
using ClientFactory =
    std::function<base::Result<std::shared_ptr<http::Client>>()>;

struct Options {
  // Where the pass's lines go.
  output::Printer printer;
  // Empty: rss::NewHTTPClient without settings (the environment's proxies,
  // 120-second time-out). Programs pass their context's NewFeedClient.
  ClientFactory new_client;
  // Elapsed times and undated entries; null: the system clock.
  const base::Clock* clock = nullptr;
  // The sync state file (StatePath); empty: none.
  std::string state_path = {};
};

// The outcome of a pass.
struct Counts {
  int succeeded = 0;  // subscriptions fetched, parsed and stored
  int failed = 0;     // subscriptions that could not be
  int articles = 0;   // sum of StoreFeed over the successful ones
};

// One concurrent pass over `feeds.feeds` on the engine with WorkerCount
// workers sharing one client; the calling thread alone prints and counts the
// results as they arrive:
//   "  Concurrency: N workers", then per subscription "  [name] OK: N
//   articles" or "  [name] Failed: <error>", then "  Elapsed: 1.234s".
// Without subscriptions it prints nothing and returns zeros. When the client
// cannot be made it prints "Error: Failed to create HTTP client: <error>" on
// the error stream and returns zeros. Every thread it starts has ended when
// it returns.
Counts doSync(const fsstore::Store& store, const fsstore::FeedsConfig& feeds,
              const Options& options = {});

}  // namespace feedsync

#endif  // TIDEWELL_FEEDSYNC_FEEDSYNC_H_
