#include "rsshub/radar.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "http/client.h"

namespace rsshub {

namespace {

using nlohmann::json;

// Beyond these a pattern fits nothing: real paths and patterns are far
// smaller, and the matcher's work grows with their product.
constexpr std::size_t kMaxPathBytes = 1024;
constexpr std::size_t kMaxTokens = 32;

enum class TokenKind {
  kLiteral,
  kParam,            // :name, one or more characters other than "/"
  kOptionalParam,    // :name? inside a segment, possibly empty
  kOptionalSegment,  // a whole "/:name?" segment, possibly absent
  kRest,             // *name, everything that is left
};

struct Token {
  TokenKind kind;
  std::string text;  // the literal, or the name
};

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The end of the name that starts at `from` (== from when there is none).
std::size_t nameEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && isNameChar(text[from])) ++from;
  return from;
}

std::optional<std::vector<Token>> tokenize(std::string_view pattern) {
  std::vector<Token> tokens;
  auto push = [&](TokenKind kind, std::string_view text) {
    if (kind == TokenKind::kLiteral && !tokens.empty() &&
        tokens.back().kind == TokenKind::kLiteral) {
      tokens.back().text.append(text);
    } else {
      tokens.push_back({kind, std::string(text)});
    }
  };
  std::size_t i = 0;
  while (i < pattern.size() && tokens.size() <= kMaxTokens) {
    const char c = pattern[i];
    if (c == '/' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      const std::size_t end = nameEnd(pattern, i + 2);
      if (end > i + 2 && end < pattern.size() && pattern[end] == '?' &&
          (end + 1 == pattern.size() || pattern[end + 1] == '/')) {
        push(TokenKind::kOptionalSegment, pattern.substr(i + 2, end - i - 2));
        i = end + 1;
        continue;
      }
    }
    if (c == ':') {
      const std::size_t end = nameEnd(pattern, i + 1);
      if (end > i + 1) {
        const std::string_view name = pattern.substr(i + 1, end - i - 1);
        if (end < pattern.size() && pattern[end] == '?') {
          push(TokenKind::kOptionalParam, name);
          i = end + 1;
        } else {
          push(TokenKind::kParam, name);
          i = end;
        }
        continue;
      }
    }
    if (c == '*') {
      const std::size_t end = nameEnd(pattern, i + 1);
      push(TokenKind::kRest, pattern.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    push(TokenKind::kLiteral, pattern.substr(i, 1));
    ++i;
  }
  if (tokens.size() > kMaxTokens) return std::nullopt;
  return tokens;
}

// "/a/b/" and "/a/b" are the same address; "/" stays.
std::string_view trimTrailingSlash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Whether tokens[i...] fit path[j...], remembered per (i, j) so that no
// pattern costs more than tokens × path length × segment length.
class Matcher {
 public:
  Matcher(const std::vector<Token>& tokens, std::string_view path)
      : tokens_(tokens),
        path_(path),
        memo_((tokens.size() + 1) * (path.size() + 1), kUnknown) {}

  std::optional<Captures> Match() {
    if (!fits(0, 0)) return std::nullopt;
    // Walk the same choices again, in the same order, keeping the values.
    Captures captures;
    std::size_t j = 0;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      const std::size_t next = firstChoice(i, j);
      const Token& token = tokens_[i];
      if (token.kind != TokenKind::kLiteral && !token.text.empty()) {
        std::size_t from = j;
        if (token.kind == TokenKind::kOptionalSegment && next > j) ++from;
        captures.emplace_back(token.text, path_.substr(from, next - from));
      }
      j = next;
    }
    return captures;
  }

 private:
  static constexpr int8_t kUnknown = -1;
  static constexpr std::size_t kNone = std::string_view::npos;

  bool fits(std::size_t i, std::size_t j) {
    if (i == tokens_.size()) return j == path_.size();
    int8_t& known = memo_[i * (path_.size() + 1) + j];
    if (known == kUnknown) known = firstChoice(i, j) != kNone ? 1 : 0;
    return known == 1;
  }

  // The end of what token i takes from position j such that the rest fits:
  // the shortest for a name, a present optional segment before an absent
  // one; kNone when nothing fits.
  std::size_t firstChoice(std::size_t i, std::size_t j) {
    const Token& token = tokens_[i];
    const std::string_view rest = path_.substr(j);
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
      case TokenKind::kRest:
        return fits(i + 1, path_.size()) ? path_.size() : kNone;
    }
    return kNone;
  }

  // The shortest run of at least `min` characters other than "/" from j
  // after which tokens[i + 1...] fit.
  std::size_t segmentChoice(std::size_t i, std::size_t j, std::size_t min) {
    for (std::size_t end = j; end <= path_.size(); ++end) {
      if (end > j && path_[end - 1] == '/') break;
      if (end - j >= min && fits(i + 1, end)) return end;
    }
    return kNone;
  }

  const std::vector<Token>& tokens_;
  std::string_view path_;
  std::vector<int8_t> memo_;
};

