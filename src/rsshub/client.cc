#include "rsshub/client.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "base/file.h"
#include "base/time.h"

namespace rsshub {

namespace {

// Calls `save(const storage::Route&)` with the route of each folder in
// `listing`, in order, until it returns false. One Route is refilled for
// each folder, so its texts keep their room.
template <typename Save>
void forEachRoute(const std::vector<GitHubContent>& listing,
                  const std::string& base_url, Save save) {
  storage::Route route;
  for (const GitHubContent& entry : listing) {
    if (entry.type != "dir") continue;
    route.path.assign("/").append(entry.name);
    route.name.assign(entry.name);
    route.description.assign("RSSHub route for ").append(entry.name);
    // Joined as they are: a base URL ending in "/" gives "//".
    route.example.assign(base_url).append(route.path);
    if (!save(route)) return;
  }
}

using nlohmann::json;

// The listing of the top-level route folders of the RSSHub sources, the
// listing of their parent (which names the routes folder's git tree) and
// the git trees endpoint.
constexpr char kRouteListPath[] = "/repos/DIYgod/RSSHub/contents/lib/routes";
constexpr char kLibListPath[] = "/repos/DIYgod/RSSHub/contents/lib";
constexpr char kTreesPath[] = "/repos/DIYgod/RSSHub/git/trees/";

constexpr std::chrono::seconds kTimeout{120};

base::Result<json> parseJson(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return base::Fail(base::JsonErrorMessage(e), base::ErrorKind::kInvalid);
  }
}

std::string_view typeName(const json& value) { return value.type_name(); }

// A text member; a missing or null member is "".
base::Status readText(const json& object, const char* key, std::string* out,
                      std::string_view what) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) {
    return base::Fail(fmt::format("{}: member \"{}\" is {}, not a string", what,
                                  key, typeName(*it)),
                      base::ErrorKind::kInvalid);
  }
  *out = it->get<std::string>();
  return {};
}

base::Result<storage::Route> readExternalRoute(const json& value,
                                               size_t index) {
  const std::string what = fmt::format("route {}", index);
  if (!value.is_object()) {
    return base::Fail(
        fmt::format("{}: {}, not an object", what, typeName(value)),
        base::ErrorKind::kInvalid);
  }
  storage::Route route;
  TW_TRY_STATUS(readText(value, "path", &route.path, what));
  TW_TRY_STATUS(readText(value, "name", &route.name, what));
  TW_TRY_STATUS(readText(value, "description", &route.description, what));
  TW_TRY_STATUS(readText(value, "example", &route.example, what));
  if (auto id = value.find("id"); id != value.end() && !id->is_null()) {
    if (id->is_number_integer() && !id->is_number_unsigned()) {
      route.id = id->get<int64_t>();
    } else if (id->is_number_unsigned() &&
               id->get<uint64_t>() <= uint64_t{INT64_MAX}) {
      route.id = static_cast<int64_t>(id->get<uint64_t>());
    } else {
      return base::Fail(
          fmt::format("{}: member \"id\" is not an integer", what),
          base::ErrorKind::kInvalid);
    }
  }
  std::string created;
  TW_TRY_STATUS(readText(value, "created_at", &created, what));
  if (!created.empty()) {
    TW_TRY(base::Time when, base::ParseRFC3339(created));
    route.created_at = when.UTC();
  }
  return route;
}

}  // namespace

base::Result<std::vector<storage::Route>> parseExternalRoutes(
    std::string_view body) {
  TW_TRY(json value, parseJson(body));
  const json* list = &value;
  if (value.is_object()) {
    auto it = value.find("routes");
    if (it == value.end()) {
      return base::Fail("answer has no \"routes\" member",
                        base::ErrorKind::kInvalid);
    }
    list = &*it;
  }
  if (!list->is_array()) {
    return base::Fail(
        fmt::format("routes are {}, not an array", typeName(*list)),
        base::ErrorKind::kInvalid);
  }
  std::vector<storage::Route> routes;
  routes.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    TW_TRY(storage::Route route, readExternalRoute((*list)[i], i));
    routes.push_back(std::move(route));
  }
  return routes;
}

Client::Client(storage::Storage storage, config::Config config,
               std::string github_api)
    : storage_(std::move(storage)),
      config_(std::move(config)),
      github_api_(std::move(github_api)) {}

Client::~Client() = default;

