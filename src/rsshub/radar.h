// Radar rules: which RSSHub routes fit a web page. An instance publishes its
// rules keyed by domain and subdomain; each rule holds address path patterns
// ("/:user/:repo/issues") and a route path ("/github/issue/:user/:repo")
// that the names a pattern captured fill in.
//
// Patterns: ":name" takes one path segment (one or more characters other
// than "/"), ":name?" as a whole segment may be absent, "*name" takes the
// rest of the path; anything else must be there as written. Paths and
// patterns are compared without a trailing "/", the query and the fragment.
//
// Example:
//   TW_TRY(auto feeds, rsshub::MatchRadar(rules_json,
//                                         "https://github.com/vuejs/core",
//                                         "https://rsshub.app"));
//   // {"https://rsshub.app/github/repos/vuejs", "User Repositories"}, ...
#ifndef TIDEWELL_RSSHUB_RADAR_H_
#define TIDEWELL_RSSHUB_RADAR_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace rsshub {

// The values a pattern captured, by name, in pattern order.
using Captures = std::vector<std::pair<std::string, std::string>>;

// The captures when `path` fits `pattern`, nullopt otherwise. Paths longer
// than 1,024 bytes and patterns of more than 32 parts fit nothing.
std::optional<Captures> MatchPattern(std::string_view pattern,
                                     std::string_view path);

// `target` with each ":name" replaced by its capture; an optional
// ":name?" segment without a capture is dropped with its "/". nullopt when
// a required name has no capture.
std::optional<std::string> FillTarget(std::string_view target,
                                      const Captures& captures);

struct RadarMatch {
  std::string url;
  std::string title;
  bool operator==(const RadarMatch&) const = default;
};

// The feeds that the rules `rules_json` (the instance's /api/radar/rules
// answer) give for the page at `page_url`: every rule of the page's domain
// and subdomain ("." for the bare domain, which also stands for "www")
// whose first fitting pattern fills its target, as `base_url` (trailing "/"
// dropped) and the filled path, or the filled address when the target is
// one. In rule order, each address once. Rules that lack a pattern or a
// target, or have members of other types, are skipped.
// Errors (kInvalid): rules that are not a JSON object; a page address that
// is not http or https.
base::Result<std::vector<RadarMatch>> MatchRadar(std::string_view rules_json,
                                                 std::string_view page_url,
                                                 std::string_view base_url);

// The rules are kept in a file between runs, since an instance's answer is
// several megabytes and changes with its releases. ReadRadarCache gives the
// kept rules when the file at `path` holds those of `instance` fetched less
// than `max_age` before `now`, nullopt otherwise (missing, unreadable, other
// instance, stale). WriteRadarCache replaces the file whole.
std::optional<std::string> ReadRadarCache(const std::string& path,
                                          std::string_view instance,
                                          base::Time now,
                                          std::chrono::seconds max_age);
base::Status WriteRadarCache(const std::string& path, std::string_view instance,
                             base::Time now, std::string_view rules);

}  // namespace rsshub

#endif  // TIDEWELL_RSSHUB_RADAR_H_
