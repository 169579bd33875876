// The libcurl side of http::Client.
#include "http/client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/memory.h"
#include "base/net.h"
#include "base/version.h"
#include "http/curl_api.h"

namespace http {

namespace {

// Idle handles kept for reuse; each keeps its own live connections.
constexpr size_t kMaxIdleHandles = 16;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

// Replaces every occurrence of `secret` in `text`.
void scrub(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (size_t pos = text.find(secret); pos != std::string::npos;
       pos = text.find(secret, pos)) {
    text.replace(pos, secret.size(), "***");
    pos += 3;
  }
}

// Spaces in a path are sent escaped; curl refuses them raw.
std::string escapeSpaces(const std::string& url) {
  if (url.find(' ') == std::string::npos) return url;
  std::string out;
  for (char c : url) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// Headers that carry credentials go only to the host they were meant for.
bool isSensitiveHeader(std::string_view name) {
  std::string n = lower(name);
  return n == "authorization" || n == "cookie" || n == "proxy-authorization";
}

bool isLoopback(const std::string& host) {
  if (lower(host) == "localhost") return true;
  auto address = base::ParseIPAddress(host);
  if (!address) return false;
  if (address->size() == 4) return (*address)[0] == 127;
  static const std::vector<uint8_t> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 1};
  return *address == kLoopback;
}

// Whether `address` lies in the CIDR range `cidr` ("10.0.0.0/8", "fd00::/8").
bool inCidr(const std::string& address, const std::string& cidr) {
  size_t slash = cidr.find('/');
  if (slash == std::string::npos) return false;
  std::string net = cidr.substr(0, slash);
  int bits = std::atoi(cidr.c_str() + slash + 1);
  auto a = base::ParseIPAddress(address);
  auto n = base::ParseIPAddress(net);
  if (!a || !n || a->size() != n->size()) return false;
  const size_t len = a->size();
  if (bits < 0 || static_cast<size_t>(bits) > len * 8) return false;
  for (size_t i = 0; i < len && bits > 0; ++i, bits -= 8) {
    unsigned char mask =
        bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
    if (((*a)[i] & mask) != ((*n)[i] & mask)) return false;
  }
  return true;
}

// The usual NO_PROXY reading: "*" for all, domain entries match the name
// and its subdomains (a leading "." or "*." is optional), an entry with a
// port only that port, IP addresses exactly or by CIDR range; no case.
bool environmentBypass(const Url& url, const std::string& no_proxy) {
  std::string host = lower(url.host);
  std::string port = url.port;
  if (port.empty()) port = url.scheme == "https" ? "443" : "80";
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t comma = no_proxy.find(',', start);
    if (comma == std::string::npos) comma = no_proxy.size();
    std::string entry =
        lower(trim(std::string_view(no_proxy).substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (inCidr(host, entry)) return true;
      continue;
    }
    std::string entry_port;
    if (entry.front() == '[') {
      size_t close = entry.find(']');
      if (close == std::string::npos) continue;
      if (close + 1 < entry.size() && entry[close + 1] == ':') {
        entry_port = entry.substr(close + 2);
      }
      entry = entry.substr(1, close - 1);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      size_t colon = entry.find(':');
      entry_port = entry.substr(colon + 1);
      entry = entry.substr(0, colon);
    }
    if (!entry_port.empty() && entry_port != port) continue;
    if (entry.rfind("*.", 0) == 0) entry = entry.substr(1);
    if (entry.front() == '.') {
      if (host.size() > entry.size() && host.ends_with(entry)) return true;
      if (host == entry.substr(1)) return true;
      continue;
    }
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string envAny(const char* lower_name, const char* upper_name) {
  const char* value = std::getenv(lower_name);
  if (value == nullptr || *value == '\0') value = std::getenv(upper_name);
  return value == nullptr ? std::string() : std::string(value);
}

// Where a hop's body goes. Growing a string by doubling touches every byte
// two or three times over; with the length the server announced, the room is
// taken once. Room that is never written costs address space only, so a
// compressed body gets a generous guess of its decoded size.
struct BodySink {
  std::string body;
  // Decoded bytes and bytes received are each held to this bound; over it,
  // the transfer is stopped and `over_limit` set.
  size_t max_bytes = kDefaultMaxBodyBytes;
  bool over_limit = false;
  const CurlApi* curl = nullptr;
  CURL* handle = nullptr;
  const Headers* headers = nullptr;
  bool sized = false;
  // How much of the room at mapped_base is mapped already (see mapAhead).
  const char* mapped_base = nullptr;
  size_t mapped = 0;
};

constexpr curl_off_t kDecodedSizeGuess = 32;
constexpr curl_off_t kMaxReserve = curl_off_t{64} << 20;

// In a large room, the pages ahead of the write position are mapped a step
// at a time rather than faulted in one by one as the body fills them.
constexpr size_t kMapAheadStep = 256 << 10;

void mapAhead(BodySink& sink, size_t incoming) {
  std::string& body = sink.body;
  if (body.capacity() < 2 * kMapAheadStep) return;
  if (body.data() != sink.mapped_base) {  // new room: its content is mapped
    sink.mapped_base = body.data();
    sink.mapped = body.size();
  }
  const size_t needed = body.size() + incoming;
  if (needed <= sink.mapped) return;
  const size_t end =
      std::min(body.capacity(), std::max(needed, sink.mapped + kMapAheadStep));
  base::PrefaultForWrite(body.data() + sink.mapped, end - sink.mapped);
  sink.mapped = end;
}

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  if (size * count > sink->max_bytes - sink->body.size()) {
    sink->over_limit = true;
    return 0;  // anything short of `count` stops the transfer
  }
  if (!sink->sized) {
    sink->sized = true;
    curl_off_t length = -1;
    sink->curl->easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                             &length);
    if (length > 0) {
      if (FindHeader(*sink->headers, "Content-Encoding")) {
        length = length > kMaxReserve / kDecodedSizeGuess
                     ? kMaxReserve
                     : length * kDecodedSizeGuess;
      }
      const auto room = std::min<curl_off_t>(
          {length, kMaxReserve, static_cast<curl_off_t>(sink->max_bytes)});
      sink->body.reserve(static_cast<size_t>(room));
    }
  }
  mapAhead(*sink, size * count);
  sink->body.append(data, size * count);
  return size * count;
}

// Bytes received, before decoding: a compressed body is stopped here once
// the wire alone passes the bound.
int checkReceived(void* user, curl_off_t, curl_off_t received, curl_off_t,
                  curl_off_t) {
  auto* sink = static_cast<BodySink*>(user);
  if (received > 0 && static_cast<uint64_t>(received) > sink->max_bytes) {
    sink->over_limit = true;
    return 1;
  }
  return 0;
}

// "64 MiB", or the bytes when the bound is no whole number of MiB.
std::string describeBytes(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) {
    return fmt::format("{} MiB", bytes / kMiB);
  }
  return fmt::format("{} bytes", bytes);
}

size_t writeHeader(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<Headers*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  // Each status line starts a new header block (1xx, proxy CONNECT, ...).
  if (line.starts_with("HTTP/")) {
    headers->clear();
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers->emplace_back(trim(line.substr(0, colon)),
                          trim(line.substr(colon + 1)));
  }
  return size * count;
}

std::string proxyPort(const Url& proxy) {
  if (!proxy.port.empty()) return proxy.port;
  if (proxy.scheme == "http") return "80";
  if (proxy.scheme == "https") return "443";
  return "1080";
}

bool supportedProxyScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks4" ||
         scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h";
}

