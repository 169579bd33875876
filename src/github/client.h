// The GitHub repository search of repowatch.
#ifndef TIDEWELL_GITHUB_CLIENT_H_
#define TIDEWELL_GITHUB_CLIENT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "http/client.h"
#include "output/json.h"

namespace github {

// The GitHub REST API; only tests pass another address to Client.
inline constexpr char kAPIBaseURL[] = "https://api.github.com";

// One search hit, read from the API's answer and printed under the same keys.
struct Repository {
  std::string full_name;    // "full_name": owner/name
  std::string description;  // "description": empty when missing or null
  int64_t stars = 0;        // "stargazers_count"
  std::string url;          // "html_url"

  output::Json ToJson() const;
};

// The answer page of a search. `items` is nullopt when the answer has no
// "items" member or a null one, so it prints as null rather than [].
struct SearchResponse {
  std::optional<std::vector<Repository>> items;
};

// Decodes a search answer: one JSON object, other members ignored.
// Errors: "decode search response: <what is wrong>".
base::Result<SearchResponse> parseSearchResponse(std::string_view body);

// "<query>[+language:<language>][+stars:><min_stars>]", query and language
// encoded as URL query components.
std::string searchText(std::string_view query, std::string_view language,
                       int64_t min_stars);

// Whether `text` has the shape of a GitHub repository, "owner/repo": an
// owner of 1 to 39 letters, digits and inner single hyphens, and a name of
// 1 to 100 letters, digits, ".", "-" and "_" other than "." and "..". A
// feed address is built from it, so nothing else (no "..", "?", "#", "/")
// may reach the address. Error (kInvalid): "invalid repository \"<text>\":
// expected owner/repo".
base::Status CheckRepository(std::string_view text);

class Client {
 public:
  // Reads the token (github.token, GITHUB_TOKEN already applied) from
  // `config`. `api_base` is the API's address without a trailing "/".
  explicit Client(config::Config config, std::string api_base = kAPIBaseURL);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // One GET of the repository search, sorted by stars, most first. The
  // answer's items in the API's order (nullopt: no item list). Errors: the
  // HTTP client's; "rate limit exceeded. Set GITHUB_TOKEN environment
  // variable" on 403; "GitHub API returned <status>" on any other status
  // but 200; those of parseSearchResponse.
  base::Result<std::optional<std::vector<Repository>>> SearchRepos(
      std::string_view query, std::string_view language,
      int64_t min_stars) const;

 private:
  config::Config config_;
  std::string api_base_;
  std::unique_ptr<http::Client> http_;
};

// A Client for the GitHub API with the settings `config` (as loaded by the
// program).
Client NewClient(config::Config config);

}  // namespace github

#endif  // TIDEWELL_GITHUB_CLIENT_H_
