#include "rsshub/radar.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "http/client.h"

namespace rsshub {

namespace {

using nlohmann::json;

// Beyond these a pattern fits nothing: real paths and patterns are far
// smaller, and the matcher's work grows with their product.
constexpr std::size_t kMaxPartBytes = 1024;
constexpr std::size_t kMaxTokens = 32;
// Rules nest five levels; anything far deeper is not a rules answer, and
// a reader that followed it would run out of memory.
constexpr int kMaxJsonDepth = 32;

enum class TokenKind {
  kLiteral,
  kParam,            // :name, one or more characters other than "/"
  kOptionalParam,    // :name? inside a segment, possibly empty
  kOptionalSegment,  // a whole "/:name?" segment, possibly absent
  kSegments,         // a whole "/:name*", "/:name+" or "/*" segment
  kRun,              // "*" or ":name+" inside a segment: any characters
};

struct Token {
  TokenKind kind;
  std::string text;     // the literal, or the name
  std::size_t min = 0;  // kSegments and kRun: at least this many characters
  bool star = false;    // written "*" or "*name": a route needs its value
};

// Where a pattern is read: a page pattern ends its path at a "?" that is
// not a name's and at "#"; a route path is read whole.
enum class Side { kPage, kRoute };

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

std::size_t nameEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && isNameChar(text[from])) ++from;
  return from;
}

