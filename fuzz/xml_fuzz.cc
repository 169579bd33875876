// The plain XML reader against libxml2: whenever the plain reader reads a
// document, libxml2 must find the same feed in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/time.h"
#include "rss/internal.h"

namespace {

std::string describe(const base::Result<rss::Feed>& feed) {
  if (!feed) return "error: " + feed.error().message();
  std::string out =
      feed->title + "|" + std::to_string(static_cast<int>(feed->type)) + "\n";
  for (const rss::Item& item : feed->items) {
    out += item.title + "|" + item.link + "|" + item.content + "|" +
           item.description + "|" +
           (item.published ? base::FormatRFC3339(*item.published) : "") + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using rss::internal::ParseXMLWith;
  using rss::internal::XmlReader;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto plain = ParseXMLWith(body, XmlReader::kPlain);
  if (!plain && plain.error().message() == "plain reader gave up") return 0;
  if (describe(plain) != describe(ParseXMLWith(body, XmlReader::kLibxml2))) {
    __builtin_trap();
  }
  return 0;
}
