/*
 * Searches GitHub repositories over HTTP, decodes the JSON answer into records, and checks the
 * form of "owner/repo" text. SearchRepos builds the URL with searchText, sends it through the
 * client's HTTP object and passes a 200 body to parseSearchResponse. Decoding stops at the first
 * bad member, so a caller gets the whole list or an error, not a part of it. CheckRepository
 * stands apart and makes no request.
 */
#include "github/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/json_nesting.h"

namespace github {

namespace {

using nlohmann::json;

constexpr std::chrono::seconds kTimeout{60};

constexpr char kRateLimited[] =
    "rate limit exceeded. Set GITHUB_TOKEN environment variable";

// Decoding failures all pass through here, so they share one prefix and the kInvalid kind.
std::unexpected<base::Error> decodeError(std::string_view what) {
  return base::Fail(fmt::format("decode search response: {}", what),
                    base::ErrorKind::kInvalid);
}

// A text member; missing or null leaves `out` empty.
base::Status readText(const json& item, const char* key, size_t index,
                      std::string* out) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return {};
  if (!it->is_string()) {
    return decodeError(fmt::format("item {}: member \"{}\" is {}, not a string",
                                   index, key, it->type_name()));
  }
  *out = it->get<std::string>();
  return {};
}

// An integer member; missing or null leaves `out` zero.
base::Status readInt(const json& item, const char* key, size_t index,
                     int64_t* out) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return {};
  // The unsigned test must come first, because is_number_integer is also true for unsigned values.
  // A number above INT64_MAX, such as 9223372036854775808, falls through to the error instead of
  // wrapping to a negative; a float such as 5.0 ends there too.
  if (it->is_number_unsigned()) {
    if (it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
      *out = static_cast<int64_t>(it->get<uint64_t>());
      return {};
    }
  } else if (it->is_number_integer()) {
    *out = it->get<int64_t>();
    return {};
  }
  return decodeError(
      fmt::format("item {}: member \"{}\" is not an integer", index, key));
}

base::Result<Repository> readRepository(const json& item, size_t index) {
  Repository repo;
  // A null element decodes as an empty record, as a missing member does.
  if (item.is_null()) return repo;
  if (!item.is_object()) {
    return decodeError(
        fmt::format("item {}: {}, not an object", index, item.type_name()));
  }
  TW_TRY_STATUS(readText(item, "full_name", index, &repo.full_name));
  TW_TRY_STATUS(readText(item, "description", index, &repo.description));
  TW_TRY_STATUS(readInt(item, "stargazers_count", index, &repo.stars));
  TW_TRY_STATUS(readText(item, "html_url", index, &repo.url));
  return repo;
}

}  // namespace

// Writes the same keys that readRepository reads, so a renamed key has to change in both places to
// keep them alike.
output::Json Repository::ToJson() const {
  return output::Json::Object()
      .Set("full_name", full_name)
      .Set("description", description)
      .Set("stargazers_count", stars)
      .Set("html_url", url);
}

base::Result<SearchResponse> parseSearchResponse(std::string_view body) {
  // Runs before json::parse, so no tree is built for a body whose nesting is refused.
  if (base::Status nesting = base::CheckJsonNesting(body); !nesting) {
    return decodeError(nesting.error().message());
  }
  json value;
  try {
    value = json::parse(body);
  } catch (const json::exception& e) {
    return decodeError(base::JsonErrorMessage(e));
  }
  if (!value.is_object()) {
    return decodeError(
        fmt::format("answer is {}, not an object", value.type_name()));
  }
  SearchResponse response;
  auto items = value.find("items");
  // A missing or null list leaves `items` disengaged, while "[]" yields an engaged, empty vector;
  // callers can tell the two apart.
  if (items == value.end() || items->is_null()) return response;
  if (!items->is_array()) {
    return decodeError(fmt::format("member \"items\" is {}, not an array",
                                   items->type_name()));
  }
  // The optional must hold a vector before reserve and push_back dereference it.
  response.items.emplace();
  response.items->reserve(items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    TW_TRY(Repository repo, readRepository((*items)[i], i));
    response.items->push_back(std::move(repo));
  }
  return response;
}

// For example, "json", "go" and 10 give "json+language:go+stars:>10". The star bound is strict, so
// a repository with exactly 10 is left out, and zero or less adds no bound.
std::string searchText(std::string_view query, std::string_view language,
                       int64_t min_stars) {
  // The "+" between the parts is an encoded blank: the API reads the query
  // and its qualifiers as one search text.
  std::string text = http::QueryEscape(query);
  if (!language.empty()) {
    text += "+language:";
    text += http::QueryEscape(language);
  }
  if (min_stars > 0) text += fmt::format("+stars:>{}", min_stars);
  return text;
}

Client::Client(config::Config config, std::string api_base)
    : config_(std::move(config)), api_base_(std::move(api_base)) {
  // Default User-Agent (GitHub refuses requests without one) and proxies
  // from the standard environment variables.
  http::Options options;
  options.timeout = kTimeout;
  http_ = std::make_unique<http::Client>(std::move(options));
}

// A moved-from client has lost its HTTP object, so it must not be searched with until it is
// assigned again.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

base::Result<std::optional<std::vector<Repository>>> Client::SearchRepos(
    std::string_view query, std::string_view language,
    int64_t min_stars) const {
  const std::string url =
      fmt::format("{}/search/repositories?q={}&sort=stars&order=desc",
                  api_base_, searchText(query, language, min_stars));
  http::Headers headers;
  if (!config_.github.token.empty()) {
    headers.emplace_back("Authorization", "Bearer " + config_.github.token);
  }
  headers.emplace_back("Accept", "application/vnd.github.v3+json");
  TW_TRY(http::Response resp, http_->Get(url, headers));
  // Tested ahead of the general status check, which would drop the hint about the token.
  if (resp.status == 403) return base::Fail(kRateLimited);
  if (resp.status != 200) {
    return base::Failf("GitHub API returned {}", resp.status);
  }
  TW_TRY(SearchResponse answer, parseSearchResponse(resp.body));
  // The explicit move is needed: `items` is a member of a local, so a plain return would copy the
  // list.
  return std::move(answer.items);
}

Client NewClient(config::Config config) { return Client(std::move(config)); }

namespace {

// Accepts 1 to 39 letters, digits and single inner hyphens: "a-b" passes, "a--b" and "-a" fail.
// The empty test comes first because front() and back() need a character.
bool validOwner(std::string_view owner) {
  if (owner.empty() || owner.size() > 39 || owner.front() == '-' ||
      owner.back() == '-' || owner.find("--") != std::string_view::npos) {
    return false;
  }
  return std::all_of(owner.begin(), owner.end(), [](char c) {
    // isalnum is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
  });
}

bool validName(std::string_view name) {
  if (name.empty() || name.size() > 100 || name == "." || name == "..") {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' ||
           c == '-' || c == '_';
  });
}

}  // namespace

base::Status CheckRepository(std::string_view text) {
  const std::size_t slash = text.find('/');
  // Without the npos test, text with no slash would pass as both parts, since npos + 1 wraps to 0.
  // The split is at the first slash, so "a/b/c" leaves "b/c", which validName refuses.
  if (slash == std::string_view::npos || !validOwner(text.substr(0, slash)) ||
      !validName(text.substr(slash + 1))) {
    return base::Fail(
        fmt::format("invalid repository \"{}\": expected owner/repo", text),
        base::ErrorKind::kInvalid);
  }
  return {};
}

}  // namespace github
