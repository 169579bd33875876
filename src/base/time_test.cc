#include "base/time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "support/support.h"

namespace base {
namespace {

using testsupport::ScopedTZ;

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr int kHour = 3600;

Time at(int year, int month, int day, int hour, int minute, int second,
        int nanosecond = 0, int offset = 0) {
  return Time::FromCivil({year, month, day, hour, minute, second, nanosecond},
                         offset);
}

TEST(TimeTest, ZeroTime) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(FormatRFC3339(zero), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.ToCivil(), (Civil{1, 1, 1, 0, 0, 0, 0}));
  EXPECT_TRUE(zero.In(2 * kHour).IsZero());
  EXPECT_FALSE(zero.Add(nanoseconds(1)).IsZero());
  EXPECT_FALSE(Time::FromUnix(0).IsZero());
}

TEST(TimeTest, FormatRFC3339) {
  struct Case {
    Time t;
    std::string_view want;
  } cases[] = {
      {at(2024, 3, 5, 9, 30, 0), "2024-03-05T09:30:00Z"},
      {at(2025, 1, 31, 8, 5, 9), "2025-01-31T08:05:09Z"},
      {at(2024, 3, 5, 9, 30, 0, 500'000'000), "2024-03-05T09:30:00.5Z"},
      {at(2024, 3, 5, 9, 30, 0, 123'456'789), "2024-03-05T09:30:00.123456789Z"},
      {at(2024, 3, 5, 9, 30, 0, 1'000), "2024-03-05T09:30:00.000001Z"},
      {at(2024, 3, 5, 9, 30, 0, 1), "2024-03-05T09:30:00.000000001Z"},
      {at(2024, 3, 4, 23, 30, 0, 0, -5 * kHour), "2024-03-04T23:30:00-05:00"},
      {at(2024, 3, 5, 15, 0, 0, 0, 5 * kHour + 1800),
       "2024-03-05T15:00:00+05:30"},
      {at(2024, 3, 5, 6, 0, 0, 0, -(3 * kHour + 1800)),
       "2024-03-05T06:00:00-03:30"},
      {at(9999, 12, 31, 23, 59, 59, 999'999'999),
       "9999-12-31T23:59:59.999999999Z"},
      {Time::FromUnix(0), "1970-01-01T00:00:00Z"},
      {Time::FromUnix(-1), "1969-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatRFC3339(c.t), c.want);
  }
}

TEST(TimeTest, ParseKeepsOffsetAndRoundTrips) {
  for (std::string_view text : {
           "2024-03-05T09:30:00Z",
           "2024-03-04T23:30:00-05:00",
           "2024-03-05T15:00:00+05:30",
           "2024-03-05T09:30:00.5Z",
           "2024-03-05T09:30:00.123456789+01:00",
           "2024-02-29T00:00:00Z",
           "0001-01-01T00:00:00Z",
           "1969-12-31T23:59:59.999999999Z",
       }) {
    SCOPED_TRACE(text);
    Result<Time> t = ParseRFC3339(text);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(FormatRFC3339(*t), text);
  }

  Result<Time> t = ParseRFC3339("2024-03-04T23:30:00-05:00");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->OffsetSeconds(), -5 * kHour);
  EXPECT_EQ(t->ToCivil(), (Civil{2024, 3, 4, 23, 30, 0, 0}));
  EXPECT_TRUE(t->Equal(at(2024, 3, 5, 4, 30, 0)));
  EXPECT_FALSE(*t == at(2024, 3, 5, 4, 30, 0));  // same instant, other offset
  EXPECT_EQ(FormatRFC3339(t->UTC()), "2024-03-05T04:30:00Z");
}

TEST(TimeTest, ParseNormalisesEquivalentForms) {
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"2024-03-05t09:30:00z", "2024-03-05T09:30:00Z"},
      {"2024-03-05T09:30:00+00:00", "2024-03-05T09:30:00Z"},
      {"2024-03-05T09:30:00.000Z", "2024-03-05T09:30:00Z"},
      {"2024-03-05T09:30:00.250000Z", "2024-03-05T09:30:00.25Z"},
      {"2024-03-05T09:30:00.1234567899999Z", "2024-03-05T09:30:00.123456789Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Time> t = ParseRFC3339(c.text);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(FormatRFC3339(*t), c.want);
  }
}

TEST(TimeTest, ParseRejects) {
  constexpr std::string_view kShape =
      "not in the form YYYY-MM-DDTHH:MM:SS with a zone (Z or +hh:mm)";
  struct Case {
    std::string_view text;
    std::string_view reason;
  } cases[] = {
      {"", kShape},
      {"2024-03-05", kShape},
      {"2024-03-05T09:30:00", kShape},
      {"2024-03-05 09:30:00Z", kShape},
      {"2024-3-5T09:30:00Z", kShape},
      {"2024-03-05T09:30Z", kShape},
      {"2024-03-05T09:30:00.Z", kShape},
      {"2024-03-05T09:30:00+0100", kShape},
      {"2024-03-05T09:30:00Z ", kShape},
      {"Tue, 05 Mar 2024 09:30:00 GMT", kShape},
      {"2024-13-05T09:30:00Z", "month out of range"},
      {"2024-00-05T09:30:00Z", "month out of range"},
      {"2023-02-29T09:30:00Z", "day out of range"},
      {"2024-04-31T09:30:00Z", "day out of range"},
      {"2024-03-05T24:00:00Z", "hour out of range"},
      {"2024-03-05T09:60:00Z", "minute out of range"},
      {"2024-03-05T09:30:60Z", "second out of range"},
      {"2024-03-05T09:30:00+24:00", "time zone offset out of range"},
      {"2024-03-05T09:30:00+01:60", "time zone offset out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Time> t = ParseRFC3339(c.text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message(),
              fmt::format("parse time \"{}\": {}", c.text, c.reason));
    EXPECT_TRUE(t.error().Is(ErrorKind::kInvalid));
  }
}

TEST(TimeTest, FormatTimeInOwnOffset) {
  // 23:30 on March 4 at -05:00 is March 5 in UTC; the date stays March 4.
  Time evening = at(2024, 3, 4, 23, 30, 7, 0, -5 * kHour);
  Time morning = at(2024, 3, 5, 9, 5, 0);
  struct Case {
    Time t;
    std::string_view pattern;
    std::string_view want;
  } cases[] = {
      {evening, "%Y-%m-%d", "2024-03-04"},
      {evening, "%Y-%m-%d %H:%M", "2024-03-04 23:30"},
      {evening, "%m-%d", "03-04"},
      {evening, "%b %e, %Y %H:%M", "Mar 4, 2024 23:30"},
      {evening, "%a, %d %b %Y %H:%M:%S %z", "Mon, 04 Mar 2024 23:30:07 -0500"},
      {evening, "%A %B %y %:z", "Monday March 24 -05:00"},
      {evening, "%I:%M %p", "11:30 PM"},
      {morning, "%I:%M %p", "09:05 AM"},
      {at(2024, 3, 5, 0, 15, 0), "%I %p", "12 AM"},
      {morning, "100%% %Q %", "100% %Q %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatTime(c.t, c.pattern), c.want);
  }
}

TEST(TimeTest, CivilFieldsAreNormalised) {
  EXPECT_EQ(FormatRFC3339(at(2024, 13, 1, 0, 0, 0)), "2025-01-01T00:00:00Z");
  EXPECT_EQ(FormatRFC3339(at(2024, 3, 0, 0, 0, 0)), "2024-02-29T00:00:00Z");
  EXPECT_EQ(FormatRFC3339(at(2024, 12, 31, 24, 0, 0)), "2025-01-01T00:00:00Z");
  EXPECT_EQ(FormatRFC3339(at(2024, 1, 1, 0, 0, 0, -1)),
            "2023-12-31T23:59:59.999999999Z");
  EXPECT_EQ(FormatRFC3339(at(2024, 0, 1, 0, 0, 0)), "2023-12-01T00:00:00Z");
}

TEST(TimeTest, ArithmeticAndOrder) {
  Time a = at(2024, 3, 5, 9, 30, 0, 0, 2 * kHour);
  Time b = a.Add(milliseconds(1500));
  EXPECT_EQ(FormatRFC3339(b), "2024-03-05T09:30:01.5+02:00");
  EXPECT_EQ(b.Sub(a), milliseconds(1500));
  EXPECT_EQ(a.Sub(b), milliseconds(-1500));
  EXPECT_EQ(FormatRFC3339(a.Add(milliseconds(-1))),
            "2024-03-05T09:29:59.999+02:00");
  EXPECT_TRUE(a.Before(b));
  EXPECT_TRUE(b.After(a));
  EXPECT_FALSE(a.Before(a));
  EXPECT_TRUE(a.Equal(a.UTC()));
  // Far apart: clamped, not wrapped.
  EXPECT_EQ(a.Sub(Time()), Duration::max());
  EXPECT_EQ(Time().Sub(a), Duration::min());
  // The instant through std::chrono and back.
  EXPECT_EQ(Time::FromSysTime(a.SysTime(), a.OffsetSeconds()), a);
}

TEST(LocalTimeTest, NowCarriesTheLocalOffset) {
  ScopedTZ tz("<+0530>-5:30");
  Time now = Now();
  EXPECT_EQ(now.OffsetSeconds(), 5 * kHour + 1800);
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  EXPECT_LE(std::chrono::abs(Time::FromUnix(ts.tv_sec, ts.tv_nsec).Sub(now)),
            std::chrono::seconds(5));
}

TEST(LocalTimeTest, LocalStampFollowsTZ) {
  Time t = at(2024, 3, 5, 9, 30, 7, 0, -5 * kHour);  // 14:30:07 UTC
  {
    ScopedTZ tz("UTC0");
    EXPECT_EQ(LocalStamp(t), "2024-03-05 14:30:07");
  }
  {
    ScopedTZ tz("<+0530>-5:30");
    EXPECT_EQ(LocalStamp(t), "2024-03-05 20:00:07");
  }
  {
    ScopedTZ tz("<-10>10");
    EXPECT_EQ(LocalStamp(t), "2024-03-05 04:30:07");
  }
}

TEST(LocalTimeTest, DaylightSavingTime) {
  ScopedTZ tz("EST5EDT,M3.2.0,M11.1.0");
  Time winter = at(2024, 1, 15, 12, 0, 0);
  Time summer = at(2024, 7, 15, 12, 0, 0);
  EXPECT_EQ(FormatRFC3339(ToLocal(winter)), "2024-01-15T07:00:00-05:00");
  EXPECT_EQ(FormatRFC3339(ToLocal(summer)), "2024-07-15T08:00:00-04:00");

  // Across the switch on March 10 the clock time stays, so the day is 23h.
  Time before = ToLocal(at(2024, 3, 9, 12, 0, 0, 250, -5 * kHour));
  Time after = AddLocalDays(before, 1);
  EXPECT_EQ(FormatRFC3339(after), "2024-03-10T12:00:00.00000025-04:00");
  EXPECT_EQ(after.Sub(before), hours(23));
  EXPECT_EQ(FormatRFC3339(AddLocalDays(after, -1)),
            "2024-03-09T12:00:00.00000025-05:00");
  EXPECT_EQ(FormatRFC3339(AddLocalDays(before, -10)),
            "2024-02-28T12:00:00.00000025-05:00");
  EXPECT_EQ(FormatRFC3339(AddLocalDays(before, 0)), FormatRFC3339(before));
}

}  // namespace
}  // namespace base
