#include "base/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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

void PrefaultForWrite(char* begin, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
  static const std::uintptr_t page =
      static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first =
      (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t last =
      (reinterpret_cast<std::uintptr_t>(begin) + length) & ~(page - 1);
  // A kernel without it answers EINVAL: the pages fault in as they fill.
  if (last > first) {
    (void)madvise(reinterpret_cast<void*>(first), last - first,
                  MADV_POPULATE_WRITE);
  }
#else
  (void)begin;
  (void)length;
#endif
}

}  // namespace base
