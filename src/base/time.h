// Points in time that keep the UTC offset they were written in.
//
// Article dates are printed in the offset stored with them, never converted,
// so a Time carries its offset beside the instant. The range spans the zero
// time (0001-01-01T00:00:00Z, which marks an unread article) and beyond;
// instants are kept as whole seconds since 1970 plus nanoseconds.
#ifndef TIDEWELL_BASE_TIME_H_
#define TIDEWELL_BASE_TIME_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/duration.h"
#include "base/error.h"

namespace base {

// A date and clock time as read on a wall clock at some offset.
struct Civil {
  int year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;

  bool operator==(const Civil&) const = default;
};

class Time {
 public:
  // The zero time, 0001-01-01T00:00:00Z.
  Time() = default;

  // The instant `unix_seconds` + `nanos` after 1970-01-01T00:00:00Z, shown at
  // `offset_seconds` east of UTC. Nanoseconds outside 0..999999999 carry into
  // the seconds.
  static Time FromUnix(int64_t unix_seconds, int64_t nanos = 0,
                       int offset_seconds = 0);
  static Time FromSysTime(std::chrono::sys_time<std::chrono::nanoseconds> t,
                          int offset_seconds = 0);
  // The instant that reads as `civil` at `offset_seconds`. Fields out of range
  // are normalised (month 13 is January of the next year, day 0 the last day
  // of the month before, hour 24 the next day).
  static Time FromCivil(const Civil& civil, int offset_seconds = 0);

  int64_t UnixSeconds() const { return seconds_; }
  int32_t Nanosecond() const { return nanos_; }  // 0..999999999
  int OffsetSeconds() const { return offset_; }
  // Only for instants within about 292 years of 1970 (not the zero time).
  std::chrono::sys_time<std::chrono::nanoseconds> SysTime() const;

  // True for the zero time at any offset.
  bool IsZero() const;
  // The wall-clock reading in the time's own offset.
  Civil ToCivil() const;
  // The same instant shown at another offset.
  Time In(int offset_seconds) const;
  Time UTC() const { return In(0); }

  // The same offset, moved by d.
  Time Add(Duration d) const;
  // this - other, clamped to the range of Duration.
  Duration Sub(const Time& other) const;

  // Comparisons of instants; offsets play no part.
  bool Before(const Time& other) const;
  bool After(const Time& other) const;
  bool Equal(const Time& other) const;

  // Same instant and same offset.
  bool operator==(const Time&) const = default;

 private:
  static constexpr int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01

  int64_t seconds_ = kZeroUnixSeconds;
  int32_t nanos_ = 0;
  int32_t offset_ = 0;
};

// The current time with the local offset (TZ respected).
Time Now();
// The same instant with the local offset that applies at it.
Time ToLocal(const Time& t);

// Where a program reads the time and waits: the system's clock, or a test's
// that moves only when told (a daemon's timer then runs without sleeping).
class Clock {
 public:
  using Steady = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  // The current time with the local offset (as base::Now).
  virtual Time Now() const = 0;
  // A monotonic reading for timers and elapsed times.
  virtual Steady SteadyNow() const = 0;
  // Returns once SteadyNow() has reached `deadline`.
  virtual void SleepUntil(Steady deadline) const = 0;
};

// The system's clock; one for the whole process.
const Clock& SystemClock();
// The same local clock time `days` calendar days later (earlier when
// negative), in the local time zone; daylight-saving changes in between keep
// the clock time, not the elapsed hours.
Time AddLocalDays(const Time& t, int days);

// RFC 3339: 2024-03-05T09:30:00Z, 2024-03-04T23:30:00.5-05:00. The fraction
// of the second is written only when not zero, up to nine digits without
// trailing zeros; a zero offset is written "Z".
std::string FormatRFC3339(const Time& t);
// Reads RFC 3339 ("T" or "t", a fraction of any length cut to nanoseconds,
// "Z", "z" or ±hh:mm) and keeps the offset. Fails with kInvalid and
// `parse time "<text>": <reason>`.
Result<Time> ParseRFC3339(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" of t on the local clock, as daemon lines show it.
std::string LocalStamp(const Time& t);

// Formats t in its own offset. Conversions: %Y year (four digits), %m month,
// %d day, %H hour (00-23), %M minute, %S second (two digits each), %e day
// without padding, %I hour (01-12), %p AM/PM, %y two-digit year, %b/%B month
// name (Jan/January), %a/%A weekday name (Mon/Monday), %z offset as +hhmm,
// %:z as +hh:mm, %% a percent sign. Anything else is copied unchanged.
// Examples: "%Y-%m-%d" → 2024-03-05; "%b %e, %Y %H:%M" → Mar 5, 2024 09:30.
std::string FormatTime(const Time& t, std::string_view pattern);

}  // namespace base

#endif  // TIDEWELL_BASE_TIME_H_
