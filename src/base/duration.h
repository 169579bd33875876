// Duration texts: "30m", "2h30m", "1.5h", "-1m", "850ms", "0".
//
// A text is an optional sign, then one or more numbers, each with an optional
// fraction and a unit (h, m, s, ms, us or µs, ns); "0" alone is valid too.
// Printing gives the compact form that reads back as the same value:
// "30m0s", "1h0m0s", "850ms", "1.234s", "-1m0s", "0s".
#ifndef TIDEWELL_BASE_DURATION_H_
#define TIDEWELL_BASE_DURATION_H_

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

using Duration = std::chrono::nanoseconds;

// Parses a duration text. Fails with kInvalid and the message
// `invalid duration "<text>"` (or `unknown unit "<u>" in duration "<text>"`,
// `missing unit in duration "<text>"`) for anything else, including a bare
// number such as "30" and values beyond the range of Duration.
Result<Duration> ParseDuration(std::string_view text);

// The compact form: below one second as ns, µs or ms with a fraction where
// needed ("850ms", "1.5µs"); from one second on as hours, minutes and seconds
// with the seconds' fraction without trailing zeros ("1h0m0s", "2m3.456s").
std::string FormatDuration(Duration d);

// Rounds d to the nearest multiple of unit, halves away from zero
// (1234.5ms to the millisecond is 1.235s). A unit of zero or below returns d.
Duration RoundDuration(Duration d, Duration unit);

}  // namespace base

#endif  // TIDEWELL_BASE_DURATION_H_
