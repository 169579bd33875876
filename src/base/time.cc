#include "base/time.h"

#include <time.h>

#include <array>
#include <limits>
#include <thread>

#include "base/time_internal.h"

namespace base {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDayNames = {
    "Sunday",   "Monday", "Tuesday", "Wednesday",
    "Thursday", "Friday", "Saturday"};

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of the first day of `month` (1..12) in `year`.
int64_t daysFromCivil(int64_t year, int month) {
  sys_days d = std::chrono::year(static_cast<int>(year)) /
               std::chrono::month(static_cast<unsigned>(month)) /
               std::chrono::day(1);
  return d.time_since_epoch().count();
}

int daysInMonth(int year, int month) {
  auto last = std::chrono::year(year) /
              std::chrono::month(static_cast<unsigned>(month)) /
              std::chrono::last;
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

// The local offset at `unix_seconds`, and the local reading there.
int localOffset(int64_t unix_seconds, struct tm* local) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  if (local == nullptr) local = &tm;
  int offset = 0;
  if (!internal::LocalReading(t, local, &offset)) return 0;
  return offset;
}

void appendTwo(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void appendYear(std::string& out, int year) {
  if (year >= 0 && year <= 9999) {
    fmt::format_to(std::back_inserter(out), "{:04d}", year);
  } else {
    fmt::format_to(std::back_inserter(out), "{}", year);
  }
}

// "+hh:mm" or "+hhmm"; seconds of an offset are dropped.
void appendOffset(std::string& out, int offset, bool colon) {
  out.push_back(offset < 0 ? '-' : '+');
  int minutes = (offset < 0 ? -offset : offset) / 60;
  appendTwo(out, minutes / 60);
  if (colon) out.push_back(':');
  appendTwo(out, minutes % 60);
}

int weekday(const Time& t) {
  int64_t local = t.UnixSeconds() + t.OffsetSeconds();
  sys_days d{days(floorDiv(local, kSecondsPerDay))};
  return static_cast<int>(std::chrono::weekday(d).c_encoding());
}

}  // namespace

Time Time::FromUnix(int64_t unix_seconds, int64_t nanos, int offset_seconds) {
  Time t;
  t.seconds_ = unix_seconds + floorDiv(nanos, kNanosPerSecond);
  t.nanos_ = static_cast<int32_t>(nanos - floorDiv(nanos, kNanosPerSecond) *
                                              kNanosPerSecond);
  t.offset_ = offset_seconds;
  return t;
}

Time Time::FromSysTime(std::chrono::sys_time<std::chrono::nanoseconds> t,
                       int offset_seconds) {
  return FromUnix(0, t.time_since_epoch().count(), offset_seconds);
}

Time Time::FromCivil(const Civil& c, int offset_seconds) {
  int64_t month0 = int64_t{c.month} - 1;
  int64_t year = c.year + floorDiv(month0, 12);
  int month = static_cast<int>(month0 - floorDiv(month0, 12) * 12) + 1;
  int64_t day_number = daysFromCivil(year, month) + (int64_t{c.day} - 1);
  int64_t seconds = day_number * kSecondsPerDay + int64_t{c.hour} * 3600 +
                    int64_t{c.minute} * 60 + c.second - offset_seconds;
  return FromUnix(seconds, c.nanosecond, offset_seconds);
}

std::chrono::sys_time<std::chrono::nanoseconds> Time::SysTime() const {
  return std::chrono::sys_time<std::chrono::nanoseconds>(
      std::chrono::nanoseconds(seconds_ * kNanosPerSecond + nanos_));
}

bool Time::IsZero() const {
  return seconds_ == kZeroUnixSeconds && nanos_ == 0;
}

Civil Time::ToCivil() const {
  int64_t local = seconds_ + offset_;
  int64_t day_number = floorDiv(local, kSecondsPerDay);
  int64_t second_of_day = local - day_number * kSecondsPerDay;
  std::chrono::year_month_day ymd{sys_days{days(day_number)}};
  Civil c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(second_of_day / 3600);
  c.minute = static_cast<int>(second_of_day / 60 % 60);
  c.second = static_cast<int>(second_of_day % 60);
  c.nanosecond = nanos_;
  return c;
}

Time Time::In(int offset_seconds) const {
  Time t = *this;
  t.offset_ = offset_seconds;
  return t;
}

Time Time::Add(Duration d) const {
  int64_t n = d.count();
  return FromUnix(seconds_ + n / kNanosPerSecond, nanos_ + n % kNanosPerSecond,
                  offset_);
}

Duration Time::Sub(const Time& other) const {
  // Seconds differences beyond ±292 years do not fit; clamp them.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
  int64_t seconds = seconds_ - other.seconds_;
  int64_t nanos = int64_t{nanos_} - other.nanos_;
  int64_t total = 0;
  if (__builtin_mul_overflow(seconds, kNanosPerSecond, &total) ||
      __builtin_add_overflow(total, nanos, &total)) {
    return Duration(seconds < 0 ? -kLimit - 1 : kLimit);
  }
  return Duration(total);
}

bool Time::Before(const Time& other) const {
  return seconds_ < other.seconds_ ||
         (seconds_ == other.seconds_ && nanos_ < other.nanos_);
}

bool Time::After(const Time& other) const { return other.Before(*this); }

bool Time::Equal(const Time& other) const {
  return seconds_ == other.seconds_ && nanos_ == other.nanos_;
}

Time Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Time::FromUnix(ts.tv_sec, ts.tv_nsec, localOffset(ts.tv_sec, nullptr));
}

namespace {

class systemClock final : public Clock {
 public:
  Time Now() const override { return base::Now(); }
  Steady SteadyNow() const override { return std::chrono::steady_clock::now(); }
  void SleepUntil(Steady deadline) const override {
    std::this_thread::sleep_until(deadline);
  }
};

}  // namespace