const std::string* findCapture(const Captures& captures,
                               std::string_view name) {
  for (const auto& [key, value] : captures) {
    if (key == name && !value.empty()) return &value;
  }
  return nullptr;
}

std::string_view trimRightSlashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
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

// The address a rule gives for `path`, if it fits and fills.
std::optional<std::string> ruleAddress(const json& rule, std::string_view path,
                                       std::string_view base_url) {
  const std::string* target = textMember(rule, "target");
  if (target == nullptr || target->empty()) return std::nullopt;
  const bool is_address =
      target->starts_with("http://") || target->starts_with("https://");
  if (!is_address && !target->starts_with('/')) return std::nullopt;
  for (std::string_view source : sourcesOf(rule)) {
    std::optional<Captures> captures = MatchPattern(source, path);
    if (!captures) continue;
    std::optional<std::string> filled = FillTarget(*target, *captures);
    if (!filled) continue;
    if (is_address) return filled;
    return fmt::format("{}{}", base_url, *filled);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Captures> MatchPattern(std::string_view pattern,
                                     std::string_view path) {
  path = trimTrailingSlash(path);
  pattern = trimTrailingSlash(pattern);
  if (path.size() > kMaxPathBytes) return std::nullopt;
  std::optional<std::vector<Token>> tokens = tokenize(pattern);
  if (!tokens) return std::nullopt;
  return Matcher(*tokens, path).Match();
}

std::optional<std::string> FillTarget(std::string_view target,
                                      const Captures& captures) {
  std::optional<std::vector<Token>> tokens = tokenize(target);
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
      case TokenKind::kRest:
        // A bare "*" in a route path is just that character.
        if (token.text.empty()) {
          out += '*';
        } else if (value != nullptr) {
          out += *value;
        }
        break;
    }
  }
  return out;
}

base::Result<std::vector<RadarMatch>> MatchRadar(std::string_view rules_json,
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
  std::string_view path = url->path;
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";

  json rules;
  try {
    rules = json::parse(rules_json);
  } catch (const json::exception& e) {
    return base::Fail(base::JsonErrorMessage(e), base::ErrorKind::kInvalid);
  }
  if (!rules.is_object()) {
    return base::Fail(
        fmt::format("radar rules are {}, not an object", rules.type_name()),
        base::ErrorKind::kInvalid);
  }
  base_url = trimRightSlashes(base_url);

  std::vector<RadarMatch> matches;
  // Each suffix of the host may be a domain of the rules, the labels
  // before it its subdomain: "www.github.com" is "www" of "github.com".
  for (std::size_t start = 0; start < host.size();) {
    const std::string domain = host.substr(start);
    const std::string sub = start == 0 ? "." : host.substr(0, start - 1);
    start = host.find('.', start);
    start = start == std::string::npos ? host.size() : start + 1;

    auto site = rules.find(domain);
    if (site == rules.end() || !site->is_object()) continue;
    auto list = site->find(sub);
    if (list == site->end() && sub == "www") list = site->find(".");
    if (list == site->end() || !list->is_array()) continue;
    const std::string* site_name = textMember(*site, "_name");
    for (const json& rule : *list) {
      if (!rule.is_object()) continue;
      std::optional<std::string> address = ruleAddress(rule, path, base_url);
      if (!address) continue;
      bool seen = false;
      for (const RadarMatch& m : matches) seen = seen || m.url == *address;
      if (seen) continue;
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

}  // namespace rsshub
