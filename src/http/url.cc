// URL parsing, redaction, query escaping and status texts.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.h"

namespace http {

namespace {

// A digit, '+', '-' or '.' counts only after the first character, so "h2" can be a scheme and "2h"
// cannot. The cast to unsigned char matters because std::isalpha and its kin are undefined for
// negative values.
bool isSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  if (first) return false;
  return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
         c == '.';
}

// Returns -1 for anything that is not a hex digit; percentDecode relies on that to spot a bad
// escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Host characters: unreserved, sub-delims and percent escapes.
bool isHostChar(char c) {
  // Bytes of 0x80 and up may be negative as plain char, hence the cast here and in the default
  // branch.
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '%':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return static_cast<unsigned char>(c) >= 0x80;  // internationalised names
  }
}

// Splits at "://" into scheme and the rest; npos when absent.
size_t authorityStart(std::string_view text) {
  size_t pos = text.find("://");
  return pos == std::string_view::npos ? pos : pos + 3;
}

// Turns "a%40b" into "a@b" (4 * 16 + 0 = 64). A '+' stays a plus. A '%' without two hex digits
// after it fails the whole decode, and the error quotes at most three characters.
base::Result<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The bounds tests make an escape cut off by the end of the text, such as "%4", count as a bad
    // digit instead of reading past the view.
    int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      return base::Failf("invalid URL escape \"{}\"", text.substr(i, 3));
    }
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two digits; the loop's own increment steps over the '%'.
    i += 2;
  }
  return out;
}

}  // namespace

std::string RedactUrl(std::string_view text) {
  size_t start = authorityStart(text);
  if (start == std::string_view::npos) start = 0;
  // Ending the authority at the first '/', '?' or '#' keeps an '@' in the path or query from being
  // taken for the end of the user part.
  size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view authority = text.substr(start, end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::string_view userinfo = authority.substr(0, at);
  size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start));
  out += userinfo.substr(0, colon);
  out += ":***";
  // `at` counts from the start of the authority, so adding `start` gives its place in the full
  // text; the tail begins with the '@' itself.
  out += text.substr(start + at);
  return out;
}

base::Status CheckFeedUrl(std::string_view text) {
  base::Result<Url> url = ParseUrl(text);
  if (!url || (url->scheme != "http" && url->scheme != "https") ||
      url->host.empty()) {
    return base::Fail(
        fmt::format("url must be an absolute http or https URL, not \"{}\"",
                    RedactUrl(text)),
        base::ErrorKind::kInvalid);
  }
  return {};
}

// Cuts the text from left to right: scheme, authority, then the rest; the authority is split again
// into user part, host and port. The first broken rule ends the parse with an error. Only the user
// and password are percent-decoded; host and path keep their escapes.
base::Result<Url> ParseUrl(std::string_view text) {
  // Every failure goes through here, so the quoted URL has been through RedactUrl, including when
  // the reason comes from percentDecode.
  auto fail = [&](std::string_view reason) -> base::Result<Url> {
    return base::Failf("parse \"{}\": {}", RedactUrl(text), reason);
  };
  for (char c : text) {
    // Without the cast, bytes of 0x80 and up would be negative where char is signed and be
    // rejected as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return fail("invalid control character in URL");
    }
  }
  size_t colon = text.find(':');
  if (colon == 0 || text.empty()) return fail("missing protocol scheme");
  if (colon == std::string_view::npos) return fail("missing protocol scheme");
  for (size_t i = 0; i < colon; ++i) {
    if (!isSchemeChar(text[i], i == 0)) {
      return fail("first path segment in URL cannot contain colon");
    }
  }
  // A host and port without a scheme, such as "localhost:8080", gets past the scheme check and is
  // stopped here.
  if (text.substr(colon, 3) != "://") {
    return fail("missing \"//\" after the scheme");
  }
  Url url;
  url.scheme.reserve(colon);
  for (size_t i = 0; i < colon; ++i) {
    url.scheme +=
        static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  size_t start = colon + 3;
  size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view authority = text.substr(start, end - start);
  url.path = std::string(text.substr(end));

  // The last '@' separates, so in "a@b@h" the user is "a@b" and the host "h".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    url.has_user = true;
    // The split comes before decoding, so an escaped colon (%3A) stays part of the name or
    // password. With no colon, sep is npos and substr takes the whole user part.
    size_t sep = userinfo.find(':');
    auto user = percentDecode(userinfo.substr(0, sep));
    if (!user) return fail(user.error().message());
    url.user = *user;
    if (sep != std::string_view::npos) {
      auto password = percentDecode(userinfo.substr(sep + 1));
      if (!password) return fail(password.error().message());
      url.password = *password;
    }
  }

  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  // A bracketed address contains colons of its own, so the port can only be looked for after the
  // ']'.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return fail("missing ']' in host");
    }
    // The host is stored without its brackets; HostPort puts them back.
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return fail("invalid port \"" + std::string(rest) + "\" after host");
      }
      port = rest.substr(1);
      has_port = true;
    }
    for (char c : host) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' &&
          c != '.' && c != '%') {
        return fail("invalid IPv6 host");
      }
    }
  } else {
    // Cutting at the last colon leaves any extra one in the host, where the loop below rejects it:
    // "a:b:80" gives host "a:b" and reports ":b:80".
    size_t sep = authority.rfind(':');
    if (sep != std::string_view::npos) {
      host = authority.substr(0, sep);
      port = authority.substr(sep + 1);
      has_port = true;
    }
    for (char c : host) {
      if (!isHostChar(c)) {
        if (c == ':') {
          return fail("invalid port \"" +
                      std::string(authority.substr(authority.find(':'))) +
                      "\" after host");
        }
        return fail("invalid character \"" + std::string(1, c) +
                    "\" in host name");
      }
    }
  }
  if (has_port) {
    // The length limit comes first so that std::stoi sees at most five digits and cannot overflow.
    // An empty port, as in "h:", passes and is stored as empty, just like no port at all.
    bool digits = port.size() <= 5;
    for (char c : port)
      digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits || (!port.empty() && std::stoi(std::string(port)) > 65535)) {
      return fail("invalid port \":" + std::string(port) + "\" after host");
    }
  }
  if (host.empty()) return fail("missing host");
  url.host = std::string(host);
  url.port = std::string(port);
  return url;
}

