#include "measure/precise_sleep.h"

#include <algorithm>
#include <utility>

std::int64_t PreciseSleep(SleepClock& clock, std::int64_t duration_nanoseconds,
                          std::int64_t spin_margin_nanoseconds, std::optional<std::int64_t> start) {
  const std::int64_t deadline = (start ? *start : clock.NowNanoseconds()) + duration_nanoseconds;
  const std::int64_t wake = deadline - spin_margin_nanoseconds;
  // A coarse sleep can be cut short by a signal, so go back to sleep until
  // the wake-up point really has come.
  std::int64_t now = clock.NowNanoseconds();
  while (now < wake) {
    clock.CoarseSleep(wake - now);
    now = clock.NowNanoseconds();
  }
  while (now < deadline) now = clock.NowNanoseconds();
  return now - deadline;
}

void CounterPause::BeforeCounterRead() {
  const std::int64_t now = clock_.NowNanoseconds();
  // Later than the sleep's own last reading, so it takes in the sleep's overrun.
  if (pause_deadline_) pause_overrun_ = now - *pause_deadline_;
  pause_deadline_.reset();
  counter_read_at_ = now;
}

std::int64_t CounterPause::Sleep(std::int64_t duration_nanoseconds, std::int64_t spin_margin_nanoseconds) {
  const std::optional<std::int64_t> read_at = std::exchange(counter_read_at_, std::nullopt);
  pause_deadline_.reset();
  const std::int64_t margin =
      spin_margin_nanoseconds < 0 ? 0 : std::max(spin_margin_nanoseconds, least_spin_margin_);
  if (margin == 0 || !read_at) return PreciseSleep(clock_, duration_nanoseconds, margin);
  pause_deadline_ = *read_at + duration_nanoseconds;
  pause_overrun_ = PreciseSleep(clock_, duration_nanoseconds, margin, read_at);
  return pause_overrun_;
}
