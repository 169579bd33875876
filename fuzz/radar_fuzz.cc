// The radar pattern matcher and the rule walk on arbitrary input. Input
// "pattern\npath\ntarget" runs the matcher; input that starts with "{" is a
// rules answer matched against a few page addresses. Nothing may crash or
// hang, and a fit must be faithful: filling the pattern with its own
// captures gives back the path.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "rsshub/radar.h"

namespace {

std::string_view trimTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Whether `text` is plain printable ASCII without `others`.
bool plain(std::string_view text, std::string_view others) {
  for (const char c : text) {
    if (c <= ' ' || c >= 0x7f || others.find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string_view nextLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest =
      end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with('{')) {
    for (const char* page :
         {"https://www.example.com/a/b/c?q=1#f", "http://example.com/",
          "https://sub.deep.example.com/x", "https://github.com/vuejs/core",
          "https://m.21jingji.com/#/channel/investment"}) {
      auto matches = rsshub::MatchRadar(input, page, "https://rsshub.example/");
      if (!matches) continue;
      for (const rsshub::RadarMatch& m : *matches) {
        // Every feed is on the instance.
        if (!m.url.starts_with("https://rsshub.example/")) __builtin_trap();
      }
    }
    return 0;
  }
  std::string_view rest = input;
  const std::string_view pattern = nextLine(rest);
  const std::string_view path = nextLine(rest);
  const std::string_view target = rest;

  const auto captures = rsshub::MatchPattern(pattern, path);
  (void)rsshub::FillTarget(target, captures.value_or(rsshub::Captures{}));
  if (!captures) return 0;
  std::set<std::string> names;
  for (const auto& [name, value] : *captures) {
    if (name.empty()) __builtin_trap();
    names.insert(name);
  }
  // Runs, expressions, queries, fragments and encodings fill differently
  // from how they match, and a name taken twice fills with its first
  // value: the round trip holds only without them.
  if (!plain(pattern, "*+{}?#%") || !plain(path, "?#%") ||
      names.size() != captures->size()) {
    return 0;
  }
  auto filled = rsshub::FillTarget(trimTrailingSlashes(pattern), *captures);
  if (!filled || *filled != trimTrailingSlashes(path)) __builtin_trap();
  return 0;
}
