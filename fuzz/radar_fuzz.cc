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

std::string_view trimTrailingSlash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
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
          "https://sub.deep.example.com/x"}) {
      auto matches = rsshub::MatchRadar(input, page, "https://rsshub.example/");
      if (!matches) continue;
      for (const rsshub::RadarMatch& m : *matches) {
        if (m.url.empty()) __builtin_trap();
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
  // A bare "*" fills as itself, and a name taken twice fills with its first
  // value: the round trip holds only without them.
  if (pattern.find('*') != std::string_view::npos ||
      names.size() != captures->size()) {
    return 0;
  }
  auto filled = rsshub::FillTarget(trimTrailingSlash(pattern), *captures);
  if (!filled || *filled != trimTrailingSlash(path)) __builtin_trap();
  return 0;
}
