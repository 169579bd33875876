#include "rsshub/instance.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "rsshub/radar.h"

namespace rsshub {

namespace {

// Keeps the members in the answer's order: parameters are listed as their
// route path names them.
using Document = nlohmann::ordered_json;

// A text member; nullptr when missing or of another type.
const std::string* textMember(const Document& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::string textOr(const Document& object, const char* key) {
  const std::string* text = textMember(object, key);
  return text != nullptr ? *text : std::string();
}

// A text, or a number or truth value as JSON writes it.
std::optional<std::string> scalarText(const Document& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  return std::nullopt;
}

RouteParameter readParameter(const std::string& name, const Document& value) {
  RouteParameter parameter;
  parameter.name = name;
  if (value.is_string()) {
    parameter.description = value.get<std::string>();
    return parameter;
  }
  if (!value.is_object()) return parameter;
  parameter.description = textOr(value, "description");
  if (auto it = value.find("default"); it != value.end()) {
    parameter.default_value = scalarText(*it);
  }
  if (auto it = value.find("options"); it != value.end() && it->is_array()) {
    for (const Document& option : *it) {
      if (!option.is_object()) continue;
      auto option_value = option.find("value");
      if (option_value == option.end()) continue;
      std::optional<std::string> text = scalarText(*option_value);
      if (!text) continue;
      parameter.options.push_back({std::move(*text), textOr(option, "label")});
    }
  }
  return parameter;
}

bool featureSet(const Document& features, const char* key) {
  auto it = features.find(key);
  if (it == features.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  // requireConfig lists the settings a route needs.
  if (it->is_array()) return !it->empty();
  return false;
}

InstanceRoute readRoute(std::string path, const Document& value,
                        std::string_view base) {
  InstanceRoute route;
  route.path = std::move(path);
  route.name = textOr(value, "name");
  route.example = textOr(value, "example");
  // Examples are written for people ("/twitter/keyword/RSS Hub"); the
  // address is written as a feed reader needs it.
  if (route.example.starts_with('/')) {
    route.url =
        fmt::format("{}{}", base, NormalizePercentEncoding(route.example));
  } else if (route.example.starts_with("http://") ||
             route.example.starts_with("https://")) {
    route.url = NormalizePercentEncoding(route.example);
  }
  if (auto it = value.find("parameters");
      it != value.end() && it->is_object()) {
    for (const auto& [name, parameter] : it->items()) {
      route.parameters.push_back(readParameter(name, parameter));
    }
  }
  if (auto it = value.find("categories"); it != value.end() && it->is_array()) {
    for (const Document& category : *it) {
      if (category.is_string()) {
        route.categories.push_back(category.get<std::string>());
      }
    }
  }
  if (auto it = value.find("features"); it != value.end() && it->is_object()) {
    route.require_config = featureSet(*it, "requireConfig");
    route.require_browser = featureSet(*it, "requirePuppeteer");
    route.anti_crawler = featureSet(*it, "antiCrawler");
  }
  return route;
}

base::Error invalid(std::string message) {
  return base::Error(std::move(message), base::ErrorKind::kInvalid);
}

// "github" from "/github/", or an error for a name that would not stay one
// path below /api/namespace.
base::Result<std::string> cleanNamespace(std::string_view name_space) {
  while (name_space.starts_with('/')) name_space.remove_prefix(1);
  while (name_space.ends_with('/')) name_space.remove_suffix(1);
  if (name_space.empty()) {
    return std::unexpected(invalid("empty namespace"));
  }
  std::string escaped;
  std::size_t start = 0;
  while (true) {
    const std::size_t end =
        std::min(name_space.find('/', start), name_space.size());
    const std::string_view part = name_space.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      return std::unexpected(
          invalid(fmt::format("invalid namespace \"{}\"", name_space)));
    }
    if (!escaped.empty()) escaped += '/';
    escaped += http::PathEscape(part);
    if (end == name_space.size()) break;
    start = end + 1;
  }
  return escaped;
}

}  // namespace

output::Json InstanceRoute::ToJson() const {
  output::Json params = output::Json::Object();
  for (const RouteParameter& p : parameters) {
    output::Json param =
        output::Json::Object().Set("description", p.description);
    if (p.default_value) param.Set("default", *p.default_value);
    if (!p.options.empty()) {
      output::Json options = output::Json::Array();
      for (const RouteParameter::Option& option : p.options) {
        options.Push(output::Json::Object()
                         .Set("value", option.value)
                         .Set("label", option.label));
      }
      param.Set("options", std::move(options));
    }
    params.Set(p.name, std::move(param));
  }
  return output::Json::Object()
      .Set("path", path)
      .Set("name", name)
      .Set("example", example)
      .Set("url", url)
      .Set("parameters", std::move(params))
      .Set("categories", output::ToJson(categories))
      .Set("require_config", require_config)
      .Set("require_browser", require_browser)
      .Set("anti_crawler", anti_crawler);
}

std::string_view InstanceBase(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return base_url;
}

base::Result<std::vector<InstanceRoute>> parseNamespace(
    std::string_view body, std::string_view name_space,
    std::string_view base_url) {
  // Instances answer an unknown namespace with nothing, null or {}.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return base::Fail("not found", base::ErrorKind::kNotFound);
  }
  Document value;
  try {
    value = Document::parse(body);
  } catch (const Document::exception& e) {
    return std::unexpected(invalid("bad answer: " + base::JsonErrorMessage(e)));
  }
  if (value.is_null() || (value.is_object() && value.empty())) {
    return base::Fail("not found", base::ErrorKind::kNotFound);
  }
  if (!value.is_object()) {
    return std::unexpected(invalid(fmt::format(
        "bad answer: namespace is {}, not an object", value.type_name())));
  }
  std::vector<InstanceRoute> routes;
  auto members = value.find("routes");
  if (members == value.end() || members->is_null()) return routes;
  if (!members->is_object()) {
    return std::unexpected(invalid(
        fmt::format("bad answer: member \"routes\" is {}, not an object",
                    members->type_name())));
  }
  const std::string_view base = InstanceBase(base_url);
  const std::string prefix = fmt::format("/{}", name_space);
  for (const auto& [key, route] : members->items()) {
    if (!route.is_object()) continue;
    std::string path = prefix;
    if (!key.starts_with('/')) path += '/';
    path += key;
    routes.push_back(readRoute(std::move(path), route, base));
  }
  // Keys of one object differ, so the paths do too.
  std::sort(routes.begin(), routes.end(),
            [](const InstanceRoute& a, const InstanceRoute& b) {
              return a.path < b.path;
            });
  return routes;
}

Instance::Instance(std::string_view base_url, const http::Client& http)
    : base_(InstanceBase(base_url)), http_(http) {}

base::Result<std::string> Instance::get(const std::string& path) const {
  TW_TRY(http::Response resp, http_.Get(base_ + path));
  const std::string status =
      fmt::format("{} {}", resp.status, http::StatusText(resp.status));
  switch (resp.status) {
    case 200:
      return std::move(resp.body);
    case 404:
      return base::Fail(fmt::format("not found ({})", status),
                        base::ErrorKind::kNotFound);
    case 403:
      return base::Failf("the instance refused the request ({})", status);
    case 429:
      return base::Failf("rate limited, try again later ({})", status);
    default:
      return base::Failf("the instance answered {}", status);
  }
}

base::Status Instance::checkConfigured() const {
  if (base_.empty())
    return base::Fail("rsshub base_url in config.yaml is empty");
  return {};
}

base::Result<std::vector<InstanceRoute>> Instance::NamespaceRoutes(
    std::string_view name_space) const {
  TW_TRY_STATUS(checkConfigured());
  const std::string context =
      fmt::format("namespace \"{}\" on {}", name_space, base_);
  base::Result<std::string> clean = cleanNamespace(name_space);
  if (!clean) return base::WrapFail(context, clean.error());
  base::Result<std::string> body = get("/api/namespace/" + *clean);
  base::Result<std::vector<InstanceRoute>> routes =
      body ? parseNamespace(*body, *clean, base_)
           : std::unexpected(body.error());
  if (!routes && routes.error().Is(base::ErrorKind::kNotFound)) {
    return base::Fail(
        fmt::format("namespace \"{}\" not found on {}", name_space, base_),
        base::ErrorKind::kNotFound);
  }
  if (!routes) return base::WrapFail(context, routes.error());
  return routes;
}

base::Result<std::string> Instance::RadarRules() const {
  TW_TRY_STATUS(checkConfigured());
  base::Result<std::string> body = get("/api/radar/rules");
  if (!body) {
    return base::WrapFail(fmt::format("radar rules of {}", base_),
                          body.error());
  }
  return body;
}

}  // namespace rsshub
