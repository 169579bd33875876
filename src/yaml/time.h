// Points in time as YAML scalars: RFC 3339 text written plain
// (2024-03-05T09:30:00Z), read back with its offset. Include this wherever a
// record holds a base::Time, so every module shares one specialisation.
#ifndef TIDEWELL_YAML_TIME_H_
#define TIDEWELL_YAML_TIME_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "yaml/yaml.h"

template <>
struct yaml::ScalarTraits<base::Time> {
  // Four-digit years only: anything else would not read back.
  static base::Result<std::string> Format(const base::Time& t) {
    const int64_t year = t.ToCivil().year;
    if (year < 0 || year > 9999) {
      return base::Fail("time year outside of range [0,9999]");
    }
    return base::FormatRFC3339(t);
  }
  // Errors: `parse time "<text>": <reason>`.
  static base::Status Parse(std::string_view text, base::Time& out) {
    base::Result<base::Time> t = base::ParseRFC3339(text);
    if (!t) return std::unexpected(t.error());
    out = *t;
    return {};
  }
  static bool IsEmpty(const base::Time& t) { return t.IsZero(); }
};

#endif  // TIDEWELL_YAML_TIME_H_
