// The route client of scout: refreshes the route cache from the RSSHub
// source listing on GitHub, searches the cache (and, on request, an external
// search service) and reads single routes.
#ifndef TIDEWELL_RSSHUB_CLIENT_H_
#define TIDEWELL_RSSHUB_CLIENT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "http/client.h"
#include "rsshub/listing.h"
#include "storage/storage.h"

namespace rsshub {

// The GitHub REST API; only tests pass another address to Client.
inline constexpr char kGitHubAPI[] = "https://api.github.com";

// Decodes an answer of the external search service: a JSON array of route
// objects, or an object whose "routes" member is one.
base::Result<std::vector<storage::Route>> parseExternalRoutes(
    std::string_view body);

class Client {
 public:
  // Takes over an open cache. `github_api` is the base address of the
  // GitHub REST API (kGitHubAPI in the program).
  Client(storage::Storage storage, config::Config config,
         std::string github_api = kGitHubAPI);
  Client(Client&&) noexcept = default;
  Client& operator=(Client&&) = delete;
  ~Client();

  // Saves one route per folder of the listing; returns how many were saved.
  // A listing cut at the contents endpoint's cap is completed from the git
  // tree of the folder first. Errors: "fetch route list: ...", nothing saved;
  // "save routes: ..." (the cache could not be written, e.g. locked by
  // another writer past the busy time-out; nothing is saved then).
  base::Result<int> Sync();
  // The cache's matches, then, when `external` is set and an external API is
  // configured, that service's routes. nullopt when there are none at all.
  base::Result<std::optional<std::vector<storage::Route>>> Search(
      const std::string& query, bool external);
  // The route at `path`; a missing leading "/" is added.
  base::Result<storage::Route> GetRoute(const std::string& path);
  base::Status Close();

 private:
  // The body of a 200 answer to GET <github_api><path><suffix>; another
  // status is "github API returned <status>".
  base::Result<std::string> getGitHub(const char* path,
                                      std::string_view suffix = {});
  base::Result<std::vector<GitHubContent>> fetchRouteList();
  // Every entry of lib/routes, from its git tree.
  base::Result<std::vector<GitHubContent>> fetchRouteTree();
  base::Result<std::vector<storage::Route>> searchExternal(
      const std::string& query);
  // Saves the route of each folder in `listing` in one transaction; the
  // number saved. Fails when the transaction cannot be written.
  base::Result<int> saveRoutes(const std::vector<GitHubContent>& listing);
  // The HTTP client, made on first use: search and info mostly need none,
  // and making one sets up libcurl and its TLS library.
  http::Client& httpClient();

  storage::Storage storage_;
  config::Config config_;
  std::unique_ptr<http::Client> http_;  // see httpClient()
  std::string github_api_;
};

// Creates the data folder `data_dir` and opens routes.db in it, for a client
// with the settings `config`.
base::Result<Client> NewClient(config::Config config,
                               const std::string& data_dir);

}  // namespace rsshub

#endif  // TIDEWELL_RSSHUB_CLIENT_H_
