// Feed dates in the forms found in the wild.
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "rss/feed.h"

namespace rss {

namespace {

struct Parts {
  int year = -1, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, nanos = 0;
  bool has_time = false;
  std::optional<int> offset;  // seconds east of UTC
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

std::string lowerWord(std::string_view word) {
  std::string out(word);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads exactly `n` digits at text[pos].
std::optional<int> digits(std::string_view text, size_t& pos, size_t n) {
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!isDigit(text[pos + i])) return std::nullopt;
    value = value * 10 + (text[pos + i] - '0');
  }
  pos += n;
  return value;
}

// A fraction of a second after "." or ",": any number of digits, cut to
// nanoseconds.
int fraction(std::string_view text, size_t& pos) {
  int nanos = 0, scale = 100000000;
  while (pos < text.size() && isDigit(text[pos])) {
    nanos += (text[pos] - '0') * scale;
    scale /= 10;
    ++pos;
  }
  return nanos;
}

// hh:mm[:ss[.fff]] at text[pos] with one- or two-digit hours.
bool clock(std::string_view text, size_t& pos, Parts& parts) {
  size_t start = pos;
  while (pos < text.size() && isDigit(text[pos])) ++pos;
  if (pos - start == 0 || pos - start > 2 || pos >= text.size() ||
      text[pos] != ':') {
    return false;
  }
  parts.hour = std::stoi(std::string(text.substr(start, pos - start)));
  ++pos;
  auto minute = digits(text, pos, 2);
  if (!minute) return false;
  parts.minute = *minute;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    auto second = digits(text, pos, 2);
    if (!second) return false;
    parts.second = *second;
    if (pos + 1 < text.size() && (text[pos] == '.' || text[pos] == ',') &&
        isDigit(text[pos + 1])) {
      ++pos;
      parts.nanos = fraction(text, pos);
    }
  }
  parts.has_time = true;
  return true;
}

// ±hh:mm, ±hhmm or ±hh at text[pos] (the sign included).
std::optional<int> numericOffset(std::string_view text, size_t& pos) {
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-'))
    return std::nullopt;
  int sign = text[pos] == '-' ? -1 : 1;
  size_t p = pos + 1;
  auto hours = digits(text, p, 2);
  if (!hours) return std::nullopt;
  int minutes = 0;
  if (p < text.size() && text[p] == ':') {
    ++p;
    auto m = digits(text, p, 2);
    if (!m) return std::nullopt;
    minutes = *m;
  } else if (p + 1 < text.size() && isDigit(text[p]) && isDigit(text[p + 1])) {
    minutes = *digits(text, p, 2);
  }
  if (p < text.size() && isDigit(text[p])) return std::nullopt;
  if (*hours > 23 || minutes > 59) return std::nullopt;
  pos = p;
  return sign * (*hours * 3600 + minutes * 60);
}

// Named zones: the ones of RFC 822 and a few other common abbreviations.
std::optional<int> namedZone(std::string_view word) {
  struct Zone {
    const char* name;
    int minutes;
  };
  static constexpr Zone kZones[] = {
      {"ut", 0},     {"utc", 0},    {"gmt", 0},     {"z", 0},
      {"est", -300}, {"edt", -240}, {"cst", -360},  {"cdt", -300},
      {"mst", -420}, {"mdt", -360}, {"pst", -480},  {"pdt", -420},
      {"ast", -240}, {"adt", -180}, {"akst", -540}, {"akdt", -480},
      {"hst", -600}, {"wet", 0},    {"west", 60},   {"bst", 60},
      {"cet", 60},   {"cest", 120}, {"met", 60},    {"mest", 120},
      {"eet", 120},  {"eest", 180}, {"msk", 180},   {"hkt", 480},
      {"sgt", 480},  {"awst", 480}, {"jst", 540},   {"kst", 540},
      {"acst", 570}, {"aest", 600}, {"aedt", 660},  {"nzst", 720},
      {"nzdt", 780},
  };
  std::string lower = lowerWord(word);
  for (const Zone& zone : kZones) {
    if (lower == zone.name) return zone.minutes * 60;
  }
  // Military letters: A-I are +1..+9, K-M +10..+12 (J is not used), N-Y
  // -1..-12.
  if (lower.size() == 1) {
    char c = lower[0];
    if (c >= 'a' && c <= 'i') return (c - 'a' + 1) * 3600;
    if (c >= 'k' && c <= 'm') return (c - 'k' + 10) * 3600;
    if (c >= 'n' && c <= 'y') return -(c - 'n' + 1) * 3600;
  }
  return std::nullopt;
}

// After a "GMT", "UTC" or "UT": an offset from it spelled right after,
// "+05:00", "-0800", "+5" (the sign as written). nullopt, with `pos` kept,
// when none follows.
std::optional<int> offsetAfterZone(std::string_view text, size_t& pos) {
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) {
    return std::nullopt;
  }
  size_t p = pos;
  if (auto offset = numericOffset(text, p)) {
    pos = p;
    return offset;
  }
  // One hour digit.
  p = pos + 1;
  auto hour = digits(text, p, 1);
  if (!hour || (p < text.size() && isDigit(text[p]))) return std::nullopt;
  const int sign = text[pos] == '-' ? -1 : 1;
  pos = p;
  return sign * *hour * 3600;
}

