// Radar rules: which RSSHub routes fit a web page. An instance publishes its
// rules keyed by domain and subdomain; each rule holds address patterns
// ("/:user/:repo/issues") and a route path ("/github/issue/:user/:repo")
// that the names a pattern captured fill in.
//
// Patterns, after the path: an optional "?query" whose pairs must all be in
// the page's query (in any order, among others), and an optional
// "#fragment" matched like a path against the page's fragment; without them
// the page's query and fragment are ignored. In each part:
//   :name      one or more characters other than "/"
//   :name?     a whole segment that may be absent, or inside a segment
//              ("/:id?.htm") a possibly empty run
//   :name*     a whole segment: zero or more segments ("a/b/c")
//   :name+     a whole segment: one or more segments
//   :name{re}  as :name, :name+ or :name* for the expressions "[^/]+", ".+"
//              and ".*"; a pattern with another expression fits nothing
//   *, *name   any run of characters, "/" included, the longest that fits;
//              a whole "/*" segment may be absent
// Anything else must be there as written. Paths compare without trailing
// "/" and with percent-encoding in one form (non-ASCII bytes encoded,
// unreserved characters decoded, hex digits upper case), so "/café" and
// "/caf%C3%A9" are the same page.
//
// Route paths (targets) take the same names; ":name{re}" and
// ":name{re}?" fill like ":name" and ":name?", and "*" takes what the
// pattern's bare "*" captured.
//
// Example:
//   TW_TRY(auto feeds, rsshub::MatchRadar(rules_json,
//                                         "https://github.com/vuejs/core",
//                                         "https://rsshub.app"));
//   // {"https://rsshub.app/github/repos/vuejs", "User Repositories"}, ...
#ifndef TIDEWELL_RSSHUB_RADAR_H_
#define TIDEWELL_RSSHUB_RADAR_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace rsshub {

// The values a pattern captured, by name, in pattern order; a bare "*"
// is named "*".
using Captures = std::vector<std::pair<std::string, std::string>>;

// The captures when `page` (a page address's path, with its query and
// fragment if any) fits `pattern`, nullopt otherwise. Parts longer than
// 1,024 bytes and patterns of more than 32 parts in a path, query or
// fragment fit nothing.
std::optional<Captures> MatchPattern(std::string_view pattern,
                                     std::string_view page);

// `target` with each name replaced by its capture; an optional segment
// without a capture is dropped with its "/". nullopt when a required name,
// or the "*", has no capture. The result's percent-encoding is in the form
// above.
std::optional<std::string> FillTarget(std::string_view target,
                                      const Captures& captures);

// `text` with its percent-encoding in the one form patterns and paths are
// compared in.
std::string NormalizePercentEncoding(std::string_view text);

struct RadarMatch {
  std::string url;
  std::string title;
  bool operator==(const RadarMatch&) const = default;
};

// An instance's rules split by domain, so that matching a page reads only
// the rules of the page's own domains.
class RadarIndex {
 public:
  RadarIndex() = default;

  // Splits a /api/radar/rules answer. Domains whose rules are not an
  // object are left out. Errors (kInvalid): not JSON, nested deeper than
  // 32 levels, not an object.
  static base::Result<RadarIndex> Parse(std::string_view rules_json);
  // Reads what Serialize wrote; nullopt for anything else.
  static std::optional<RadarIndex> Deserialize(std::string text);
  // One line per domain, in byte order: the domain, a tab, its rules as
  // JSON on one line.
  const std::string& Serialize() const { return text_; }

  // The JSON text of a domain's rules; empty when there are none.
  std::string_view Find(std::string_view domain) const;
  std::size_t size() const { return entries_.size(); }

 private:
  // Offsets into text_, so copies and moves stay valid.
  struct Entry {
    std::size_t domain_at;
    std::size_t domain_size;
    std::size_t rules_at;
    std::size_t rules_size;
  };
  std::string_view domainOf(const Entry& entry) const;

  std::string text_;
  std::vector<Entry> entries_;  // in domain order
};

// The feeds that the rules give for the page at `page_url`: every rule of
// the page's domain and subdomain ("." for the bare domain; "www" and "."
// stand for each other when only one is listed) whose first fitting pattern
// fills its target, as `base_url` (trailing "/" dropped) and the filled
// path. A target that is a full address counts only when it is on
// `base_url`; a filled path with a "." or ".." segment never counts. In rule
// order, each address once. Rules that lack a pattern or a target, or have
// members of other types, are skipped.
// Errors (kInvalid): a page address that is not http or https; the rules
// of one of the page's domains are not JSON (only from a damaged index).
base::Result<std::vector<RadarMatch>> MatchRadar(const RadarIndex& rules,
                                                 std::string_view page_url,
                                                 std::string_view base_url);
// The same on a /api/radar/rules answer, with RadarIndex::Parse's errors.
base::Result<std::vector<RadarMatch>> MatchRadar(std::string_view rules_json,
                                                 std::string_view page_url,
                                                 std::string_view base_url);

// The rules are kept in a file between runs, since an instance's answer is
// about a megabyte and changes with its releases. ReadRadarCache gives the
// kept rules when the file at `path` is a regular file of at most 64 MiB
// holding, whole and unchanged, those of `instance` fetched less than
// `max_age` before `now`; nullopt otherwise (missing, not a file, too
// large, cut short, garbled, other instance, stale). WriteRadarCache
// replaces the file whole.
std::optional<RadarIndex> ReadRadarCache(const std::string& path,
                                         std::string_view instance,
                                         base::Time now,
                                         std::chrono::seconds max_age);
base::Status WriteRadarCache(const std::string& path, std::string_view instance,
                             base::Time now, const RadarIndex& rules);

}  // namespace rsshub

#endif  // TIDEWELL_RSSHUB_RADAR_H_
