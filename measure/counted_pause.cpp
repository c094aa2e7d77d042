#include "measure/counted_pause.h"

#include <algorithm>

namespace {

// The opening pair is read this many times and the tightest kept: the first
// read runs code and touches data that were last used a tick ago.
constexpr int kOpeningPairReads = 4;
// The platform's sleep may run on a clock that time synchronisation slews
// against ours, by at most this much; each sleep asks for that much less than
// is left and the next, short one finishes it, so that the slew does not make
// the wake-up late.
constexpr std::int64_t kMostSleepClockSlewPpm = 500;
// A coarse sleep at least this long that leaves the clock where it stood
// means the clock has stopped; of shorter ones, so many in a row.
constexpr std::int64_t kSleepLongEnoughToShowNanoseconds = 1'000'000;
constexpr int kMostShortSleepsStandingStill = 1000;
// A clock that crawls, or a storm of signals, ends the sleeping once this
// many times the pause has been asked of the platform's sleep in long sleeps.
constexpr std::int64_t kMostAskedPerPause = 3;
// The spin gives up when, by the counter's rate over the sleep, the deadline
// passed this long ago while the clock still says it has not come.
constexpr double kStoppedClockGraceSeconds = 0.1;
// Less than this of the pause before the spin gives no rate to go by; the
// spin then gives up after this many reads instead (a second or more on any
// machine).
constexpr std::int64_t kLeastMillisecondsForARate = 1;
constexpr std::int64_t kMostSpinReadsWithoutARate = 100'000'000;

struct ClockPair {
  std::int64_t before = 0;  // the clock just before the counter read
  std::uint64_t counter = 0;
  std::int64_t after = 0;  // and just after it
};

// Reads the pair a few times and keeps the tightest, the later of equals;
// `latest` is the clock's last reading.
bool ReadTightPair(PauseClock& clock, ClockPair& tightest, std::int64_t& latest) {
  for (int read = 0; read < kOpeningPairReads; ++read) {
    ClockPair pair;
    if (!clock.Now(pair.before)) return false;
    pair.counter = clock.ReadCounter();
    if (!clock.Now(pair.after)) return false;
    if (read == 0 || pair.after - pair.before <= tightest.after - tightest.before) tightest = pair;
    latest = pair.after;
  }
  return true;
}

// Sleeps on the platform's sleep until the clock shows `wake`, from the
// reading `now`, which it keeps up to date. Each sleep asks for nearly all
// that is left, so when the clock fails or stops after one, the pause's time
// has about passed all the same; it then returns false.
bool SleepUntil(PauseClock& clock, std::int64_t wake, std::int64_t& now,
                std::int64_t most_asked_nanoseconds) {
  const std::int64_t ticks_per_second = clock.TicksPerSecond();
  std::int64_t asked_in_all = 0;
  int short_sleeps_standing_still = 0;
  while (now < wake) {
    // A clock that crawls, or a storm of signals: enough has been slept.
    if (asked_in_all >= most_asked_nanoseconds) return false;
    const std::int64_t left = TicksToNanoseconds(wake - now, ticks_per_second);
    const std::int64_t asked = std::max<std::int64_t>(1, left - left / 1'000'000 * kMostSleepClockSlewPpm);
    clock.CoarseSleep(asked);
    // A short sleep may be no sleep at all (a yield, where the platform
    // sleeps in whole milliseconds): only long ones count as time slept.
    const bool long_sleep = asked >= kSleepLongEnoughToShowNanoseconds;
    if (long_sleep) asked_in_all += asked;
    const std::int64_t previous = now;
    if (!clock.Now(now)) {
      now = previous;
      return false;
    }
    const bool stood_still = now <= previous;
    short_sleeps_standing_still = stood_still && !long_sleep ? short_sleeps_standing_still + 1 : 0;
    if (stood_still && (long_sleep || short_sleeps_standing_still > kMostShortSleepsStandingStill))
      return false;
  }
  return true;
}

}  // namespace

