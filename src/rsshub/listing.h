// The GitHub answers that a route sync reads: the contents listing of the
// route folders and, when that listing is cut at its cap, the git tree of the
// same folder.
#ifndef TIDEWELL_RSSHUB_LISTING_H_
#define TIDEWELL_RSSHUB_LISTING_H_

#include <cstddef>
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

// The contents endpoint answers at most this many entries of a folder.
inline constexpr std::size_t kContentsListingCap = 1000;

// Decodes a contents listing: a JSON array of objects whose "name", "path"
// and "type" are texts when present (null leaves them empty).
base::Result<std::vector<GitHubContent>> parseRouteList(std::string_view body);

// The sha of the folder `name` in a contents listing (of lib: "routes").
// Errors (kInvalid): a listing that does not decode, no such folder, or a
// sha that is not hexadecimal.
base::Result<std::string> folderSha(std::string_view listing,
                                    std::string_view name);

// Decodes a git trees answer ({"sha", "tree": [{"path", "type", ...}],
// "truncated"}) of the folder `folder` ("lib/routes") into listing entries:
// a "tree" becomes a "dir", a "blob" a "file", other types stay as they are.
// A truncated tree is an error: it would leave routes out unnoticed.
base::Result<std::vector<GitHubContent>> parseGitTree(std::string_view body,
                                                      std::string_view folder);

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
