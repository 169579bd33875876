// Process-wide allocator settings, set once by a program's main.
#ifndef TIDEWELL_BASE_MEMORY_H_
#define TIDEWELL_BASE_MEMORY_H_

namespace base {

// For programs that fetch and parse one feed-sized buffer after another,
// often on several threads: buffers of up to a few megabytes come from the
// allocator's pools instead of mappings of their own, and freed memory is
// kept for the next buffer instead of being returned to the system and
// faulted in again page by page. Costs up to 16 MiB of retained free memory
// per allocator pool.
void KeepMemoryForReuse();

}  // namespace base

#endif  // TIDEWELL_BASE_MEMORY_H_
