// The feed client: 120-second requests and the proxy section of config.yaml.
#include "rss/http_client.h"

#include <utility>

#include "base/utf8.h"

namespace rss {

bool shouldBypassProxy(std::string_view host, std::string_view no_proxy) {
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t comma = no_proxy.find(',', start);
    if (comma == std::string_view::npos) comma = no_proxy.size();
    std::string_view entry =
        base::utf8::TrimSpace(no_proxy.substr(start, comma - start));
    start = comma + 1;
    if (entry.empty()) continue;
    // A port in an entry is ignored: the entry stands for every port.
    entry = entry.substr(0, entry.find(':'));
    if (entry.size() >= 2 && entry.starts_with("*.")) {
      // No dot is required before the suffix: *.example.org also matches
      // myexample.org, and "*." alone matches every host.
      if (host.ends_with(entry.substr(2))) return true;
    }
    if (host == entry) return true;
    if (entry == "localhost" && (host == "127.0.0.1" || host == "::1")) {
      return true;
    }
  }
  return false;
}

http::ProxyRule ConfigProxyRule(config::ProxyConfig proxy) {
  return [proxy = std::move(proxy)](
             const http::Url& url) -> base::Result<std::optional<std::string>> {
    if (!proxy.no_proxy.empty() &&
        shouldBypassProxy(url.host, proxy.no_proxy)) {
      return std::optional<std::string>();
    }
    if (!proxy.enabled) return std::optional<std::string>();
    if (url.scheme == "https" && !proxy.https.empty()) {
      return std::optional<std::string>(proxy.https);
    }
    // A secure request falls back to the plain proxy; a plain request never
    // uses the https one.
    if (!proxy.http.empty()) return std::optional<std::string>(proxy.http);
    return std::optional<std::string>();
  };
}

std::shared_ptr<http::Client> NewHTTPClient(const config::ProxyConfig* proxy) {
  if (proxy == nullptr) {
    return std::make_shared<http::Client>(
        http::Options{.timeout = kFetchTimeout});
  }
  return std::make_shared<http::Client>(http::Options{
      .timeout = kFetchTimeout, .proxy = ConfigProxyRule(*proxy)});
}

}  // namespace rss