// A colon in the host marks an IPv6 address, since ParseUrl lets none through in other hosts:
// "::1" with port "80" becomes "[::1]:80".
std::string Url::HostPort() const {
  std::string out =
      host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

// Rebuilds the text from the parsed fields, so the scheme appears in lower case and the colon of
// an empty port is gone.
std::string Url::Redacted() const {
  std::string out = scheme + "://";
  if (has_user) {
    out += user;
    if (!password.empty()) out += ":***";
    out += "@";
  }
  out += HostPort();
  out += path;
  return out;
}

namespace {

// A URL reference cut into the five parts of RFC 3986, appendix B. A part
// that is absent differs from one that is present and empty ("a?" has an
// empty query, "a" none).
struct ReferenceParts {
  // Needs no optional: splitReference accepts a scheme only if it has at least one character, so
  // empty means absent.
  std::string_view scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// Never fails; whatever fits no other part ends up in the path. The parts are views into `text`,
// which must outlive them.
ReferenceParts splitReference(std::string_view text) {
  ReferenceParts parts;
  // A colon counts only if it comes before any '/', '?' or '#', so "a/b:c" is all path. So is
  // "1a:b", whose first character cannot begin a scheme.
  const size_t colon = text.find_first_of(":/?#");
  if (colon != std::string_view::npos && colon > 0 && text[colon] == ':') {
    bool scheme = isSchemeChar(text[0], true);
    for (size_t i = 1; i < colon && scheme; ++i) {
      scheme = isSchemeChar(text[i], false);
    }
    if (scheme) {
      parts.scheme = text.substr(0, colon);
      text.remove_prefix(colon + 1);
    }
  }
  if (text.starts_with("//")) {
    // std::min turns npos, the largest size_t, into the end of the text; the same trick serves the
    // path and query below.
    const size_t end = std::min(text.find_first_of("/?#", 2), text.size());
    parts.authority = text.substr(2, end - 2);
    text.remove_prefix(end);
  }
  const size_t path_end = std::min(text.find_first_of("?#"), text.size());
  parts.path = text.substr(0, path_end);
  text.remove_prefix(path_end);
  if (text.starts_with('?')) {
    const size_t end = std::min(text.find('#'), text.size());
    parts.query = text.substr(1, end - 1);
    text.remove_prefix(end);
  }
  if (text.starts_with('#')) parts.fragment = text.substr(1);
  return parts;
}

std::string_view trimBlanks(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// RFC 3986, 5.2.4: "/a/b/../c/./d" is "/a/c/d".
std::string removeDotSegments(std::string_view input) {
  std::string out;
  // Removes the last segment together with its slash: "/a/b" becomes "/a". On empty output it does
  // nothing, so surplus ".." segments cannot climb above the root.
  auto dropLastSegment = [&out] {
    const size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  // Every branch shortens the input, so the loop ends. With "/a/b/../c/./d", the output grows to
  // "/a/b", "/../" cuts it to "/a" and leaves "/c/./d", then "/c" and "/d" are appended.
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Removes two characters of the three, leaving the second slash to begin the next segment;
      // the "/../" case does the same with three of four.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      dropLastSegment();
    } else if (input == "/..") {
      input = "/";
      dropLastSegment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Moves one segment with its leading slash. Searching from 1 skips that slash, so at least
      // one character is always moved.
      const size_t end = std::min(
          input.find('/', input.starts_with('/') ? 1 : 0), input.size());
      out.append(input.substr(0, end));
      input.remove_prefix(end);
    }
  }
  return out;
}

}  // namespace

std::string ResolveReference(std::string_view base,
                             std::string_view reference) {
  // Browsers drop tabs and line breaks anywhere in a link, and blanks
  // around it.
  std::string cleaned;
  for (char c : reference) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  // `ref` and the parts cut from it are views into `cleaned`, which therefore has to live until
  // the result is built.
  const std::string_view ref = trimBlanks(cleaned);
  const ReferenceParts b = splitReference(trimBlanks(base));
  // A base without a scheme cannot make anything absolute, so the cleaned reference is returned as
  // it is.
  if (b.scheme.empty()) return std::string(ref);
  const ReferenceParts r = splitReference(ref);

  std::string_view scheme = r.scheme.empty() ? b.scheme : r.scheme;
  std::optional<std::string_view> authority;
  std::string path;
  std::optional<std::string_view> query;
  if (!r.scheme.empty() || r.authority) {
    authority = r.authority;
    path = removeDotSegments(r.path);
    query = r.query;
  } else {
    authority = b.authority;
    if (r.path.empty()) {
      path = std::string(b.path);
      // The base query survives only when the reference has neither path nor query. A bare "?"
      // counts as a query and replaces it with an empty one.
      query = r.query ? r.query : b.query;
    } else {
      if (r.path.starts_with('/')) {
        path = removeDotSegments(r.path);
      } else if (b.authority && b.path.empty()) {
        path = removeDotSegments("/" + std::string(r.path));
      } else {
        // Keeps the base path up to and including its last slash: "/a/b" and "c" merge to "/a/c",
        // while "/a/b/" and "c" give "/a/b/c".
        const size_t slash = b.path.rfind('/');
        std::string merged(slash == std::string_view::npos
                               ? std::string_view()
                               : b.path.substr(0, slash + 1));
        merged += r.path;
        path = removeDotSegments(merged);
      }
      query = r.query;
    }
  }

  std::string out(scheme);
  out += ':';
  if (authority) {
    out += "//";
    out += *authority;
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  // The fragment comes from the reference alone; one on the base is dropped.
  if (r.fragment) {
    out += '#';
    out += *r.fragment;
  }
  return out;
}

namespace {

enum class Blank { kPlus, kEscaped };

// Letters, digits and "-_.~" as they are, a blank as `blank` says, every
// other byte as %XX.
std::string percentEncode(std::string_view text, Blank blank) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Being unsigned keeps both table indexes within 0 to 15. Text is encoded byte by byte, so a
    // UTF-8 "é" becomes "%C3%A9".
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ' && blank == Blank::kPlus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace

// "a b" becomes "a+b", and a real plus becomes "%2B", so the two stay distinct.
std::string QueryEscape(std::string_view text) {
  return percentEncode(text, Blank::kPlus);
}

// Meant for a single segment, as a '/' is escaped too: "a b/c" becomes "a%20b%2Fc".
std::string PathEscape(std::string_view text) {
  return percentEncode(text, Blank::kEscaped);
}

// An unlisted code, such as 299, gives an empty string and no error, so callers must be ready for
// a blank text.
std::string StatusText(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

// Compares names without regard to case and returns the value of the first match in iteration
// order; later duplicates are ignored. A header present with an empty value gives an empty string,
// a missing one nullopt.
std::optional<std::string> FindHeader(const Headers& headers,
                                      std::string_view name) {
  for (const auto& [key, value] : headers) {
    // Equal lengths are also what keeps name[i] in range in the loop below.
    if (key.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(key[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return value;
  }
  return std::nullopt;
}

}  // namespace http
