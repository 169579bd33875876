#include "base/memory.h"

#include <malloc.h>

namespace base {

namespace {

// A response body or parsed feed above this still gets a mapping of its own.
constexpr int kOwnMappingFrom = 8 << 20;
// Free memory at the top of a pool is returned once it exceeds this.
constexpr int kReturnFreeAbove = 16 << 20;

}  // namespace

void KeepMemoryForReuse() {
  // Setting these also turns off glibc's own adjustment of them, which
  // starts far lower and only grows after the first large free.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  mallopt(M_TRIM_THRESHOLD, kReturnFreeAbove);
}

}  // namespace base
