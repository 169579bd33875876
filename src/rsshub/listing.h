// The GitHub contents listing that a route sync reads.
#ifndef TIDEWELL_RSSHUB_LISTING_H_
#define TIDEWELL_RSSHUB_LISTING_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace rsshub {

// One entry of the GitHub contents listing.
struct GitHubContent {
  std::string name;
  std::string path;
  std::string type;  // "dir", "file", "symlink", ...
  bool operator==(const GitHubContent&) const = default;
};

// Decodes a contents listing: a JSON array of objects whose "name", "path"
// and "type" are texts when present (null leaves them empty).
base::Result<std::vector<GitHubContent>> parseRouteList(std::string_view body);

// The two readers behind parseRouteList, apart for tests.
//
// readPlainListing reads the usual listing, plain ASCII JSON without
// escapes, in one quick pass; for anything else, an error included, it
// answers nullopt and leaves the input to decodeListing, the general JSON
// decoder, whose results and messages are the ones reported.
std::optional<std::vector<GitHubContent>> readPlainListing(
    std::string_view body);
base::Result<std::vector<GitHubContent>> decodeListing(std::string_view body);

}  // namespace rsshub

#endif  // TIDEWELL_RSSHUB_LISTING_H_
