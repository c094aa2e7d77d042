// What the probe needs of the platform's time: a raw monotonic clock that
// time synchronisation does not slew, the platform's sleep, and the
// time-stamp counter.
#pragma once

#include <cstdint>

class ProbeClock {
 public:
  virtual ~ProbeClock() = default;
  // The clock in its own ticks, read raw so that a pair around a counter read
  // stays tight; false when the read failed.
  virtual bool Now(std::int64_t& ticks) = 0;
  virtual std::int64_t TicksPerSecond() const = 0;
  // Suspends the caller for at least the given time; a signal does not cut
  // it short. It may end late (timer granularity, a busy machine, a stalled
  // virtual machine): the probe measures the pause rather than trusting it.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  virtual std::uint64_t ReadCounter() = 0;
};
