// What synchronisation remembers about each subscription between runs: the
// validators of its last full answer (for conditional requests), when it was
// last fetched in full, how the last request went, until when its server
// asked us to wait, and which undated entries are already stored.
//
// The state lives in one file in the data folder (<data>/sync-state.json),
// keyed by what decides where a subscription's articles go: its URL and its
// feed folder (StateKey). A subscription moved to another category or
// renamed thus starts afresh, with an unconditional request, instead of
// taking a 304 for articles its new folder never got. It is a cache: a missing,
// empty, broken or unknown-version file reads as empty and is rewritten whole
// at the next save, never reported. Saves merge into what is on disk under a
// lock file, so a daemon and a `sync` command running at once keep each other's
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

// StateKey to its state.
using State = std::map<std::string, FeedState, std::less<>>;

// "<url> <feed folder>" (fsstore::FeedFolder). Files written before the
// folder was part of the key hold the URL alone; the engine reads such an
// entry for a subscription of that URL until its first save replaces it.
std::string StateKey(const fsstore::Feed& feed);

// The keys of the subscriptions in `feeds`.
std::vector<std::string> StateKeys(const std::vector<fsstore::Feed>& feeds);

// <data>/sync-state.json.
std::string StatePath(std::string_view data_dir);

// The state in `text`; anything unreadable (not JSON, another version,
// fields of the wrong type) gives an empty state, a bad entry is dropped.
State ParseState(std::string_view text);
std::string FormatState(const State& state);

// The state file at `path`; empty when missing or unreadable.
State LoadState(const std::string& path);

// Which entries a save keeps besides those it sets.
struct Keep {
  bool all = true;
  // With `all` false: the keys of the subscriptions there are now; every
  // other entry is dropped.
  std::vector<std::string> keys;
};

// Under <path>.lock: reads the file, sets every entry of `changed`, drops
// the entries `keep` does not keep, and replaces the file atomically (only
// when something changed). Errors: "lock sync state: ...", "write sync
// state: ...".
base::Status UpdateState(const std::string& path, const State& changed,
                         const Keep& keep = {});

// Drops the entries of subscriptions that feeds.yaml of `store` no longer
// lists (nothing when it cannot be read). Errors: those of UpdateState.
base::Status PruneState(const fsstore::Store& store,
                        const std::string& state_path);

}  // namespace feedsync

#endif  // TIDEWELL_FEEDSYNC_STATE_H_
