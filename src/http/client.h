// A small HTTP GET client on libcurl, shared by the feed fetch, the route
// client and the GitHub client.
//
// One Client may serve Get calls from several threads at once; connections,
// DNS answers and TLS sessions are reused between calls. Redirects are
// followed by the client itself, so the proxy choice is made afresh for every
// hop.
#ifndef TIDEWELL_HTTP_CLIENT_H_
#define TIDEWELL_HTTP_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace http {

// Header lines in the order given or received; names as written.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header called `name` (case-insensitive), if any.
std::optional<std::string> FindHeader(const Headers& headers,
                                      std::string_view name);

// A parsed absolute URL.
struct Url {
  std::string scheme;    // lower case: "http", "https", "socks5", ...
  std::string user;      // user info before ":", percent-decoded
  std::string password;  // after ":", percent-decoded
  bool has_user = false;
  std::string host;  // as written, IPv6 literals without brackets
  std::string port;  // digits, empty when the URL names none
  std::string path;  // path, query and fragment as written; may be empty

  // "host" or "host:port" ("[::1]:8080" for IPv6).
  std::string HostPort() const;
  // The URL with any password replaced by "***"; safe for messages.
  std::string Redacted() const;
};

// Parses an absolute URL ("scheme://[user[:password]@]host[:port][/path...]").
// Errors read like: parse "http://x:y": invalid port ":y" after host.
// The text in the message is redacted.
base::Result<Url> ParseUrl(std::string_view text);

// Whether `text` is an address a subscription may have: an absolute http or
// https URL with a host. Error (kInvalid): "url must be an absolute http or
// https URL, not \"<text, redacted>\"" (file:, javascript:, data:, ftp:,
// relative addresses).
base::Status CheckFeedUrl(std::string_view text);

// `text` with any user:password in its authority replaced by user:***, for
// messages about URLs that may not even parse.
std::string RedactUrl(std::string_view text);

// Resolves a URL reference (a link's href) against the absolute URL of the
// page that holds it, as RFC 3986 section 5.2 does: "../b?q" against
// "http://a/c/d/e" is "http://a/c/b?q", "//h/x" takes the base's scheme, a
// reference with a scheme of its own stays as it is (with dot segments
// removed). White space around the reference is dropped. When the base has
// no scheme, the reference is returned as written.
std::string ResolveReference(std::string_view base, std::string_view reference);

// Percent-encodes `text` as a URL query component: letters, digits and
// "-_.~" stay, a blank becomes "+", every other byte %XX (upper-case hex).
std::string QueryEscape(std::string_view text);

// Percent-encodes `text` as one URL path segment: letters, digits and
// "-_.~" stay, every other byte (blank and "/" included) becomes %XX.
std::string PathEscape(std::string_view text);

// Standard reason phrase of an HTTP status code ("Not Found"); empty when
// the code is unknown.
std::string StatusText(int code);

// "tidewell/0.1.0 libcurl/7.88.1": sent when a caller sets no User-Agent.
std::string DefaultUserAgent();

struct Response {
  int status = 0;
  std::string body;  // decoded when the server compressed it
  Headers headers;   // of the final response
  std::string url;   // the URL that answered, after redirects
};

// Per-request proxy choice: nullopt goes direct, a text is the proxy's URL
// (checked with ParseUrl before use). An error fails the request as is.
using ProxyRule =
    std::function<base::Result<std::optional<std::string>>(const Url&)>;

// Proxy choice from HTTP_PROXY, HTTPS_PROXY and NO_PROXY (either case; the
// lower-case name wins when both are set), read when this is called.
// Loopback hosts never use the environment's proxy.
ProxyRule EnvironmentProxyRule();

// The largest response body a Get keeps by default, in decoded bytes; the
// bytes received for it (compressed or not) are held to the same bound. A
// feed or API answer is far smaller; a larger one is a mistake or an attack
// (a small compressed answer that inflates to gigabytes).
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} << 20;

// Which addresses a Get may connect to.
enum class Reach {
  kAny,
  // Public addresses alone (base::IsPublicAddress), checked on the address
  // each connection is about to use (after name resolution, on every
  // redirect), so no name, numeric spelling or redirect leads to a local
  // service. Through a proxy, which resolves names itself, hosts written as
  // numbers or named localhost are refused. Every failure to reach a server
  // (refused address, closed port, unknown name, TLS) reads the same: "could
  // not reach the server".
  kPublicOnly,
};

struct Options {
  // Overall limit per Get, redirects and the whole body included; zero
  // means none.
  std::chrono::milliseconds timeout = std::chrono::milliseconds(0);
  // Empty: EnvironmentProxyRule(), read when the Client is made.
  ProxyRule proxy = {};
  // Empty: DefaultUserAgent(). A "User-Agent" in Get's headers wins.
  std::string user_agent = {};
  // Redirects followed before a Get fails.
  int max_redirects = 10;
  // A body longer than this (decoded, or as received) fails the Get with
  // "response body exceeds <limit>"; zero means kDefaultMaxBodyBytes.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  Reach reach = Reach::kAny;
  // Hosts reached whatever their addresses with Reach::kPublicOnly, as
  // written in URLs (names compare without regard to case).
  std::vector<std::string> allowed_hosts = {};
};

class Client {
 public:
  explicit Client(Options options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // GETs `url` with `headers`. Any status the server sends is a success at
  // this level (the caller judges it); transport, time-out, proxy, redirect
  // and body-size failures are errors.
  base::Result<Response> Get(const std::string& url,
                             const Headers& headers = {}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http

#endif  // TIDEWELL_HTTP_CLIENT_H_
