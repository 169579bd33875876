// Memory tuning of glibc's allocator and Linux's pages.
#if !defined(_WIN32)

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "base/memory.h"

namespace base {

namespace {

// A response body or parsed feed above this still gets a mapping of its own.
constexpr int kOwnMappingFrom = 8 << 20;
// Free memory at the top of a pool is returned once it exceeds this.
constexpr int kReturnFreeAbove = 16 << 20;
// The main heap keeps this much room above its top, on huge pages.
constexpr std::size_t kHugeHeapRoom = 64 << 20;
constexpr std::uintptr_t kHugePage = 2 << 20;

// A parsed feed of tens of megabytes is many small blocks on the main heap,
// and each fresh 4 KiB page of it costs a fault; on transparent huge pages
// it costs one per 2 MiB. The heap grows by kHugeHeapRoom at once and that
// room is marked for huge pages (glibc's own hugetlb setting does the same,
// but only when set in the environment before the program starts). Only
// room that is written is ever backed by memory.
void keepHeapOnHugePages() {
#ifdef MADV_HUGEPAGE
  mallopt(M_TOP_PAD, static_cast<int>(kHugeHeapRoom));
  // One block from the heap (below the own-mapping size) makes it grow by
  // the room now; freeing it leaves the room above the top.
  // (volatile: else the compiler drops the pair as unused).
  void* volatile block = std::malloc(kOwnMappingFrom - 4096);
  std::free(block);
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t first =
      (top - kHugeHeapRoom + kHugePage - 1) & ~(kHugePage - 1);
  if (top > first) {
    (void)madvise(reinterpret_cast<void*>(first), top - first, MADV_HUGEPAGE);
  }
#endif
}

}  // namespace

void KeepMemoryForReuse() {
  // Setting these also turns off glibc's own adjustment of them, which
  // starts far lower and only grows after the first large free.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  mallopt(M_TRIM_THRESHOLD, kReturnFreeAbove);
  keepHeapOnHugePages();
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

#endif  // !defined(_WIN32)
