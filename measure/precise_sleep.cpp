#include "measure/precise_sleep.h"

std::int64_t PreciseSleep(SleepClock& clock, std::int64_t duration_nanoseconds,
                          std::int64_t spin_margin_nanoseconds) {
  const std::int64_t deadline = clock.NowNanoseconds() + duration_nanoseconds;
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
