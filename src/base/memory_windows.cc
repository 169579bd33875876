// Windows: its heap needs none of the tuning glibc's does.
#if defined(_WIN32)

#include "base/memory.h"

namespace base {

void KeepMemoryForReuse() {}

void PrefaultForWrite(char*, std::size_t) {}

}  // namespace base

#endif  // defined(_WIN32)
