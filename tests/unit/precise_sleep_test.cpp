// The precise sleep over a scripted clock: signals that cut the coarse sleep
// short and a coarse sleep that overshoots its wake-up point.
#include "measure/precise_sleep.h"

#include <gtest/gtest.h>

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

}  // namespace
