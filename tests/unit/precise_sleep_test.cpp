// The precise sleep over a scripted clock: signals that cut the coarse sleep
// short and a coarse sleep that overshoots its wake-up point.
#include "measure/precise_sleep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class ScriptedClock : public SleepClock {
 public:
  std::int64_t now = 1'000'000;
  // What each coarse sleep really takes, as a share of what was asked; a
  // value below 1 is a sleep cut short by a signal.
  std::vector<double> coarse_ratios;
  std::int64_t spin_step = 1'000;  // each read of the clock while spinning
  int coarse_calls = 0;
  int reads = 0;

  std::int64_t NowNanoseconds() override {
    ++reads;
    const std::int64_t value = now;
    now += spin_step;
    return value;
  }
  void CoarseSleep(std::int64_t nanoseconds) override {
    const double ratio =
        coarse_calls < static_cast<int>(coarse_ratios.size()) ? coarse_ratios[coarse_calls] : 1.0;
    ++coarse_calls;
    now += static_cast<std::int64_t>(static_cast<double>(nanoseconds) * ratio);
  }
};

TEST(PreciseSleep, NeverReturnsBeforeItsTime) {
  constexpr std::int64_t kDuration = 500'000'000, kMargin = 300'000;
  const std::vector<std::vector<double>> scripts = {
      {},                    // the coarse sleep wakes on time
      {0.1, 0.5, 0.01},      // signals cut it short three times
      {1.5},                 // it overshoots the whole margin
      {0.0, 0.0, 0.0, 0.0},  // interrupted at once, repeatedly
  };
  for (const auto& script : scripts) {
    ScriptedClock clock;
    clock.coarse_ratios = script;
    const std::int64_t start = clock.now;
    PreciseSleep(clock, kDuration, kMargin);
    const std::int64_t slept = clock.now - start;
    EXPECT_GE(slept, kDuration) << "script of " << script.size() << " coarse sleeps";
  }
}

TEST(PreciseSleep, EndsWithinOneClockReadOfTheDeadlineWhenTheCoarseSleepIsOnTime) {
  ScriptedClock clock;
  clock.spin_step = 50;
  const std::int64_t start = clock.now;
  PreciseSleep(clock, 10'000'000, 300'000);
  // The first read sets the deadline, the last one passes it.
  EXPECT_LE(clock.now - start, 10'000'000 + 3 * clock.spin_step);
  EXPECT_EQ(clock.coarse_calls, 1);
}

TEST(PreciseSleep, ReportsHowFarPastTheDeadlineItReturned) {
  constexpr std::int64_t kDuration = 500'000'000, kMargin = 300'000, kSpinStep = 1'000;
  struct Case {
    std::vector<double> coarse_ratios;
    std::int64_t margin, least, most;
  };
  const Case cases[] = {
      // On time: the spin ends within a clock read of the deadline.
      {{}, kMargin, 0, kSpinStep},
      // The coarse sleep woke 1.5 times later than asked: far past it.
      {{1.5},
       kMargin,
       (kDuration - kMargin) / 2 - kMargin,
       (kDuration - kMargin) / 2 - kMargin + 3 * kSpinStep},
      // Without a margin it only sleeps, and a late wake-up shows in full.
      {{1.01}, 0, kDuration / 100, kDuration / 100 + 3 * kSpinStep},
  };
  for (const Case& c : cases) {
    ScriptedClock clock;
    clock.coarse_ratios = c.coarse_ratios;
    const std::int64_t overrun = PreciseSleep(clock, kDuration, c.margin);
    EXPECT_GE(overrun, c.least) << c.coarse_ratios.size() << " scripted sleeps, margin " << c.margin;
    EXPECT_LE(overrun, c.most) << c.coarse_ratios.size() << " scripted sleeps, margin " << c.margin;
  }
}

TEST(PreciseSleep, TimedFromAnEarlierReadingItEndsThatFarAfterItAndShowsTheDelayBeforeIt) {
  constexpr std::int64_t kDuration = 500'000'000, kMargin = 300'000;
  struct Case {
    std::int64_t started_before;  // how long before the call its start was read
    std::int64_t least, most;     // the overrun it reports
  };
  // Read well before (an interrupt between the reading and the call): the
  // deadline does not move, so the call returns on time. Read so early that
  // the deadline has passed: it returns at once and says by how much.
  const Case cases[] = {{30'000, 0, 3'000}, {kDuration + 40'000, 40'000, 43'000}};
  for (const Case& c : cases) {
    ScriptedClock clock;
    const std::int64_t start = clock.now - c.started_before;
    const std::int64_t overrun = PreciseSleep(clock, kDuration, kMargin, start);
    EXPECT_GE(clock.now, start + kDuration) << c.started_before;
    EXPECT_LE(clock.now, start + kDuration + 3'000 + std::max<std::int64_t>(0, c.started_before - kDuration))
        << c.started_before;
    EXPECT_GE(overrun, c.least) << c.started_before;
    EXPECT_LE(overrun, c.most) << c.started_before;
  }
}

TEST(CounterPause, AnyDelayBetweenTheTwoCounterReadsShowsAsTheOverrun) {
  constexpr std::int64_t kPause = 500'000'000, kMargin = 300'000;
  struct Case {
    const char* where;
    std::int64_t before_sleep, after_sleep;  // delays around the sleep
    std::int64_t least;                      // the overrun at least reported
  };
  const Case cases[] = {
      {"none", 0, 0, 0},
      // An interrupt between the opening read and the sleep: the pause still
      // ends on time, counted from the read.
      {"before the sleep", 40'000, 0, 0},
      // An interrupt after the sleep ended, before the closing read.
      {"after the sleep", 0, 40'000, 40'000},
  };
  for (const Case& c : cases) {
    ScriptedClock clock;
    CounterPause pause(clock);
    pause.BeforeCounterRead();
    const std::int64_t opened = clock.now;
    clock.now += c.before_sleep;
    pause.Sleep(kPause, kMargin);
    clock.now += c.after_sleep;
    pause.BeforeCounterRead();
    const std::int64_t closed = clock.now;
    EXPECT_GE(pause.LastPauseOverrun(), c.least) << c.where;
    // What the overrun leaves out is at most the clock reads themselves.
    EXPECT_LE(closed - opened - kPause - pause.LastPauseOverrun(), 3 * clock.spin_step) << c.where;
  }
}

TEST(CounterPause, OnlyASpinningSleepRightAfterACounterReadIsThePause) {
  ScriptedClock clock;
  CounterPause pause(clock);
  pause.BeforeCounterRead();
  clock.now += 1'000'000'000;  // long before: a later sleep must not count from here
  const std::int64_t start = clock.now;
  pause.Sleep(10'000'000, 0);  // a plain sleep takes the read but is not the pause
  EXPECT_GE(clock.now - start, 10'000'000);
  EXPECT_EQ(pause.LastPauseOverrun(), 0);
}

}  // namespace
