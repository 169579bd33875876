#include "feedsync/ticker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/support.h"

namespace feedsync {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using testsupport::FakeClock;

base::Time start() { return *base::ParseRFC3339("2026-03-10T12:00:00Z"); }

// Minutes since the clock's start at which each Wait returned, with `pass`
// of simulated work after each tick.
std::vector<double> ticks(FakeClock& clock, Ticker& ticker, int n,
                          base::Duration pass) {
  std::vector<double> at;
  for (int i = 0; i < n; ++i) {
    ticker.Wait();
    at.push_back(std::chrono::duration<double, std::ratio<60>>(
                     clock.SteadyNow() - base::Clock::Steady{})
                     .count());
    clock.Advance(pass);
  }
  return at;
}

TEST(TickerTest, TicksFallOnTheIntervalFromTheStartWhateverThePassTakes) {
  FakeClock clock(start());
  Ticker ticker(clock, minutes(30), 0, 1);
  // Short passes do not shift the ticks.
  EXPECT_EQ(ticks(clock, ticker, 3, minutes(5)),
            (std::vector<double>{30, 60, 90}));
}

TEST(TickerTest, AnOverlongPassLeavesOneTickPendingAndDropsTheRest) {
  FakeClock clock(start());
  Ticker ticker(clock, minutes(30), 0, 1);
  ticker.Wait();  // 30
  // The pass ends at 105: the tick of 60 is taken at once, 90 is dropped,
  // and the schedule goes on at 120.
  clock.Advance(minutes(75));
  const base::Duration slept_before = clock.Slept();
  ticker.Wait();
  EXPECT_EQ(clock.Slept(), slept_before);
  EXPECT_EQ(ticks(clock, ticker, 2, {}), (std::vector<double>{120, 150}));
}

TEST(TickerTest, JitterDelaysEachPassWithinItsBoundWithoutMovingTheTicks) {
  FakeClock clock(start());
  Ticker ticker(clock, minutes(30), 60, 7);
  const std::vector<double> at = ticks(clock, ticker, 20, {});
  bool delayed = false;
  for (size_t i = 0; i < at.size(); ++i) {
    const double tick = 30.0 * static_cast<double>(i + 1);
    EXPECT_GE(at[i], tick) << i;
    EXPECT_LE(at[i], tick + 1.0) << i;
    delayed = delayed || at[i] > tick;
  }
  EXPECT_TRUE(delayed);
}

TEST(TickerTest, NegativeJitterIsNone) {
  FakeClock clock(start());
  Ticker ticker(clock, seconds(90), -5, 1);
  EXPECT_EQ(ticks(clock, ticker, 2, {}), (std::vector<double>{1.5, 3}));
}

}  // namespace
}  // namespace feedsync
