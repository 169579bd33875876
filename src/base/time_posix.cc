#if !defined(_WIN32)

#include <time.h>

#include "base/time_internal.h"

namespace base::internal {

bool LocalReading(time_t t, struct tm* local, int* offset_seconds) {
  // localtime_r need not look at TZ again; tzset does, cheaply when unchanged.
  tzset();
  if (localtime_r(&t, local) == nullptr) return false;
  *offset_seconds = static_cast<int>(local->tm_gmtoff);
  return true;
}

}  // namespace base::internal

#endif  // !defined(_WIN32)
