// What synchronisation remembers about each subscription between runs: the
// validators of its last full answer (for conditional requests), when it was
// last fetched in full, how the last request went, until when its server
// asked us to wait, and which undated entries are already stored.
//
// The state lives in one file in the data folder (<data>/sync-state.json),
// keyed by the subscription's URL. It is a cache: a missing, empty, broken or
// unknown-version file reads as empty and is rewritten whole at the next
// save, never reported. Saves merge into what is on disk under a lock file,
// so a daemon and a `sync` command running at once keep each other's
// entries; the file is replaced atomically.
#ifndef TIDEWELL_FEEDSYNC_STATE_H_
#define TIDEWELL_FEEDSYNC_STATE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "fsstore/store.h"

namespace feedsync {

struct FeedState {
  std::string etag;           // ETag of the last full answer
  std::string last_modified;  // Last-Modified of the last full answer
  base::Time full_fetch;      // time of the last full (200) answer; zero: never
  int last_status = 0;        // HTTP status of the last answer; 0: none
  int failures = 0;           // consecutive failed fetches
  base::Time retry_after;     // no request before this; zero: no wait
  int count = 0;              // the count reported for the last full answer
  // Undated entries already stored: their links, or titles when they have
  // no link.
  std::vector<std::string> undated_links;
  std::vector<std::string> undated_titles;

  bool operator==(const FeedState&) const = default;
};

// Subscription URL to its state.
using State = std::map<std::string, FeedState, std::less<>>;

// <data>/sync-state.json.
std::string StatePath(std::string_view data_dir);

// The state in `text`; anything unreadable (not JSON, another version,
// fields of the wrong type) gives an empty state, a bad entry is dropped.
State ParseState(std::string_view text);
std::string FormatState(const State& state);

// The state file at `path`; empty when missing or unreadable.
State LoadState(const std::string& path);

// Under <path>.lock: reads the file, sets every entry of `changed`, drops
// every URL in `dropped`, and replaces the file atomically. Errors: "lock
// sync state: ...", "write sync state: ...".
base::Status UpdateState(const std::string& path, const State& changed,
                         const std::vector<std::string>& dropped = {});

// Store::RemoveFeed, then drops the state of the removed subscriptions' URLs
// (a state that cannot be updated is left for the next save to carry; it
// names no subscription any more and is never read).
base::Status RemoveFeed(const fsstore::Store& store, const std::string& name,
                        const std::string& state_path);

}  // namespace feedsync

#endif  // TIDEWELL_FEEDSYNC_STATE_H_
