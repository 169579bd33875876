// The daemon's timer. Ticks fall at start + k * interval on a clock, start
// being the moment the Ticker is made. A pass that outlasts the interval
// leaves one tick pending, taken as soon as it ends; the ticks it missed
// beyond that one are dropped. After each tick comes a random wait of
// 0..jitter seconds, so that many daemons on one interval do not all reach
// a host at the same moment; the ticks themselves do not move.
//
// Example:
//   feedsync::Ticker ticker(clock, std::chrono::minutes(30), 10, seed);
//   while (true) {
//     ticker.Wait();
//     runPass();
//   }
#ifndef TIDEWELL_FEEDSYNC_TICKER_H_
#define TIDEWELL_FEEDSYNC_TICKER_H_

#include <cstdint>
#include <random>

#include "base/duration.h"
#include "base/time.h"

namespace feedsync {

class Ticker {
 public:
  // `interval` must be positive; `jitter_seconds` at or below 0 means none
  // (at most a day is used).
  Ticker(const base::Clock& clock, base::Duration interval,
         int64_t jitter_seconds, uint64_t seed);

  // Returns at the next tick, after its random wait.
  void Wait();

 private:
  const base::Clock& clock_;
  const base::Duration interval_;
  const int64_t jitter_seconds_;
  std::mt19937_64 random_;
  const base::Clock::Steady anchor_;
  base::Clock::Steady next_;
};

}  // namespace feedsync

#endif  // TIDEWELL_FEEDSYNC_TICKER_H_
