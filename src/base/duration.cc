#include "base/duration.h"

#include <cstdint>
#include <limits>

namespace base {
namespace {

struct Unit {
  std::string_view name;
  uint64_t nanos;
};

constexpr Unit kUnits[] = {
    {"ns", 1},
    {"us", 1'000},
    {"\u00b5s", 1'000},  // micro sign
    {"\u03bcs", 1'000},  // Greek small letter mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
};

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |min| of int64

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::unexpected<Error> invalid(std::string_view text) {
  return Fail(fmt::format("invalid duration \"{}\"", text),
              ErrorKind::kInvalid);
}

// Writes the digits of v, right to left, into buf ending at `end`; returns
// the new start.
char* putInt(char* end, uint64_t v) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

// Writes the fraction of v with `precision` digits (v / 10^precision) as
// ".ddd" without trailing zeros, right to left; leaves v holding the
// integer part.
char* putFraction(char* end, uint64_t& v, int precision) {
  bool printing = false;
  for (int i = 0; i < precision; ++i) {
    char digit = static_cast<char>('0' + v % 10);
    printing = printing || digit != '0';
    if (printing) *--end = digit;
    v /= 10;
  }
  if (printing) *--end = '.';
  return end;
}

}  // namespace

Result<Duration> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid(text);

  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid(text);

    // The integer part; an overflow here is an error.
    uint64_t whole = 0;
    std::size_t digits = 0;
    while (digits < s.size() && isDigit(s[digits])) {
      uint64_t d = static_cast<uint64_t>(s[digits] - '0');
      if (whole > (kMaxMagnitude - d) / 10) return invalid(text);
      whole = whole * 10 + d;
      ++digits;
    }
    bool has_whole = digits > 0;
    s.remove_prefix(digits);

    // The fraction; digits beyond what fits are dropped.
    uint64_t fraction = 0;
    double scale = 1;
    bool has_fraction = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      std::size_t n = 0;
      while (n < s.size() && isDigit(s[n])) {
        if (!overflow) {
          uint64_t d = static_cast<uint64_t>(s[n] - '0');
          if (fraction > (kMaxMagnitude - 1 - d) / 10) {
            overflow = true;
          } else {
            fraction = fraction * 10 + d;
            scale *= 10;
          }
        }
        ++n;
      }
      has_fraction = n > 0;
      s.remove_prefix(n);
    }
    if (!has_whole && !has_fraction) return invalid(text);

    std::size_t unit_length = 0;
    while (unit_length < s.size() && s[unit_length] != '.' &&
           !isDigit(s[unit_length])) {
      ++unit_length;
    }
    if (unit_length == 0) {
      return Fail(fmt::format("missing unit in duration \"{}\"", text),
                  ErrorKind::kInvalid);
    }
    std::string_view unit_name = s.substr(0, unit_length);
    s.remove_prefix(unit_length);
    uint64_t unit = 0;
    for (const Unit& u : kUnits) {
      if (u.name == unit_name) unit = u.nanos;
    }
    if (unit == 0) {
      return Fail(fmt::format("unknown unit \"{}\" in duration \"{}\"",
                              unit_name, text),
                  ErrorKind::kInvalid);
    }

    if (whole > kMaxMagnitude / unit) return invalid(text);
    uint64_t value = whole * unit;
    if (fraction > 0) {
      // A double keeps fractions of an hour exact to the nanosecond.
      value += static_cast<uint64_t>(static_cast<double>(fraction) *
                                     (static_cast<double>(unit) / scale));
      if (value > kMaxMagnitude) return invalid(text);
    }
    total += value;
    if (total > kMaxMagnitude) return invalid(text);
  }
  if (negative) {
    // -2^63 is representable; its magnitude is not.
    return Duration(static_cast<int64_t>(0 - total));
  }
  if (total > kMaxMagnitude - 1) return invalid(text);
  return Duration(static_cast<int64_t>(total));
}

std::string FormatDuration(Duration d) {
  // Longest: "-2562047h47m16.854775808s".
  char buf[32];
  char* end = buf + sizeof buf;
  char* w = end;

  int64_t count = d.count();
  bool negative = count < 0;
  uint64_t u = negative ? 0 - static_cast<uint64_t>(count)
                        : static_cast<uint64_t>(count);

  if (u < 1'000'000'000) {
    if (u == 0) return "0s";
    // Below one second: ns, µs or ms with a fraction.
    int precision = 0;
    std::string_view unit;
    if (u < 1'000) {
      unit = "ns";
    } else if (u < 1'000'000) {
      precision = 3;
      unit = "\u00b5s";
    } else {
      precision = 6;
      unit = "ms";
    }
    w -= unit.size();
    std::copy(unit.begin(), unit.end(), w);
    w = putFraction(w, u, precision);
    w = putInt(w, u);
  } else {
    *--w = 's';
    w = putFraction(w, u, 9);
    // u is now whole seconds.
    w = putInt(w, u % 60);
    u /= 60;
    if (u > 0) {
      *--w = 'm';
      w = putInt(w, u % 60);
      u /= 60;
      if (u > 0) {
        *--w = 'h';
        w = putInt(w, u);
      }
    }
  }
  if (negative) *--w = '-';
  return std::string(w, end);
}

Duration RoundDuration(Duration d, Duration unit) {
  int64_t m = unit.count();
  int64_t v = d.count();
  if (m <= 0) return d;
  int64_t r = v % m;  // takes the sign of v
  uint64_t magnitude =
      r < 0 ? 0 - static_cast<uint64_t>(r) : static_cast<uint64_t>(r);
  bool less_than_half = magnitude + magnitude < static_cast<uint64_t>(m);
  int64_t toward_zero = v - r;
  if (less_than_half) return Duration(toward_zero);
  int64_t away = 0;
  if (v < 0) {
    if (__builtin_sub_overflow(toward_zero, m, &away)) {
      return Duration(std::numeric_limits<int64_t>::min());
    }
  } else if (__builtin_add_overflow(toward_zero, m, &away)) {
    return Duration(std::numeric_limits<int64_t>::max());
  }
  return Duration(away);
}

}  // namespace base
