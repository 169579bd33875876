// The route listing's quick pass against the general JSON decoder: when the
// quick pass reads an input, the decoder must read the same entries from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rsshub/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto plain = rsshub::readPlainListing(body);
  if (!plain) return 0;
  auto decoded = rsshub::decodeListing(body);
  if (!decoded || *decoded != *plain) std::abort();
  return 0;
}