// The expression after a name: "{re}" or, as instances send some, "%7Bre%7D".
// Sets `end` past it; nullopt when there is none.
std::optional<std::string_view> expressionAt(std::string_view text,
                                             std::size_t at, std::size_t& end) {
  std::string_view rest = text.substr(at);
  std::string_view open = rest.starts_with('{') ? "{" : "";
  std::string_view close = "}";
  if (open.empty() && rest.size() >= 3 && rest[0] == '%' && rest[1] == '7' &&
      (rest[2] == 'B' || rest[2] == 'b')) {
    open = rest.substr(0, 3);
    close = rest[2] == 'B' ? "%7D" : "%7d";
  }
  if (open.empty()) return std::nullopt;
  // Expressions nest braces ("{(a|b){2}}"): find the one that closes.
  int depth = 0;
  for (std::size_t i = 0; i < rest.size();) {
    if (rest.substr(i).starts_with(open)) {
      ++depth;
      i += open.size();
    } else if (rest.substr(i).starts_with(close)) {
      if (--depth == 0) {
        end = at + i + close.size();
        return rest.substr(open.size(), i - open.size());
      }
      i += close.size();
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

class Tokenizer {
 public:
  Tokenizer(std::string_view text, Side side) : text_(text), side_(side) {}

  // The tokens up to the end, or on a page to the "?" or "#" that ends the
  // path (left in `stop`); nullopt when the pattern is unreadable or too
  // long.
  std::optional<std::vector<Token>> Read(std::size_t& stop) {
    std::size_t i = 0;
    while (i < text_.size() && tokens_.size() <= kMaxTokens) {
      const char c = text_[i];
      if (side_ == Side::kPage && (c == '?' || c == '#')) break;
      if (c == ':' && nameEnd(text_, i + 1) > i + 1) {
        if (!name(i)) return std::nullopt;
        continue;
      }
      if (c == '*') {
        const std::size_t end = nameEnd(text_, i + 1);
        std::string name(text_.substr(i + 1, end - i - 1));
        if (name.empty()) name = "*";
        if (wholeSegment(end)) {
          popSlash();
          tokens_.push_back({TokenKind::kSegments, std::move(name), 0, true});
        } else {
          tokens_.push_back({TokenKind::kRun, std::move(name), 0, true});
        }
        i = end;
        continue;
      }
      literal(text_.substr(i, 1));
      ++i;
    }
    stop = i;
    if (tokens_.size() > kMaxTokens) return std::nullopt;
    return std::move(tokens_);
  }

 private:
  // Reads ":name", its expression and its modifier at `i`, moving `i`
  // past them; false for an expression we cannot read.
  bool name(std::size_t& i) {
    const std::size_t name_end = nameEnd(text_, i + 1);
    std::string name(text_.substr(i + 1, name_end - i - 1));
    std::size_t end = name_end;
    char modifier = 0;
    if (auto expression = expressionAt(text_, end, end)) {
      if (*expression == ".+") {
        modifier = '+';
      } else if (*expression == ".*") {
        modifier = '*';
      } else if (*expression != "[^/]+" && side_ == Side::kPage) {
        return false;
      }
    }
    if (end < text_.size() &&
        (text_[end] == '?' || text_[end] == '*' || text_[end] == '+')) {
      const char given = text_[end];
      if (modifier == 0) {
        modifier = given;
      } else if (given == '?' && modifier == '+') {
        // "{.+}?": an optional run of segments.
        modifier = '*';
      }
      ++end;
    }
    const bool whole = wholeSegment(end);
    switch (modifier) {
      case '?':
        if (whole) {
          popSlash();
          tokens_.push_back({TokenKind::kOptionalSegment, std::move(name)});
        } else {
          tokens_.push_back({TokenKind::kOptionalParam, std::move(name)});
        }
        break;
      case '*':
      case '+': {
        const std::size_t min = modifier == '+' ? 1 : 0;
        if (whole) {
          popSlash();
          tokens_.push_back({TokenKind::kSegments, std::move(name), min});
        } else {
          tokens_.push_back({TokenKind::kRun, std::move(name), min});
        }
        break;
      }
      default:
        tokens_.push_back({TokenKind::kParam, std::move(name)});
    }
    i = end;
    return true;
  }

  // Whether what ends at `end` fills a segment: after a "/" and before the
  // next one or the end of the path.
  bool wholeSegment(std::size_t end) const {
    if (tokens_.empty() || tokens_.back().kind != TokenKind::kLiteral ||
        !tokens_.back().text.ends_with('/')) {
      return false;
    }
    if (end == text_.size() || text_[end] == '/') return true;
    return side_ == Side::kPage && (text_[end] == '?' || text_[end] == '#');
  }

  void popSlash() {
    tokens_.back().text.pop_back();
    if (tokens_.back().text.empty()) tokens_.pop_back();
  }

  void literal(std::string_view text) {
    if (!tokens_.empty() && tokens_.back().kind == TokenKind::kLiteral) {
      tokens_.back().text.append(text);
    } else {
      tokens_.push_back({TokenKind::kLiteral, std::string(text)});
    }
  }

  std::string_view text_;
  Side side_;
  std::vector<Token> tokens_;
};

// "/a/b/" and "/a/b" are the same address, and "/" the same as "".
std::string_view trimTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Whether tokens[i...] fit part[j...], remembered per (i, j) so that no
// pattern costs more than tokens × part length².
class Matcher {
 public:
  Matcher(const std::vector<Token>& tokens, std::string_view part)
      : tokens_(tokens),
        part_(part),
        memo_((tokens.size() + 1) * (part.size() + 1), kUnknown) {}

  // Appends the values to `captures`; false when the part does not fit.
  bool Match(Captures& captures) {
    if (!fits(0, 0)) return false;
    // Walk the same choices again, in the same order, keeping the values.
    std::size_t j = 0;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      const std::size_t next = firstChoice(i, j);
      const Token& token = tokens_[i];
      if (token.kind != TokenKind::kLiteral) {
        std::size_t from = j;
        const bool leading_slash = token.kind == TokenKind::kOptionalSegment ||
                                   token.kind == TokenKind::kSegments;
        if (leading_slash && next > j) ++from;
        captures.emplace_back(token.text, part_.substr(from, next - from));
      }
      j = next;
    }
    return true;
  }

 private:
  static constexpr int8_t kUnknown = -1;
  static constexpr std::size_t kNone = std::string_view::npos;

  bool fits(std::size_t i, std::size_t j) {
    if (i == tokens_.size()) return j == part_.size();
    int8_t& known = memo_[i * (part_.size() + 1) + j];
    if (known == kUnknown) known = firstChoice(i, j) != kNone ? 1 : 0;
    return known == 1;
  }

  // The end of what token i takes from position j such that the rest
  // fits: the shortest for a name, the longest for a run of segments, a
  // present optional segment before an absent one; kNone when nothing
  // fits.
  std::size_t firstChoice(std::size_t i, std::size_t j) {
    const Token& token = tokens_[i];
    const std::string_view rest = part_.substr(j);
    switch (token.kind) {
      case TokenKind::kLiteral:
        if (rest.starts_with(token.text) &&
            fits(i + 1, j + token.text.size())) {
          return j + token.text.size();
        }
        return kNone;
      case TokenKind::kParam:
      case TokenKind::kOptionalParam:
        return segmentChoice(i, j, token.kind == TokenKind::kParam ? 1 : 0);
      case TokenKind::kOptionalSegment:
        if (!rest.empty() && rest[0] == '/') {
          const std::size_t end = segmentChoice(i, j + 1, 1);
          if (end != kNone) return end;
        }
        return fits(i + 1, j) ? j : kNone;
      case TokenKind::kSegments:
        // "/" and at least one character, up to the end or a "/".
        if (!rest.empty() && rest[0] == '/') {
          for (std::size_t end = part_.size(); end > j + 1; --end) {
            if ((end == part_.size() || part_[end] == '/') &&
                part_[end - 1] != '/' && fits(i + 1, end)) {
              return end;
            }
          }
        }
        return token.min == 0 && fits(i + 1, j) ? j : kNone;
      case TokenKind::kRun:
        for (std::size_t end = part_.size() + 1; end-- > j + token.min;) {
          if (fits(i + 1, end)) return end;
        }
        return kNone;
    }
    return kNone;
  }

  // The shortest run of at least `min` characters other than "/" from j
  // after which tokens[i + 1...] fit.
  std::size_t segmentChoice(std::size_t i, std::size_t j, std::size_t min) {
    for (std::size_t end = j; end <= part_.size(); ++end) {
      if (end > j && part_[end - 1] == '/') break;
      if (end - j >= min && fits(i + 1, end)) return end;
    }
    return kNone;
  }

  const std::vector<Token>& tokens_;
  std::string_view part_;
  std::vector<int8_t> memo_;
};

bool matchPart(std::string_view pattern, std::string_view part,
               Captures& captures) {
  if (part.size() > kMaxPartBytes) return false;
  std::size_t stop = 0;
  auto tokens = Tokenizer(pattern, Side::kRoute).Read(stop);
  return tokens && Matcher(*tokens, part).Match(captures);
}

std::vector<std::pair<std::string_view, std::string_view>> queryPairs(
    std::string_view query) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    query.remove_prefix(std::min(end + 1, query.size()));
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
      pairs.emplace_back(pair, std::string_view());
    } else {
      pairs.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    }
  }
  return pairs;
}

