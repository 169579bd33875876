// An RSSHub instance's own API: the routes of a namespace
// (/api/namespace/<namespace>) and the radar rules (/api/radar/rules).
// Errors name the instance, so a user with several instances sees which one
// failed.
//
// Example:
//   rsshub::Instance instance(cfg.rsshub.base_url, http);
//   TW_TRY(auto routes, instance.NamespaceRoutes("github"));
//   printer.JSON(routes);
#ifndef TIDEWELL_RSSHUB_INSTANCE_H_
#define TIDEWELL_RSSHUB_INSTANCE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/client.h"
#include "output/json.h"

namespace rsshub {

struct RouteParameter {
  struct Option {
    std::string value;
    std::string label;
  };
  std::string name;
  std::string description;
  std::optional<std::string> default_value;
  std::vector<Option> options;
};

// One route of a namespace, as scout routes prints it.
struct InstanceRoute {
  std::string path;     // "/github/issue/:user/:repo/:state?/:labels?"
  std::string name;     // "Repo Issues"
  std::string example;  // "/github/issue/vuejs/core"
  std::string url;      // the instance's address and the example; "" without
  std::vector<RouteParameter> parameters;
  std::vector<std::string> categories;
  bool require_config = false;
  bool require_browser = false;
  bool anti_crawler = false;

  // path, name, example, url, parameters (name -> {description, default,
  // options}, the last two only where given), categories, require_config,
  // require_browser, anti_crawler.
  output::Json ToJson() const;
};

// The instance address without trailing "/", so paths join with one.
std::string_view InstanceBase(std::string_view base_url);

// Decodes an /api/namespace answer for `name_space` ("github", "gov/sh"):
// its routes, by full path in byte order. Members of other types than
// expected are read as absent; a route that is not an object is skipped.
// Errors: kNotFound for an empty, null or {} answer; kInvalid when the
// answer is not JSON or not an object, or its "routes" is not an object.
base::Result<std::vector<InstanceRoute>> parseNamespace(
    std::string_view body, std::string_view name_space,
    std::string_view base_url);

class Instance {
 public:
  // `base_url` as configured; `http` must outlive the Instance.
  Instance(std::string_view base_url, const http::Client& http);

  // The routes of a namespace ("github", "/gov/sh/"). Errors read
  // 'namespace "x" not found on <instance>' (kNotFound) for an empty, null
  // or {} answer and for 404; otherwise 'namespace "x" on <instance>:
  // <cause>': refused or rate limited (403, 429), another status, a
  // transport failure or an answer that parseNamespace rejects; an empty
  // namespace or one with "." or ".." parts is kInvalid. Both fail with
  // "rsshub base_url in config.yaml is empty" when it is.
  base::Result<std::vector<InstanceRoute>> NamespaceRoutes(
      std::string_view name_space) const;
  // The body of the radar rules answer, checked to be a JSON object only
  // by the caller. Errors: "radar rules of <instance>: <cause>".
  base::Result<std::string> RadarRules() const;

  const std::string& base() const { return base_; }

 private:
  // An instance without an address cannot be asked.
  base::Status checkConfigured() const;
  // The body of a 200 answer to GET <base><path>.
  base::Result<std::string> get(const std::string& path) const;

  std::string base_;
  const http::Client& http_;
};

}  // namespace rsshub

#endif  // TIDEWELL_RSSHUB_INSTANCE_H_