std::int64_t SleepAtLeast(PauseClock& clock, std::int64_t duration_nanoseconds) {
  std::int64_t start = 0;
  if (!clock.Now(start)) {
    clock.CoarseSleep(duration_nanoseconds);
    return 0;
  }
  const std::int64_t wake = start + NanosecondsToTicks(duration_nanoseconds, clock.TicksPerSecond());
  std::int64_t now = start;
  if (!SleepUntil(clock, wake, now, kMostAskedPerPause * duration_nanoseconds)) return 0;
  return TicksToNanoseconds(now - wake, clock.TicksPerSecond());
}

PauseCount CountAcrossPlainSleep(PauseClock& clock, std::int64_t duration_nanoseconds) {
  PauseCount count;
  count.first = clock.ReadCounter();
  clock.CoarseSleep(duration_nanoseconds);
  count.second = clock.ReadCounter();
  return count;
}

PauseCount CountAcrossPause(PauseClock& clock, std::int64_t duration_nanoseconds,
                            std::int64_t spin_margin_nanoseconds, std::int64_t start_after_nanoseconds) {
  PauseCount count;
  if (start_after_nanoseconds > 0) SleepAtLeast(clock, start_after_nanoseconds);
  ClockPair opening;
  std::int64_t now = 0;
  if (!ReadTightPair(clock, opening, now)) return CountAcrossPlainSleep(clock, duration_nanoseconds);
  count.first = opening.counter;
  const std::int64_t ticks_per_second = clock.TicksPerSecond();
  const std::int64_t duration = NanosecondsToTicks(duration_nanoseconds, ticks_per_second);
  const std::int64_t margin = NanosecondsToTicks(
      std::max(spin_margin_nanoseconds, clock.LeastSpinMarginNanoseconds()), ticks_per_second);
  // From the clock read after the opening counter read, so that the counted
  // interval is never shorter than the pause by more than the closing pair's
  // width; the overrun runs from the read before it, so that it is never
  // longer than the pause by more than the overrun says.
  const std::int64_t deadline = opening.after + duration;
  const std::int64_t wake = deadline - margin;

  if (!SleepUntil(clock, wake, now, kMostAskedPerPause * duration_nanoseconds)) {
    // The sleep took the pause to its spin; the spin's share goes on it too.
    clock.CoarseSleep(TicksToNanoseconds(margin, ticks_per_second));
    count.second = clock.ReadCounter();
    return count;
  }
  if (now > wake) count.wake_lateness_nanoseconds = TicksToNanoseconds(now - wake, ticks_per_second);

  // The spin: the counter, then the clock, until the clock shows the
  // deadline. The last counter read is the closing one; it lies between the
  // clock read before it and the one after it.
  std::uint64_t give_up_after = 0;  // counter ticks since the opening; 0: no rate yet
  std::int64_t before = now;
  for (std::int64_t reads = 0;; ++reads) {
    const std::uint64_t counter = clock.ReadCounter();
    std::int64_t after = 0;
    const bool read = clock.Now(after);
    if (read && after >= deadline) {
      count.second = counter;
      // Longer than the pause by at most the first, shorter by at most the
      // second (a delay between the counter read and the clock read that
      // passed the deadline).
      const std::int64_t longer = after - opening.before - duration, shorter = deadline - before;
      count.overrun_nanoseconds = TicksToNanoseconds(std::max(longer, shorter), ticks_per_second);
      count.timed = true;
      return count;
    }
    const std::uint64_t counted = counter - opening.counter;
    if (reads == 0 && read &&
        after - opening.before >= ticks_per_second / 1000 * kLeastMillisecondsForARate) {
      const double rate = static_cast<double>(counted) / static_cast<double>(after - opening.before);
      const double until = static_cast<double>(deadline - opening.before) +
                           kStoppedClockGraceSeconds * static_cast<double>(ticks_per_second);
      give_up_after = static_cast<std::uint64_t>(rate * until);
    }
    const bool stopped = give_up_after ? counted > give_up_after : reads >= kMostSpinReadsWithoutARate;
    if (!read || stopped) {
      count.second = counter;
      return count;
    }
    before = after;
  }
}