// Each pair of the pattern's query in the page's: the key as written, the
// value as a pattern.
bool matchQuery(std::string_view pattern, std::string_view query,
                Captures& captures) {
  if (query.size() > kMaxPartBytes) return false;
  const auto wanted = queryPairs(pattern);
  if (wanted.size() > kMaxTokens) return false;
  const auto given = queryPairs(query);
  for (const auto& [key, value] : wanted) {
    bool found = false;
    for (const auto& [page_key, page_value] : given) {
      if (page_key != key) continue;
      Captures values;
      if (matchPart(value, page_value, values)) {
        captures.insert(captures.end(), values.begin(), values.end());
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

struct Parts {
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// A page's path, query and fragment.
Parts splitPage(std::string_view page) {
  Parts parts;
  if (const std::size_t hash = page.find('#'); hash != page.npos) {
    parts.fragment = page.substr(hash + 1);
    page = page.substr(0, hash);
  }
  if (const std::size_t question = page.find('?'); question != page.npos) {
    parts.query = page.substr(question + 1);
    page = page.substr(0, question);
  }
  parts.path = page;
  return parts;
}

const std::string* findCapture(const Captures& captures,
                               std::string_view name) {
  for (const auto& [key, value] : captures) {
    if (key == name && !value.empty()) return &value;
  }
  return nullptr;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

bool isUnreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

// Whether a filled route path leaves its place: a "." or ".." segment.
bool climbs(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty()) {
    const std::size_t end = std::min(path.find('/'), path.size());
    const std::string_view segment = path.substr(0, end);
    if (segment == "." || segment == "..") return true;
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return false;
}

int nestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > kMaxJsonDepth) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

const std::string* textMember(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// The rule's patterns: a list of texts or one text; others are ignored.
std::vector<std::string_view> sourcesOf(const json& rule) {
  std::vector<std::string_view> sources;
  auto it = rule.find("source");
  if (it == rule.end()) return sources;
  if (it->is_string()) {
    sources.push_back(it->get_ref<const std::string&>());
  } else if (it->is_array()) {
    for (const json& source : *it) {
      if (source.is_string()) {
        sources.push_back(source.get_ref<const std::string&>());
      }
    }
  }
  return sources;
}

// The address a rule gives for `page`, if a pattern fits and fills the
// target with a path on the instance.
std::optional<std::string> ruleAddress(const json& rule, std::string_view page,
                                       std::string_view base_url) {
  const std::string* target = textMember(rule, "target");
  if (target == nullptr || target->empty()) return std::nullopt;
  std::string_view route = *target;
  // A full address names its own host: it counts only on the instance.
  if (route.starts_with("http://") || route.starts_with("https://")) {
    if (base_url.empty() || !route.starts_with(base_url) ||
        !route.substr(base_url.size()).starts_with('/')) {
      return std::nullopt;
    }
    route.remove_prefix(base_url.size());
  }
  if (!route.starts_with('/') || route.starts_with("//")) return std::nullopt;
  for (std::string_view source : sourcesOf(rule)) {
    std::optional<Captures> captures = MatchPattern(source, page);
    if (!captures) continue;
    std::optional<std::string> filled = FillTarget(route, *captures);
    if (!filled || climbs(*filled) || filled->starts_with("//")) continue;
    return fmt::format("{}{}", base_url, *filled);
  }
  return std::nullopt;
}

std::string_view trimRightSlashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

base::Error invalid(std::string message) {
  return base::Error(std::move(message), base::ErrorKind::kInvalid);
}

}  // namespace

std::string NormalizePercentEncoding(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto encode = [&out](unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) &&
        isHex(text[i + 2])) {
      const auto value = static_cast<unsigned char>(hexValue(text[i + 1]) * 16 +
                                                    hexValue(text[i + 2]));
      if (isUnreserved(value)) {
        out += static_cast<char>(value);
      } else {
        encode(value);
      }
      i += 2;
    } else if (c >= 0x80 || c <= 0x20 || c == 0x7f) {
      encode(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<Captures> MatchPattern(std::string_view pattern,
                                     std::string_view page) {
  if (pattern.empty()) return std::nullopt;
  const std::string normal_page = NormalizePercentEncoding(page);
  const std::string normal_pattern = NormalizePercentEncoding(pattern);
  const Parts given = splitPage(normal_page);

  std::size_t stop = 0;
  std::string_view rest = normal_pattern;
  auto path_tokens = Tokenizer(rest, Side::kPage).Read(stop);
  if (!path_tokens) return std::nullopt;
  const std::string_view path = trimTrailingSlashes(given.path);
  if (path.size() > kMaxPartBytes) return std::nullopt;
  // The path's tokens without trailing "/": a pattern written "/a/" is "/a".
  while (!path_tokens->empty() &&
         path_tokens->back().kind == TokenKind::kLiteral &&
         path_tokens->back().text.ends_with('/')) {
    std::string& text = path_tokens->back().text;
    text = std::string(trimTrailingSlashes(text));
    if (text.empty()) path_tokens->pop_back();
  }
  Captures captures;
  if (!Matcher(*path_tokens, path).Match(captures)) return std::nullopt;

  rest.remove_prefix(stop);
  std::string_view query_pattern;
  std::optional<std::string_view> fragment_pattern;
  if (const std::size_t hash = rest.find('#'); hash != rest.npos) {
    fragment_pattern = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (rest.starts_with('?')) query_pattern = rest.substr(1);
  if (!query_pattern.empty() &&
      !matchQuery(query_pattern, given.query.value_or(""), captures)) {
    return std::nullopt;
  }
  if (fragment_pattern &&
      !matchPart(trimTrailingSlashes(*fragment_pattern),
                 trimTrailingSlashes(given.fragment.value_or("")), captures)) {
    return std::nullopt;
  }
  return captures;
}

std::optional<std::string> FillTarget(std::string_view target,
                                      const Captures& captures) {
  std::size_t stop = 0;
  auto tokens = Tokenizer(target, Side::kRoute).Read(stop);
  if (!tokens) return std::nullopt;
  std::string out;
  for (const Token& token : *tokens) {
    const std::string* value = findCapture(captures, token.text);
    switch (token.kind) {
      case TokenKind::kLiteral:
        out += token.text;
        break;
      case TokenKind::kParam:
        if (value == nullptr) return std::nullopt;
        out += *value;
        break;
      case TokenKind::kOptionalParam:
        if (value != nullptr) out += *value;
        break;
      case TokenKind::kOptionalSegment:
        if (value != nullptr) out.append("/").append(*value);
        break;
      case TokenKind::kSegments:
      case TokenKind::kRun:
        // A route's "*" stands for a value the page must give.
        if (value == nullptr && (token.min > 0 || token.star)) {
          return std::nullopt;
        }
        if (value != nullptr) {
          if (token.kind == TokenKind::kSegments) out += '/';
          out += *value;
        }
        break;
    }
  }
  return NormalizePercentEncoding(out);
}

std::string_view RadarIndex::domainOf(const Entry& entry) const {
  return std::string_view(text_).substr(entry.domain_at, entry.domain_size);
}

base::Result<RadarIndex> RadarIndex::Parse(std::string_view rules_json) {
  if (nestingDepth(rules_json) > kMaxJsonDepth) {
    return std::unexpected(invalid(
        fmt::format("radar rules nest deeper than {} levels", kMaxJsonDepth)));
  }
  json rules;
  try {
    rules = json::parse(rules_json);
  } catch (const json::exception& e) {
    return std::unexpected(invalid(base::JsonErrorMessage(e)));
  }
  if (!rules.is_object()) {
    return std::unexpected(invalid(
        fmt::format("radar rules are {}, not an object", rules.type_name())));
  }
  std::string text;
  text.reserve(rules_json.size());
  // An object's members come in byte order of their keys.
  for (const auto& [domain, site] : rules.items()) {
    if (!site.is_object() || domain.empty() ||
        domain.find_first_of("\t\n\r") != std::string::npos) {
      continue;
    }
    text.append(domain).append("\t");
    text.append(site.dump(-1, ' ', false, json::error_handler_t::replace));
    text.append("\n");
  }
  std::optional<RadarIndex> index = Deserialize(std::move(text));
  if (!index) return std::unexpected(invalid("radar rules cannot be indexed"));
  return std::move(*index);
}

std::optional<RadarIndex> RadarIndex::Deserialize(std::string text) {
  RadarIndex index;
  index.text_ = std::move(text);
  const std::string_view all = index.text_;
  std::string_view previous;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::size_t tab = all.find('\t', at);
    if (tab == std::string_view::npos || tab >= end || tab == at) {
      return std::nullopt;
    }
    const std::string_view domain = all.substr(at, tab - at);
    // Strictly in order, so lookups can halve.
    if (!index.entries_.empty() && domain <= previous) return std::nullopt;
    previous = domain;
    index.entries_.push_back({at, tab - at, tab + 1, end - tab - 1});
    at = end + 1;
  }
  return index;
}

std::string_view RadarIndex::Find(std::string_view domain) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), domain,
                             [this](const Entry& entry, std::string_view key) {
                               return domainOf(entry) < key;
                             });
  if (it == entries_.end() || domainOf(*it) != domain) return {};
  return std::string_view(text_).substr(it->rules_at, it->rules_size);
}

base::Result<std::vector<RadarMatch>> MatchRadar(const RadarIndex& rules,
                                                 std::string_view page_url,
                                                 std::string_view base_url) {
  base::Result<http::Url> url = http::ParseUrl(page_url);
  if (!url || (url->scheme != "http" && url->scheme != "https") ||
      url->host.empty()) {
    return base::Fail(fmt::format("invalid page address \"{}\": want an http "
                                  "or https address",
                                  http::RedactUrl(page_url)),
                      base::ErrorKind::kInvalid);
  }
  std::string host = url->host;
  for (char& c : host) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  while (!host.empty() && host.back() == '.') host.pop_back();
  const std::string_view page = url->path;
  base_url = trimRightSlashes(base_url);

  std::vector<RadarMatch> matches;
  std::unordered_set<std::string> seen;
  // Each suffix of the host may be a domain of the rules, the labels
  // before it its subdomain: "www.github.com" is "www" of "github.com".
  for (std::size_t start = 0; start < host.size();) {
    const std::string domain = host.substr(start);
    const std::string sub = start == 0 ? "." : host.substr(0, start - 1);
    start = host.find('.', start);
    start = start == std::string::npos ? host.size() : start + 1;

    const std::string_view site_json = rules.Find(domain);
    if (site_json.empty()) continue;
    json site;
    try {
      site = json::parse(site_json);
    } catch (const json::exception& e) {
      return std::unexpected(invalid(
          fmt::format("rules of {}: {}", domain, base::JsonErrorMessage(e))));
    }
    if (!site.is_object()) continue;
    auto list = site.find(sub);
    // Sites list their rules under "www" or the bare domain, and serve
    // both.
    if (list == site.end() && sub == "www") list = site.find(".");
    if (list == site.end() && sub == ".") list = site.find("www");
    if (list == site.end() || !list->is_array()) continue;
    const std::string* site_name = textMember(site, "_name");
    for (const json& rule : *list) {
      if (!rule.is_object()) continue;
      std::optional<std::string> address = ruleAddress(rule, page, base_url);
      if (!address || !seen.insert(*address).second) continue;
      const std::string* title = textMember(rule, "title");
      RadarMatch& match = matches.emplace_back();
      match.url = std::move(*address);
      if (title != nullptr && !title->empty()) {
        match.title = *title;
      } else if (site_name != nullptr) {
        match.title = *site_name;
      }
    }
  }
  return matches;
}

base::Result<std::vector<RadarMatch>> MatchRadar(std::string_view rules_json,
                                                 std::string_view page_url,
                                                 std::string_view base_url) {
  TW_TRY(RadarIndex index, RadarIndex::Parse(rules_json));
  return MatchRadar(index, page_url, base_url);
}

}  // namespace rsshub
