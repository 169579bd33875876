/*
 * Sleeps to a stored tick, then derives the following one from the time elapsed since a fixed
 * anchor, so late wakes never add up. Wait changes the next tick and the random state without a
 * lock, so calls on one Ticker must not overlap.
 */
#include "feedsync/ticker.h"

#include <algorithm>
#include <chrono>

namespace feedsync {
namespace {

using Steady = base::Clock::Steady;

constexpr int64_t kMaxJitterSeconds = 86400;

// base + n * step, held at the clock's end instead of overflowing (an
// interval of a few hundred years is a valid setting).
Steady addSteps(Steady base, base::Duration step, int64_t n) {
  const auto room = Steady::max() - base;
  const auto step_ticks = std::chrono::duration_cast<Steady::duration>(step);
  // Dividing the room avoids the overflow that multiplying first could cause: with room 100 and n
  // 3, a step of 34 exceeds 33 and yields the maximum.
  if (n > 0 && step_ticks.count() > room.count() / n) return Steady::max();
  return base + step_ticks * n;
}

}  // namespace

Ticker::Ticker(const base::Clock& clock, base::Duration interval,
               int64_t jitter_seconds, uint64_t seed)
    : clock_(clock),
      interval_(interval),
      jitter_seconds_(
          std::clamp<int64_t>(jitter_seconds, 0, kMaxJitterSeconds)),
      random_(seed),
      anchor_(clock.SteadyNow()),
      next_(addSteps(anchor_, interval, 1)) {}

void Ticker::Wait() {
  clock_.SleepUntil(next_);
  const auto elapsed = clock_.SteadyNow() - anchor_;
  // At least 1, so the division below cannot be by zero.
  const int64_t step = std::max<int64_t>(
      1, std::chrono::duration_cast<Steady::duration>(interval_).count());
  const int64_t taken =
      std::chrono::duration_cast<Steady::duration>(elapsed).count() / step;
  // Waking 100 minutes in on a 30-minute interval gives taken 3, so the next tick is at 120.
  next_ = addSteps(anchor_, interval_, taken + 1);

  if (jitter_seconds_ == 0) return;
  std::uniform_int_distribution<int64_t> millis(0, jitter_seconds_ * 1000);
  const std::chrono::milliseconds delay(millis(random_));
  // next_ is already set, so this delay never shifts the schedule.
  clock_.SleepUntil(clock_.SteadyNow() +
                    std::chrono::duration_cast<Steady::duration>(delay));
}

}  // namespace feedsync