// A time-zone database name of the "Etc" area after "Etc/" at text[pos]:
// GMT, UTC, UCT, UT, Zulu, Universal, Greenwich, and GMT+n / GMT-n, whose
// sign is POSIX's (Etc/GMT+5 is five hours behind UTC).
std::optional<int> etcZone(std::string_view text, size_t& pos) {
  size_t p = pos;
  while (p < text.size() && isAlpha(text[p])) ++p;
  const std::string name = lowerWord(text.substr(pos, p - pos));
  static constexpr const char* kUniversal[] = {
      "gmt", "utc", "uct", "ut", "zulu", "universal", "greenwich"};
  bool known = false;
  for (const char* zone : kUniversal) known = known || name == zone;
  if (!known) return std::nullopt;
  int offset = 0;
  if (name == "gmt" && p < text.size()) {
    if (text[p] == '0') {
      ++p;  // Etc/GMT0
    } else if (text[p] == '+' || text[p] == '-') {
      const int sign = text[p] == '-' ? 1 : -1;
      size_t q = p + 1;
      size_t start = q;
      while (q < text.size() && isDigit(text[q]) && q - start < 2) ++q;
      if (q == start || (q < text.size() && isDigit(text[q]))) {
        return std::nullopt;
      }
      const int hours = std::stoi(std::string(text.substr(start, q - start)));
      if (hours > 14) return std::nullopt;
      offset = sign * hours * 3600;
      p = q;
    }
  }
  pos = p;
  return offset;
}

