#include "base/duration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace base {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(ParseDurationTest, ValidTexts) {
  struct Case {
    std::string_view text;
    Duration want;
  } cases[] = {
      {"0", Duration(0)},
      {"-0", Duration(0)},
      {"+0", Duration(0)},
      {"0s", Duration(0)},
      {"30m", minutes(30)},
      {"1h", hours(1)},
      {"2h30m", hours(2) + minutes(30)},
      {"1.5h", minutes(90)},
      {"-1m", -minutes(1)},
      {"+5s", seconds(5)},
      {"850ms", milliseconds(850)},
      {"1us", microseconds(1)},
      {"1\u00b5s", microseconds(1)},  // micro sign
      {"1\u03bcs", microseconds(1)},  // Greek mu
      {"3ns", nanoseconds(3)},
      {"1h30m0.5s", hours(1) + minutes(30) + milliseconds(500)},
      {".5s", milliseconds(500)},
      {"1.s", seconds(1)},
      {"1.0000000001s", seconds(1)},  // beyond nanoseconds: dropped
      {"0.3333333333333333333h", nanoseconds(1'200'000'000'000)},
      {"1m1m", minutes(2)},  // units may repeat
      {"5s1h", hours(1) + seconds(5)},
      {"9223372036854775807ns", nanoseconds(kMax)},
      {"-9223372036854775808ns", nanoseconds(kMin)},
      {"2562047h47m16.854775807s", nanoseconds(kMax)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Duration> got = ParseDuration(c.text);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ParseDurationTest, InvalidTexts) {
  struct Case {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"", "invalid duration \"\""},
      {"-", "invalid duration \"-\""},
      {"30", "missing unit in duration \"30\""},
      {"1.5", "missing unit in duration \"1.5\""},
      {"00", "missing unit in duration \"00\""},
      {"h", "invalid duration \"h\""},
      {".s", "invalid duration \".s\""},
      {"-.h", "invalid duration \"-.h\""},
      {"ninety minutes", "invalid duration \"ninety minutes\""},
      {"1h 30m", "unknown unit \"h \" in duration \"1h 30m\""},
      {"30M", "unknown unit \"M\" in duration \"30M\""},
      {"3d", "unknown unit \"d\" in duration \"3d\""},
      {" 30m", "invalid duration \" 30m\""},
      {"--1m", "invalid duration \"--1m\""},
      {"9223372036854775808ns", "invalid duration \"9223372036854775808ns\""},
      {"-9223372036854775809ns", "invalid duration \"-9223372036854775809ns\""},
      {"2562048h", "invalid duration \"2562048h\""},
      {"99999999999999999999s", "invalid duration \"99999999999999999999s\""},
      {"9223372036854775807ns1ns",
       "invalid duration \"9223372036854775807ns1ns\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Duration> got = ParseDuration(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_TRUE(got.error().Is(ErrorKind::kInvalid));
  }
}

TEST(FormatDurationTest, CompactForm) {
  struct Case {
    Duration d;
    std::string_view want;
  } cases[] = {
      {Duration(0), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(3), "3ns"},
      {nanoseconds(999), "999ns"},
      {microseconds(1), "1\u00b5s"},
      {nanoseconds(1500), "1.5\u00b5s"},
      {nanoseconds(1001), "1.001\u00b5s"},
      {milliseconds(850), "850ms"},
      {nanoseconds(850'000'001), "850.000001ms"},
      {microseconds(1500), "1.5ms"},
      {seconds(1), "1s"},
      {milliseconds(1234), "1.234s"},
      {nanoseconds(1'000'000'001), "1.000000001s"},
      {seconds(59), "59s"},
      {seconds(60), "1m0s"},
      {minutes(30), "30m0s"},
      {minutes(2) + milliseconds(3456), "2m3.456s"},
      {hours(1), "1h0m0s"},
      {minutes(90), "1h30m0s"},
      {hours(1) + minutes(30) + milliseconds(500), "1h30m0.5s"},
      {hours(100) + seconds(1), "100h0m1s"},
      {-minutes(1), "-1m0s"},
      {-milliseconds(850), "-850ms"},
      {-nanoseconds(1), "-1ns"},
      {nanoseconds(kMax), "2562047h47m16.854775807s"},
      {nanoseconds(kMin), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatDuration(c.d), c.want);
  }
}

TEST(FormatDurationTest, PrintedFormReadsBack) {
  for (int64_t n :
       {int64_t{1}, int64_t{999}, int64_t{1'001}, int64_t{999'999},
        int64_t{1'234'567}, int64_t{59'999'999'999}, int64_t{3'600'000'000'001},
        int64_t{-7'261'000'000'000}, kMax, kMin}) {
    SCOPED_TRACE(n);
    std::string text = FormatDuration(Duration(n));
    Result<Duration> back = ParseDuration(text);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->count(), n);
  }
}

TEST(RoundDurationTest, NearestHalvesAwayFromZero) {
  struct Case {
    Duration d;
    Duration unit;
    Duration want;
  } cases[] = {
      {microseconds(1'234'499), milliseconds(1), milliseconds(1234)},
      {microseconds(1'234'500), milliseconds(1), milliseconds(1235)},
      {microseconds(-1'234'500), milliseconds(1), milliseconds(-1235)},
      {microseconds(-1'234'499), milliseconds(1), milliseconds(-1234)},
      {milliseconds(850), milliseconds(1), milliseconds(850)},
      {milliseconds(7), Duration(0), milliseconds(7)},
      {nanoseconds(kMax), seconds(1), nanoseconds(kMax)},  // clamped
      {nanoseconds(kMin), seconds(1), nanoseconds(kMin)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatDuration(c.d));
    EXPECT_EQ(RoundDuration(c.d, c.unit), c.want);
  }
}

}  // namespace
}  // namespace base
