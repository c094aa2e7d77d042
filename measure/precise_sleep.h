// A sleep that keeps its promise to the microsecond and says when it did not:
// the probe takes its counting interval as the nominal length of the sleep,
// so every microsecond of overshoot would show up in the reading.
#pragma once

#include <cstdint>

// The two things a precise sleep needs of the platform.
class SleepClock {
 public:
  virtual ~SleepClock() = default;
  // A monotonic clock that is not slewed, in nanoseconds.
  virtual std::int64_t NowNanoseconds() = 0;
  // The platform's ordinary sleep; may end early (signals) or late (timer
  // granularity, a processor waking from a deep idle state, a busy core).
  virtual void CoarseSleep(std::int64_t nanoseconds) = 0;
};

// Sleeps coarsely until spin_margin before the deadline, then spins on the
// clock; with no margin it only sleeps. Never returns before `duration` has
// passed on the clock. Returns how late it returned: the clock's last reading
// minus the deadline, so a coarse sleep that woke past the deadline shows.
std::int64_t PreciseSleep(SleepClock& clock, std::int64_t duration_nanoseconds,
                          std::int64_t spin_margin_nanoseconds);
