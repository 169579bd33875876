#include "views/reading_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/support.h"

namespace views {
namespace {

using testsupport::ScopedTZ;

base::Time At(int year, int month, int day, int hour, int minute, int second,
              int nanosecond, int offset_hours) {
  return base::Time::FromCivil(
      {year, month, day, hour, minute, second, nanosecond},
      offset_hours * 3600);
}

std::vector<int64_t> Indexes(const std::vector<ArticleWithIndex>& selection) {
  std::vector<int64_t> out;
  for (const ArticleWithIndex& item : selection) out.push_back(item.index);
  return out;
}

// The cutoff is the same clock time `days` calendar days back, so across a
// change of daylight-saving time it is 23 or 25 hours back, not 24; an
// article published exactly at the cutoff stays. The running program cannot
// be given a clock, so this is checked here.
TEST(FilterArticlesByViewTest, CutoffKeepsTheClockTimeAcrossDaylightSaving) {
  ScopedTZ tz("EST5EDT,M3.2.0,M11.1.0");
  const struct {
    const char* name;
    base::Time now;
    std::vector<base::Time> published;
    std::vector<int64_t> want;
  } cases[] = {
      // Spring forward: cutoff 2024-03-09 12:00 EST, 23 hours back.
      {"spring",
       At(2024, 3, 10, 12, 0, 0, 0, -4),
       {At(2024, 3, 9, 17, 0, 0, 0, 0),            // exactly the cutoff
        At(2024, 3, 9, 16, 59, 59, 999999999, 0),  // just before it
        At(2024, 3, 9, 16, 30, 0, 0, 0),           // within 24 hours
        At(2024, 3, 10, 3, 0, 0, 0, 9)},           // another offset, after
       {1, 4}},
      // Fall back: cutoff 2024-11-02 12:00 EDT, 25 hours back.
      {"fall",
       At(2024, 11, 3, 12, 0, 0, 0, -5),
       {At(2024, 11, 2, 16, 30, 0, 0, 0),  // beyond 24 hours, within the day
        At(2024, 11, 2, 15, 59, 0, 0, 0), base::Time()},  // no date at all
       {1}},
  };
  config::ViewDefinition view;
  view.days = 1;
  view.limit = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fsstore::Article> listing;
    for (const base::Time& t : c.published) {
      fsstore::Article a;
      a.published_at = t;
      listing.push_back(a);
    }
    EXPECT_EQ(Indexes(filterArticlesByView(listing, view, c.now)), c.want);
  }
}

}  // namespace
}  // namespace views