// Opens a socket for a connection only to a public address: libcurl asks
// for each address it tries, after resolving the name.
curl_socket_t openPublicSocket(void*, curlsocktype purpose,
                               struct curl_sockaddr* address) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const std::optional<std::vector<uint8_t>> bytes =
        base::SocketAddressBytes(address->family, &address->addr);
    if (!bytes || !base::IsPublicAddress(*bytes)) return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

// Whether a host that a proxy will resolve is plainly not public: an
// address in any numeric spelling, or a localhost name.
bool plainlyLocal(std::string_view host) {
  const std::string name = lower(host);
  if (name == "localhost" || name.ends_with(".localhost") ||
      name == "localhost.") {
    return true;
  }
  if (auto v6 = base::ParseIPAddress(name)) return !base::IsPublicAddress(*v6);
  if (auto v4 = base::ParseIPv4Loose(name)) return !base::IsPublicAddress(*v4);
  return false;
}

// The failures that tell something about a server that could not be
// reached, which a guarded client does not pass on.
bool isReachFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return true;
    default:
      return false;
  }
}

}  // namespace

ProxyRule EnvironmentProxyRule() {
  std::string http_proxy = envAny("http_proxy", "HTTP_PROXY");
  std::string https_proxy = envAny("https_proxy", "HTTPS_PROXY");
  std::string no_proxy = envAny("no_proxy", "NO_PROXY");
  // A bare "host:port" is the usual way to write these; it means HTTP.
  for (std::string* value : {&http_proxy, &https_proxy}) {
    if (!value->empty() && value->find("://") == std::string::npos) {
      *value = "http://" + *value;
    }
  }
  return [http_proxy, https_proxy, no_proxy](
             const Url& url) -> base::Result<std::optional<std::string>> {
    const std::string& chosen =
        url.scheme == "https" ? https_proxy : http_proxy;
    if (chosen.empty() || isLoopback(url.host) ||
        environmentBypass(url, no_proxy)) {
      return std::optional<std::string>();
    }
    return std::optional<std::string>(chosen);
  };
}

