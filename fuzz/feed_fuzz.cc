// The feed parser on arbitrary bytes: it must neither crash nor leak, and a
// date it reads must survive a round trip through RFC 3339.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/time.h"
#include "rss/feed.h"

namespace {

void checkDate(const base::Time& time) {
  auto again = base::ParseRFC3339(base::FormatRFC3339(time));
  if (!again || !(*again == time)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto feed = rss::ParseFeed(body);
  if (feed) {
    for (const rss::Item& item : feed->items) {
      if (item.published) checkDate(*item.published);
    }
  }
  if (size <= 100) {
    if (auto time = rss::ParseDate(body)) checkDate(*time);
  }
  return 0;
}
