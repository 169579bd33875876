// Article files on arbitrary bytes: reading never crashes, and whatever reads
// back is written and read again to the same fields.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fsstore/internal.h"
#include "fsstore/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto article = fsstore::parseArticle(text);
  if (!article) return 0;
  auto written = fsstore::formatArticle(*article);
  if (!written) return 0;  // a time outside the writable years
  auto again = fsstore::parseArticle(*written);
  if (!again) __builtin_trap();
  // Texts may change where they held invalid UTF-8 (written as U+FFFD);
  // times never do.
  if (!(again->published_at == article->published_at) ||
      !(again->read_at == article->read_at)) {
    __builtin_trap();
  }
  return 0;
}
