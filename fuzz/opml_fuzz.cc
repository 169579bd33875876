// The OPML reader on any input, and its writer against it: whatever the
// reader accepts, the writer writes a document from which the reader gets
// the same subscriptions back (grouped by category, so compared as sets).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "opml/opml.h"

namespace {

std::vector<std::tuple<std::string, std::string, std::string>> sorted(
    const std::vector<opml::Subscription>& subscriptions) {
  std::vector<std::tuple<std::string, std::string, std::string>> out;
  for (const opml::Subscription& s : subscriptions) {
    out.emplace_back(s.url, s.name, s.category);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Result<opml::Document> first = opml::Parse(text);
  if (!first) return 0;
  base::Result<opml::Document> again =
      opml::Parse(opml::Write(first->subscriptions, "fuzz"));
  if (!again || !again->skipped.empty() ||
      sorted(again->subscriptions) != sorted(first->subscriptions)) {
    __builtin_trap();
  }
  return 0;
}