std::string DefaultUserAgent() {
  std::string agent = std::string("tidewell/") + base::kVersion;
  if (auto curl = Curl()) {
    agent += std::string(" libcurl/") +
             (*curl)->version_info(CURLVERSION_NOW)->version;
  }
  return agent;
}

struct Client::Impl {
  Options options;
  // Set up on the first Get, so a Client that is never used costs nothing.
  std::once_flag ready_once;
  base::Result<const CurlApi*> curl = nullptr;
  std::string user_agent;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex pool_mutex;
  std::vector<CURL*> pool;

  CURL* take() {
    {
      std::lock_guard<std::mutex> guard(pool_mutex);
      if (!pool.empty()) {
        CURL* handle = pool.back();
        pool.pop_back();
        (*curl)->easy_reset(handle);
        return handle;
      }
    }
    return (*curl)->easy_init();
  }

  void give(CURL* handle) {
    {
      std::lock_guard<std::mutex> guard(pool_mutex);
      if (pool.size() < kMaxIdleHandles) {
        pool.push_back(handle);
        return;
      }
    }
    (*curl)->easy_cleanup(handle);
  }

  base::Result<const CurlApi*> ready();

  // One hop: a single request without following redirects.
  struct Hop {
    long status = 0;
    std::string body;
    Headers headers;
    std::string redirect;  // absolute Location of a redirect
  };
  base::Result<Hop> perform(const Url& url, const std::string& url_text,
                            const Headers& headers, long timeout_ms);
};

namespace {

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  auto* locks = static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user);
  (*locks)[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* user) {
  auto* locks = static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user);
  (*locks)[data].unlock();
}

struct SlistDeleter {
  decltype(&curl_slist_free_all) free_all;
  void operator()(curl_slist* list) const { free_all(list); }
};

}  // namespace

Client::Client(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (!impl_->options.proxy) impl_->options.proxy = EnvironmentProxyRule();
}

Client::~Client() {
  if (!impl_->curl || *impl_->curl == nullptr) return;
  const CurlApi& api = **impl_->curl;
  for (CURL* handle : impl_->pool) api.easy_cleanup(handle);
  if (impl_->share != nullptr) api.share_cleanup(impl_->share);
}

