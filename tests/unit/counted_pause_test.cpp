// The probe's pauses over a scripted clock and counter: where the counter is
// read, what the overrun takes in, and how a failing or stopped clock is
// bounded.
#include "measure/counted_pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/unit/scripted_clock.h"

namespace {

constexpr std::int64_t kPause = 500'000'000;

// The first counter read of the pause that the count used, and its last.
struct CountedSpan {
  std::int64_t opened_at, closed_at;
};

CountedSpan SpanOf(const ScriptedClock& clock, const PauseCount& count) {
  CountedSpan span{-1, -1};
  for (const std::int64_t at : clock.counter_read_times) {
    if (clock.CounterAt(at) == count.first) span.opened_at = at;
    if (clock.CounterAt(at) == count.second) span.closed_at = at;
  }
  return span;
}

// Whatever happens between the two counter reads, the counted interval is off
// the pause by no more than the reported overrun, either way; when nothing
// delays it, it is on time.
TEST(CountedPause, ItsOverrunTakesInEveryDelayBetweenTheTwoCounterReads) {
  constexpr std::int64_t kStart = 1'000'000'000, kDelay = 40'000;
  // The scripted clock is the same each time: a pause that nothing delays
  // shows where the deadline lies.
  std::int64_t deadline = 0;
  {
    ScriptedClock clock;
    clock.time = kStart;
    deadline = SpanOf(clock, CountAcrossPause(clock, kPause, 0)).opened_at + kPause;
  }
  using Read = ScriptedClock::Read;
  struct Case {
    const char* what;
    std::vector<ScriptedClock::Delay> delays;
    std::vector<std::int64_t> wake_latenesses;
    double sleep_stretch;
    std::int64_t least_overrun, most_overrun;
  };
  const Case cases[] = {
      {"nothing", {}, {}, 1.0, 0, 150},
      // The opening pair is read again and the tightest kept: code last run a
      // tick ago is slow the first time.
      {"before the first opening counter read", {{kStart, kDelay, Read::kCounter}}, {}, 1.0, 0, 150},
      {"after the sleep, before the spin", {{deadline - 250'000, kDelay, Read::kCounter}}, {}, 1.0, 0, 150},
      // Around the deadline: before the spin's last counter read, between it
      // and the clock read that shows the deadline passed, and after that.
      {"before the closing counter read",
       {{deadline - 30, kDelay, Read::kCounter}},
       {},
       1.0,
       kDelay,
       kDelay + 150},
      {"before the closing clock read",
       {{deadline - 30, kDelay, Read::kClock}},
       {},
       1.0,
       kDelay,
       kDelay + 150},
      {"once the clock showed the deadline", {{deadline, kDelay, Read::kCounterAfterClock}}, {}, 1.0, 0, 150},
      // Asked to end 249.5 µs early for a slew there is not, it wakes 450.5 µs
      // past the deadline.
      {"a wake-up later than the spin", {}, {1'000'000}, 1.0, 450'500, 450'650},
      // A signal cuts the sleep short; the pause sleeps again.
      {"a sleep cut short", {}, {-400'000'000, 60'000}, 1.0, 0, 150},
      // The sleep's clock is slewed 500 ppm slow against the raw clock: 250 µs
      // late at the end of a 500 ms sleep, as much as the spin's least margin.
      {"a slewed sleep", {}, {}, 1.0005, 0, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedClock clock;
    clock.time = kStart;
    clock.delays = c.delays;
    clock.wake_latenesses = c.wake_latenesses;
    clock.sleep_stretch = c.sleep_stretch;
    const PauseCount count = CountAcrossPause(clock, kPause, 0);
    ASSERT_TRUE(count.timed);
    const CountedSpan span = SpanOf(clock, count);
    const std::int64_t counted = span.closed_at - span.opened_at;
    EXPECT_EQ(count.second - count.first, static_cast<std::uint64_t>(counted) * clock.counter_per_nanosecond);
    EXPECT_LE(std::abs(counted - kPause), count.overrun_nanoseconds);
    EXPECT_GE(count.overrun_nanoseconds, c.least_overrun);
    EXPECT_LE(count.overrun_nanoseconds, c.most_overrun);
  }
}

TEST(CountedPause, SpinsForTheMarginAskedOrThePlatformsLeastAndReportsHowLateItsSleepWoke) {
  struct Case {
    std::int64_t asked_margin, least_margin, spun_at_least;
  };
  const Case cases[] = {
      {0, 300'000, 300'000}, {2'000'000, 300'000, 2'000'000}, {400'000, 1'500'000, 1'500'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked_margin);
    ScriptedClock clock;
    clock.least_margin = c.least_margin;
    clock.wake_lateness = 70'000;
    const PauseCount count = CountAcrossPause(clock, kPause, c.asked_margin);
    ASSERT_TRUE(count.timed);
    ASSERT_FALSE(clock.sleeps.empty());
    const ScriptedClock::Sleep& last = clock.sleeps.back();
    const std::int64_t closed_at = SpanOf(clock, count).closed_at;
    // The last sleep was asked to end at least the margin before the deadline.
    EXPECT_GE(closed_at - (*last.clock_before + last.asked), c.spun_at_least);
    EXPECT_GE(count.wake_lateness_nanoseconds, 70'000);
    EXPECT_LE(count.wake_lateness_nanoseconds, 70'100);
  }
}

// A clock that fails or stops, wherever it does, cannot hold the pause:
// it ends near its time on the platform's sleep and the counter, untimed.
TEST(CountedPause, AFailingOrStoppedClockEndsThePauseNearItsTimeUntimed) {
  constexpr std::int64_t kStart = 1'000'000'000;
  struct Case {
    const char* what;
    bool stops;  // or fails
    std::int64_t from;
  };
  const Case cases[] = {
      {"fails at once", false, kStart},
      {"fails in the sleep", false, kStart + 1'000},
      {"fails in the spin", false, kStart + kPause - 100'000},
      {"stops at once", true, kStart},
      {"stops in the sleep", true, kStart + 1'000},
      {"stops in the spin", true, kStart + kPause - 100'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedClock clock;
    clock.time = kStart;
    (c.stops ? clock.stops_from : clock.fails_from) = c.from;
    const PauseCount count = CountAcrossPause(clock, kPause, 0);
    EXPECT_FALSE(count.timed);
    const std::int64_t took = clock.time - kStart;
    EXPECT_GE(took, kPause - 1'000'000);
    EXPECT_LE(took, kPause + 200'000'000);
    const CountedSpan span = SpanOf(clock, count);
    EXPECT_GE(span.closed_at - span.opened_at, kPause - 1'000'000);
    EXPECT_LE(clock.sleeps.size(), 3u);
  }
}

TEST(SleepAtLeast, NeverEndsBeforeItsTimeAndSaysHowLateItWoke) {
  constexpr std::int64_t kSettle = 10'000'000;
  struct Case {
    const char* what;
    std::vector<std::int64_t> wake_latenesses;
    std::optional<std::int64_t> fails_after;
    bool whole_milliseconds;
    std::int64_t least_lateness, most_lateness;
  };
  const Case cases[] = {
      // Asked to end 5 µs early for the sleep clock's slew.
      {"on time", {80'000}, {}, false, 75'000, 75'000 + 50},
      {"cut short twice", {-9'000'000, -500'000, 30'000}, {}, false, 30'000, 30'000 + 100},
      // Asked 9.995 ms, it sleeps 9 and yields through the last one.
      {"in whole milliseconds", {80'000}, {}, true, 0, 2'100},
      {"the clock fails", {80'000}, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedClock clock;
    const std::int64_t start = clock.time;
    clock.wake_latenesses = c.wake_latenesses;
    clock.whole_milliseconds = c.whole_milliseconds;
    if (c.fails_after) clock.fails_from = start + *c.fails_after;
    const std::int64_t lateness = SleepAtLeast(clock, kSettle);
    EXPECT_GE(clock.time - start, kSettle);
    EXPECT_GE(lateness, c.least_lateness);
    EXPECT_LE(lateness, c.most_lateness);
  }
}

}  // namespace
