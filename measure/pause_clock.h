// What the probe's pauses need of the platform: a clock that is not slewed,
// its ordinary sleep, and the time-stamp counter, so that a pause can read the
// clock and the counter as one tight pair at each of its ends.
#pragma once

#include <cstdint>

class PauseClock {
 public:
  virtual ~PauseClock() = default;
  // The clock in its own ticks, read raw so that a spin on it stays cheap;
  // false when the read failed.
  virtual bool Now(std::int64_t& ticks) = 0;
  virtual std::int64_t TicksPerSecond() const = 0;
  // The platform's ordinary sleep; it may end early (a signal) or late (timer
  // granularity, a processor waking from a deep idle state, a busy core).
  virtual void CoarseSleep(std::int64_t nanoseconds) = 0;
  // How long before a deadline the coarse sleep must end so that a spin can
  // still meet it: the usual lateness of its wake-up, and then some.
  virtual std::int64_t LeastSpinMarginNanoseconds() const = 0;
  virtual std::uint64_t ReadCounter() = 0;
};

// Conversions that stay within 64 bits for any clock up to 4 GHz and any
// span up to a few hours, also in a 32-bit build without 128-bit integers.
inline std::int64_t NanosecondsToTicks(std::int64_t nanoseconds, std::int64_t ticks_per_second) {
  constexpr std::int64_t kBillion = 1'000'000'000;
  return nanoseconds / kBillion * ticks_per_second + nanoseconds % kBillion * ticks_per_second / kBillion;
}

inline std::int64_t TicksToNanoseconds(std::int64_t ticks, std::int64_t ticks_per_second) {
  constexpr std::int64_t kBillion = 1'000'000'000;
  return ticks / ticks_per_second * kBillion + ticks % ticks_per_second * kBillion / ticks_per_second;
}
