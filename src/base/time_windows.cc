#if defined(_WIN32)

#include <time.h>

#include <cstdint>

#include "base/time_internal.h"

namespace base::internal {

bool LocalReading(time_t t, struct tm* local, int* offset_seconds) {
  _tzset();
  if (localtime_s(local, &t) != 0) return false;
  // No tm_gmtoff here: the offset is the local reading, taken as UTC, less
  // the instant (days from the civil date, as in time.cc).
  const int64_t y = local->tm_year + 1900 - (local->tm_mon < 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t m = local->tm_mon + 1;
  const int64_t doy =
      (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + local->tm_mday - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  const int64_t as_utc =
      days * 86400 + local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
  *offset_seconds = static_cast<int>(as_utc - static_cast<int64_t>(t));
  return true;
}

}  // namespace base::internal

#endif  // defined(_WIN32)