const Clock& SystemClock() {
  static const systemClock clock;
  return clock;
}

Time ToLocal(const Time& t) {
  return t.In(localOffset(t.UnixSeconds(), nullptr));
}

Time AddLocalDays(const Time& t, int days_to_add) {
  struct tm local {};
  localOffset(t.UnixSeconds(), &local);
  local.tm_mday += days_to_add;
  local.tm_isdst = -1;  // let the zone decide for the new date
  time_t moved = mktime(&local);
  return Time::FromUnix(moved, t.Nanosecond(), localOffset(moved, nullptr));
}

std::string FormatRFC3339(const Time& t) {
  Civil c = t.ToCivil();
  std::string out;
  out.reserve(35);
  appendYear(out, c.year);
  out.push_back('-');
  appendTwo(out, c.month);
  out.push_back('-');
  appendTwo(out, c.day);
  out.push_back('T');
  appendTwo(out, c.hour);
  out.push_back(':');
  appendTwo(out, c.minute);
  out.push_back(':');
  appendTwo(out, c.second);
  if (c.nanosecond != 0) {
    std::string digits = fmt::format("{:09d}", c.nanosecond);
    digits.erase(digits.find_last_not_of('0') + 1);
    out.push_back('.');
    out += digits;
  }
  if (t.OffsetSeconds() == 0) {
    out.push_back('Z');
  } else {
    appendOffset(out, t.OffsetSeconds(), true);
  }
  return out;
}

Result<Time> ParseRFC3339(std::string_view text) {
  auto fail = [&](std::string_view reason) {
    return Fail(fmt::format("parse time \"{}\": {}", text, reason),
                ErrorKind::kInvalid);
  };
  constexpr std::string_view kShape =
      "not in the form YYYY-MM-DDTHH:MM:SS with a zone (Z or +hh:mm)";
  std::size_t pos = 0;
  auto number = [&](std::size_t width, int& out) {
    if (pos + width > text.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      char ch = text[pos + i];
      if (ch < '0' || ch > '9') return false;
      v = v * 10 + (ch - '0');
    }
    pos += width;
    out = v;
    return true;
  };
  auto literal = [&](std::string_view options) {
    if (pos >= text.size() || options.find(text[pos]) == options.npos) {
      return false;
    }
    ++pos;
    return true;
  };

  Civil c;
  if (!number(4, c.year) || !literal("-") || !number(2, c.month) ||
      !literal("-") || !number(2, c.day) || !literal("Tt") ||
      !number(2, c.hour) || !literal(":") || !number(2, c.minute) ||
      !literal(":") || !number(2, c.second)) {
    return fail(kShape);
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    int scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      c.nanosecond += (text[pos] - '0') * scale;  // digits past 9 add 0
      scale /= 10;
      ++pos;
    }
    if (pos == start) return fail(kShape);
  }
  int offset = 0;
  if (literal("Zz")) {
    offset = 0;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int hours = 0;
    int minutes = 0;
    if (!number(2, hours) || !literal(":") || !number(2, minutes)) {
      return fail(kShape);
    }
    if (hours > 23 || minutes > 59) {
      return fail("time zone offset out of range");
    }
    offset = sign * (hours * 3600 + minutes * 60);
  } else {
    return fail(kShape);
  }
  if (pos != text.size()) return fail(kShape);

  if (c.month < 1 || c.month > 12) return fail("month out of range");
  if (c.day < 1 || c.day > daysInMonth(c.year, c.month)) {
    return fail("day out of range");
  }
  if (c.hour > 23) return fail("hour out of range");
  if (c.minute > 59) return fail("minute out of range");
  if (c.second > 59) return fail("second out of range");
  return Time::FromCivil(c, offset);
}

std::string LocalStamp(const Time& t) {
  return FormatTime(ToLocal(t), "%Y-%m-%d %H:%M:%S");
}

std::string FormatTime(const Time& t, std::string_view pattern) {
  Civil c = t.ToCivil();
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char ch = pattern[i];
    if (ch != '%' || i + 1 == pattern.size()) {
      out.push_back(ch);
      continue;
    }
    char conversion = pattern[++i];
    switch (conversion) {
      case 'Y':
        appendYear(out, c.year);
        break;
      case 'y':
        appendTwo(out, ((c.year % 100) + 100) % 100);
        break;
      case 'm':
        appendTwo(out, c.month);
        break;
      case 'd':
        appendTwo(out, c.day);
        break;
      case 'e':
        out += std::to_string(c.day);
        break;
      case 'H':
        appendTwo(out, c.hour);
        break;
      case 'I':
        appendTwo(out, (c.hour + 11) % 12 + 1);
        break;
      case 'p':
        out += c.hour < 12 ? "AM" : "PM";
        break;
      case 'M':
        appendTwo(out, c.minute);
        break;
      case 'S':
        appendTwo(out, c.second);
        break;
      case 'b':
        out += kMonthNames[c.month - 1].substr(0, 3);
        break;
      case 'B':
        out += kMonthNames[c.month - 1];
        break;
      case 'a':
        out += kDayNames[weekday(t)].substr(0, 3);
        break;
      case 'A':
        out += kDayNames[weekday(t)];
        break;
      case 'z':
        appendOffset(out, t.OffsetSeconds(), false);
        break;
      case ':':
        if (i + 1 < pattern.size() && pattern[i + 1] == 'z') {
          ++i;
          appendOffset(out, t.OffsetSeconds(), true);
        } else {
          out += "%:";
        }
        break;
      case '%':
        out.push_back('%');
        break;
      default:
        out.push_back('%');
        out.push_back(conversion);
    }
  }
  return out;
}

}  // namespace base
