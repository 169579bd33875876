// The HTTP client of feed synchronisation, with the proxy settings of
// config.yaml (loaded by the caller).
#ifndef TIDEWELL_RSS_HTTP_CLIENT_H_
#define TIDEWELL_RSS_HTTP_CLIENT_H_

#include <chrono>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "http/client.h"

namespace rss {

// Overall limit of one feed request, redirects and body included.
inline constexpr std::chrono::seconds kFetchTimeout{120};

// A client for one sync run or pass, shared by its workers, applying the
// proxy section `proxy` to every request and redirect hop. Null (no usable
// settings file): proxies come from HTTP_PROXY / HTTPS_PROXY / NO_PROXY.
std::shared_ptr<http::Client> NewHTTPClient(const config::ProxyConfig* proxy);

// The proxy choice of the proxy section: bypass list first, then enabled,
// then https (for https URLs) or http. The value is returned as written;
// the client parses it per request.
http::ProxyRule ConfigProxyRule(config::ProxyConfig proxy);

// Whether `host` (no port, no brackets) is on the comma-separated
// `no_proxy` list: "*.suffix" entries match by suffix, others exactly (case
// matters), "localhost" also 127.0.0.1 and ::1; an entry's ":port" is
// ignored.
bool shouldBypassProxy(std::string_view host, std::string_view no_proxy);

}  // namespace rss

#endif  // TIDEWELL_RSS_HTTP_CLIENT_H_