int monthNumber(std::string_view word) {
  static constexpr std::array<const char*, 12> kMonths = {
      "january", "february", "march",     "april",   "may",      "june",
      "july",    "august",   "september", "october", "november", "december"};
  std::string lower = lowerWord(word);
  if (lower.size() < 3) return 0;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    std::string_view name = kMonths[i];
    if (lower == name || lower == name.substr(0, 3) ||
        (i == 8 && lower == "sept")) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

bool isWeekday(std::string_view word) {
  static constexpr std::array<const char*, 7> kDays = {
      "monday", "tuesday",  "wednesday", "thursday",
      "friday", "saturday", "sunday"};
  std::string lower = lowerWord(word);
  if (lower.size() < 3) return false;
  for (std::string_view name : kDays) {
    if (lower == name || lower == name.substr(0, 3)) return true;
    if (name.starts_with(lower) && lower.size() <= 5)
      return true;  // Tues, Thurs
  }
  return false;
}

// RFC 3339 / ISO 8601: YYYY-MM-DD, then optionally [T ]hh:mm[:ss[.f]] and a
// zone (Z, ±hh:mm, ±hhmm, ±hh or a zone name). The reduced precisions YYYY
// and YYYY-MM stand for the start of that year or month (UTC).
std::optional<Parts> parseISO(std::string_view text) {
  Parts parts;
  size_t pos = 0;
  auto year = digits(text, pos, 4);
  if (year && pos == text.size()) {
    parts.year = *year;
    parts.month = 1;
    parts.day = 1;
    return parts;
  }
  if (!year || pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  auto month = digits(text, pos, 2);
  if (month && pos == text.size()) {
    parts.year = *year;
    parts.month = *month;
    parts.day = 1;
    return parts;
  }
  if (!month || pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  auto day = digits(text, pos, 2);
  if (!day) return std::nullopt;
  parts.year = *year;
  parts.month = *month;
  parts.day = *day;
  if (pos == text.size()) return parts;
  if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')
    return std::nullopt;
  ++pos;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (!clock(text, pos, parts)) return std::nullopt;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos == text.size()) return parts;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    parts.offset = 0;
    ++pos;
  } else if (auto offset = numericOffset(text, pos)) {
    parts.offset = offset;
  } else {
    size_t start = pos;
    while (pos < text.size() && isAlpha(text[pos])) ++pos;
    auto zone = namedZone(text.substr(start, pos - start));
    if (pos == start || !zone) return std::nullopt;
    parts.offset = zone;
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos != text.size()) return std::nullopt;
  return parts;
}

// RFC 822 / 1123 and its relatives ("Mon, 2 Jan 06 15:04 EST",
// "Mon Jan  2 15:04:05 2006", "2-Jan-2006 3:04 PM +0100"): a month name is
// required, the rest is read by kind.
std::optional<Parts> parseWords(std::string_view text) {
  Parts parts;
  bool pm = false, am = false;
  size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == ' ' || c == '\t' || c == ',' || c == '.' || c == '/' ||
        c == '\n' || c == '\r') {
      ++pos;
    } else if (c == '(') {
      // A comment such as "(UTC)" after the zone.
      size_t close = text.find(')', pos);
      pos = close == std::string_view::npos ? text.size() : close + 1;
    } else if ((c == '+' || c == '-') && parts.has_time && !parts.offset) {
      size_t p = pos;
      auto offset = numericOffset(text, p);
      if (!offset) return std::nullopt;
      parts.offset = offset;
      pos = p;
    } else if (c == '-') {
      ++pos;  // 02-Jan-2006
    } else if (isAlpha(c)) {
      size_t start = pos;
      while (pos < text.size() && isAlpha(text[pos])) ++pos;
      std::string_view word = text.substr(start, pos - start);
      std::string lower = lowerWord(word);
      if (lower == "etc" && pos < text.size() && text[pos] == '/' &&
          parts.has_time && !parts.offset) {
        ++pos;
        auto zone = etcZone(text, pos);
        if (!zone) return std::nullopt;
        parts.offset = zone;
      } else if (int month = monthNumber(word);
                 month != 0 && parts.month == 0) {
        parts.month = month;
      } else if (isWeekday(word) && parts.month == 0 && parts.day == 0) {
        // the weekday says nothing the date does not
      } else if (lower == "am" || lower == "pm") {
        (lower == "pm" ? pm : am) = true;
      } else if (auto zone = namedZone(word);
                 zone && parts.has_time && !parts.offset) {
        parts.offset = zone;
        if (lower == "gmt" || lower == "utc" || lower == "ut") {
          if (auto offset = offsetAfterZone(text, pos)) parts.offset = offset;
        }
      } else if (parts.has_time && !parts.offset && word.size() >= 3 &&
                 word.size() <= 5) {
        // An abbreviation we do not know: keep the clock time as UTC
        // rather than lose the date.
        parts.offset = 0;
      } else {
        return std::nullopt;
      }
    } else if (isDigit(c)) {
      size_t start = pos;
      while (pos < text.size() && isDigit(text[pos])) ++pos;
      if (pos < text.size() && text[pos] == ':') {
        pos = start;
        if (parts.has_time || !clock(text, pos, parts)) return std::nullopt;
        continue;
      }
      std::string_view number = text.substr(start, pos - start);
      int value = std::stoi(std::string(number.substr(0, 6)));
      if (number.size() == 4 && parts.year < 0) {
        parts.year = value;
      } else if (number.size() <= 2 && parts.day == 0) {
        parts.day = value;
      } else if (number.size() == 2 && parts.year < 0) {
        // Two-digit years: 00-49 are 2000-2049, 50-99 are 1950-1999.
        parts.year = value < 50 ? 2000 + value : 1900 + value;
      } else {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  if (parts.month == 0 || parts.day == 0 || parts.year < 0) return std::nullopt;
  if (am || pm) {
    if (parts.hour < 1 || parts.hour > 12) return std::nullopt;
    if (pm && parts.hour != 12) parts.hour += 12;
    if (am && parts.hour == 12) parts.hour = 0;
  }
  return parts;
}

bool isLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool valid(const Parts& p) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12) return false;
  int days = kDays[p.month - 1] + (p.month == 2 && isLeap(p.year) ? 1 : 0);
  return p.day >= 1 && p.day <= days && p.hour <= 23 && p.minute <= 59 &&
         p.second <= 60;
}

}  // namespace

std::optional<base::Time> ParseDate(std::string_view text) {
  while (!text.empty() &&
         std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() &&
         std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  if (text.empty() || text.size() > 100) return std::nullopt;
  std::optional<Parts> parts = parseISO(text);
  if (!parts) parts = parseWords(text);
  if (!parts || !valid(*parts)) return std::nullopt;
  base::Civil civil{parts->year,   parts->month,  parts->day,  parts->hour,
                    parts->minute, parts->second, parts->nanos};
  return base::Time::FromCivil(civil, parts->offset.value_or(0));
}

}  // namespace rss