http::Client& Client::httpClient() {
  if (!http_) {
    http::Options options;
    options.timeout = kTimeout;
    http_ = std::make_unique<http::Client>(std::move(options));
  }
  return *http_;
}

base::Result<Client> NewClient(config::Config config,
                               const std::string& data_dir) {
  TW_TRY_STATUS(config::EnsureDir(data_dir));
  TW_TRY(storage::Storage store,
         storage::New(base::JoinPath({data_dir, "routes.db"})));
  return Client(std::move(store), std::move(config));
}

base::Result<std::vector<GitHubContent>> Client::fetchRouteList() {
  // No headers of our own: the client's default User-Agent is what GitHub
  // requires, and the listing needs no token.
  TW_TRY(std::string body, getGitHub(kRouteListPath));
  return parseRouteList(body);
}

base::Result<std::string> Client::getGitHub(const char* path,
                                            std::string_view suffix) {
  TW_TRY(http::Response resp,
         httpClient().Get(fmt::format("{}{}{}", github_api_, path, suffix)));
  if (resp.status != 200) {
    return base::Failf("github API returned {}", resp.status);
  }
  return std::move(resp.body);
}

base::Result<std::vector<GitHubContent>> Client::fetchRouteTree() {
  TW_TRY(std::string lib, getGitHub(kLibListPath));
  TW_TRY(std::string sha, folderSha(lib, "routes"));
  TW_TRY(std::string tree, getGitHub(kTreesPath, sha));
  return parseGitTree(tree, "lib/routes");
}

base::Result<int> Client::Sync() {
  auto listing = fetchRouteList();
  if (!listing) return base::WrapFail("fetch route list", listing.error());
  // A listing at the endpoint's cap has lost the folders after it; the git
  // tree of the same folder has them all. Half a cache is never saved.
  if (listing->size() >= kContentsListingCap) {
    auto full = fetchRouteTree();
    if (!full) {
      return base::WrapFail(
          fmt::format("fetch route list: complete the {}-entry listing "
                      "from the git tree",
                      kContentsListingCap),
          full.error());
    }
    listing = std::move(full);
  }
  auto saved = saveRoutes(*listing);
  if (!saved) return base::WrapFail("save routes", saved.error());
  return saved;
}

base::Result<int> Client::saveRoutes(
    const std::vector<GitHubContent>& listing) {
  const std::string& base_url = config_.rsshub.base_url;
  // One transaction: one commit for the whole listing instead of one per
  // route, and a sync that cannot write its routes (the cache locked by
  // another writer past the busy time-out, a full disk) fails as a whole
  // instead of keeping some of them.
  TW_TRY(storage::Transaction tx, storage_.Begin());
  int saved = 0;
  std::optional<base::Error> lost;
  forEachRoute(listing, base_url, [&](const storage::Route& route) {
    base::Status done = storage_.SaveRoute(route);
    if (done) {
      ++saved;
    } else if (!storage_.InTransaction()) {
      lost = done.error();  // SQLite rolled the whole transaction back
    }
    // A single route that cannot be saved is skipped.
    return !lost;
  });
  if (lost) return std::unexpected(*lost);
  TW_TRY_STATUS(tx.Commit());
  return saved;
}

base::Result<std::optional<std::vector<storage::Route>>> Client::Search(
    const std::string& query, bool external) {
  TW_TRY(auto routes, storage_.SearchRoutes(query));
  if (external && !config_.rsshub.external_api.empty()) {
    // The external service is optional: any failure there leaves the local
    // matches alone, silently.
    if (auto more = searchExternal(query); more && !more->empty()) {
      if (!routes) routes.emplace();
      routes->insert(routes->end(), std::make_move_iterator(more->begin()),
                     std::make_move_iterator(more->end()));
    }
  }
  return routes;
}

base::Result<std::vector<storage::Route>> Client::searchExternal(
    const std::string& query) {
  const std::string url = fmt::format(
      "{}/search?q={}", config_.rsshub.external_api, http::QueryEscape(query));
  TW_TRY(http::Response resp, httpClient().Get(url));
  if (resp.status != 200) {
    return base::Failf("external API returned {}", resp.status);
  }
  return parseExternalRoutes(resp.body);
}

base::Result<storage::Route> Client::GetRoute(const std::string& path) {
  if (path.starts_with('/')) return storage_.GetRoute(path);
  return storage_.GetRoute("/" + path);
}

base::Status Client::Close() { return storage_.Close(); }

}  // namespace rsshub