base::Result<const CurlApi*> Client::Impl::ready() {
  std::call_once(ready_once, [this] {
    curl = Curl();
    if (!curl) return;
    const CurlApi& api = **curl;
    user_agent =
        options.user_agent.empty() ? DefaultUserAgent() : options.user_agent;
    share = api.share_init();
    if (share != nullptr) {
      api.share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
      api.share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
      api.share_setopt(share, CURLSHOPT_USERDATA, &locks);
      api.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      api.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  });
  return curl;
}

base::Result<Client::Impl::Hop> Client::Impl::perform(
    const Url& url, const std::string& url_text, const Headers& headers,
    long timeout_ms) {
  // The proxy is chosen per hop, so a redirect to another host is judged
  // by the rule afresh.
  auto chosen = options.proxy(url);
  if (!chosen) return std::unexpected(chosen.error());
  std::optional<Url> proxy;
  if (*chosen) {
    auto parsed = ParseUrl(**chosen);
    if (!parsed) return base::WrapFail("proxy", parsed.error());
    if (!supportedProxyScheme(parsed->scheme)) {
      return base::Failf("proxy: unsupported proxy scheme \"{}\"",
                         parsed->scheme);
    }
    proxy = std::move(*parsed);
  }

  const std::string host = lower(url.host);
  const bool guarded =
      options.reach == Reach::kPublicOnly &&
      std::none_of(
          options.allowed_hosts.begin(), options.allowed_hosts.end(),
          [&](const std::string& allowed) { return lower(allowed) == host; });
  if (guarded && proxy && plainlyLocal(host)) {
    return base::Fail("could not reach the server");
  }

  auto loaded = ready();
  if (!loaded) return std::unexpected(loaded.error());
  const CurlApi& api = **loaded;
  CURL* handle = take();
  if (handle == nullptr) return base::Fail("curl: out of memory");
  std::unique_ptr<curl_slist, SlistDeleter> list(nullptr, {api.slist_free_all});
  bool has_agent = false;
  for (const auto& [name, value] : headers) {
    if (lower(name) == "user-agent") has_agent = true;
    std::string line = name;
    line += value.empty() ? ";" : ": ";
    line += value;
    curl_slist* next = api.slist_append(list.get(), line.c_str());
    if (next == nullptr) {
      give(handle);
      return base::Fail("curl: out of memory");
    }
    // `next` is the old list with one more entry: it takes over the list.
    [[maybe_unused]] curl_slist* head = list.release();
    list.reset(next);
  }

  Hop hop;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  std::string target = escapeSpaces(url_text);
  api.easy_setopt(handle, CURLOPT_URL, target.c_str());
  api.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  api.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  api.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  api.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  api.easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
  BodySink sink;
  sink.curl = &api;
  sink.handle = handle;
  sink.headers = &hop.headers;
  sink.max_bytes = options.max_body_bytes > 0 ? options.max_body_bytes
                                              : kDefaultMaxBodyBytes;
  api.easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  // An announced length over the bound fails before the body is read.
  api.easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                  static_cast<curl_off_t>(sink.max_bytes));
  api.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkReceived);
  api.easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);
  api.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(handle, CURLOPT_HEADERFUNCTION, writeHeader);
  api.easy_setopt(handle, CURLOPT_HEADERDATA, &hop.headers);
  api.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (share != nullptr) api.easy_setopt(handle, CURLOPT_SHARE, share);
  if (!has_agent)
    api.easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
  if (list) api.easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
  if (timeout_ms > 0) api.easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
  // An empty proxy also stops libcurl from reading proxy variables itself.
  std::string proxy_text = proxy ? **chosen : std::string();
  api.easy_setopt(handle, CURLOPT_PROXY, proxy_text.c_str());
  if (proxy) {
    api.easy_setopt(handle, CURLOPT_PROXYPORT, std::stol(proxyPort(*proxy)));
  }
  // A handle is reused: the check is set or cleared for every hop.
  api.easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION,
                  guarded && !proxy ? openPublicSocket : nullptr);

  CURLcode code = api.easy_perform(handle);
  if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
    give(handle);
    return base::Failf("response body exceeds {}",
                       describeBytes(sink.max_bytes));
  }
  if (code != CURLE_OK && guarded && isReachFailure(code)) {
    give(handle);
    return base::Fail("could not reach the server");
  }
  if (code != CURLE_OK) {
    std::string message = error_buffer[0] != '\0' ? std::string(error_buffer)
                                                  : api.easy_strerror(code);
    if (proxy) {
      scrub(message, proxy->password);
    }
    give(handle);
    return base::Fail(message);
  }
  hop.body = std::move(sink.body);
  api.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &hop.status);
  if (isRedirect(hop.status)) {
    char* location = nullptr;
    api.easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (location != nullptr) hop.redirect = location;
  }
  give(handle);
  return hop;
}

base::Result<Response> Client::Get(const std::string& url,
                                   const Headers& headers) const {
  using Clock = std::chrono::steady_clock;
  const auto timeout = impl_->options.timeout;
  const auto deadline = Clock::now() + timeout;
  std::string current = url;
  Headers sent = headers;
  std::optional<std::string> first_host;
  auto fail = [&](const base::Error& cause) -> base::Result<Response> {
    return base::Failf("get \"{}\": {}", RedactUrl(current), cause.message());
  };

  for (int redirects = 0;; ++redirects) {
    if (size_t sep = current.find("://"); sep != std::string::npos) {
      std::string scheme = lower(std::string_view(current).substr(0, sep));
      bool plain = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
               c == '-' || c == '.';
      });
      if (plain && !scheme.empty() && scheme != "http" && scheme != "https") {
        return fail(
            base::Error("unsupported protocol scheme \"" + scheme + "\""));
      }
    }
    auto parsed = ParseUrl(current);
    if (!parsed) return fail(parsed.error());
    if (!first_host) {
      first_host = lower(parsed->host);
    } else if (lower(parsed->host) != *first_host) {
      std::erase_if(sent,
                    [](const auto& h) { return isSensitiveHeader(h.first); });
    }
    long timeout_ms = 0;
    if (timeout.count() > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left.count() <= 0) {
        return fail(base::Error("request timed out after " +
                                std::to_string(timeout.count()) + " ms"));
      }
      timeout_ms = static_cast<long>(left.count());
    }
    auto hop = impl_->perform(*parsed, current, sent, timeout_ms);
    if (!hop) return fail(hop.error());
    if (!hop->redirect.empty()) {
      if (redirects >= impl_->options.max_redirects) {
        return fail(base::Error("stopped after " +
                                std::to_string(impl_->options.max_redirects) +
                                " redirects"));
      }
      current = hop->redirect;
      continue;
    }
    Response response;
    response.status = static_cast<int>(hop->status);
    response.body = std::move(hop->body);
    response.headers = std::move(hop->headers);
    response.url = current;
    return response;
  }
}

}  // namespace http
