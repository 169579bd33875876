// The local time zone as each system's C library offers it; used by
// time.cc.
#ifndef TIDEWELL_BASE_TIME_INTERNAL_H_
#define TIDEWELL_BASE_TIME_INTERNAL_H_

#include <ctime>

namespace base::internal {

// The local reading of `t` (TZ read again when changed) and its offset from
// UTC in seconds; false when the system cannot give one.
bool LocalReading(time_t t, struct tm* local, int* offset_seconds);

}  // namespace base::internal

#endif  // TIDEWELL_BASE_TIME_INTERNAL_H_
