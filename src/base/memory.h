// Process-wide allocator settings, set once by a program's main, and
// the mapping of a large buffer ahead of filling it.
#ifndef TIDEWELL_BASE_MEMORY_H_
#define TIDEWELL_BASE_MEMORY_H_

#include <cstddef>

namespace base {

// For programs that fetch and parse large buffers (feeds one after another,
// often on several threads; a route listing): buffers of up to a few
// megabytes come from the allocator's pools instead of mappings of their
// own, and freed memory is kept for the next buffer instead of being
// returned to the system and faulted in again page by page. Costs up to
// 16 MiB of retained free memory per allocator pool.
void KeepMemoryForReuse();

// Maps the whole pages within [begin, begin + length) for writing in one
// step where the system can, instead of one fault per page as a large
// buffer fills. The contents stay as they are; elsewhere it does nothing.
void PrefaultForWrite(char* begin, std::size_t length);

}  // namespace base

#endif  // TIDEWELL_BASE_MEMORY_H_
