// The probe on this machine's kernel, clock and counter, with the test's hand
// on the clock at the seam's edge: it can make the counting pause's sleep
// wake late, or make the clock fail or stand still.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <x86intrin.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "measure/cpu_speed.h"
#include "measure/platform_probe.h"
#include "measure/probe.h"

namespace {

class HandOnTheClock final : public ProbeClock {
 public:
  enum class Fault { kNone, kFails, kStops };

  // The counting pause's sleep wakes this much late.
  std::uint32_t pause_late_by_milliseconds = 0;
  // The fault starts at once, or after the counting pause.
  Fault fault = Fault::kNone;
  bool fault_after_pause = false;

  bool Now(std::int64_t& ticks) override {
    const bool faulty = fault != Fault::kNone && (!fault_after_pause || paused_);
    if (faulty && fault == Fault::kFails) return false;
    if (faulty && fault == Fault::kStops && last_reading_) {
      ticks = *last_reading_;
      return true;
    }
    if (!real_->Now(ticks)) return false;
    last_reading_ = ticks;
    return true;
  }
  std::int64_t TicksPerSecond() const override { return real_->TicksPerSecond(); }
  void Sleep(std::uint32_t milliseconds) override {
    const bool pause = milliseconds == 500;
    real_->Sleep(pause ? milliseconds + pause_late_by_milliseconds : milliseconds);
    paused_ = paused_ || pause;
  }
  std::uint64_t ReadCounter() override { return real_->ReadCounter(); }

 private:
  std::unique_ptr<ProbeClock> real_ = MakePlatformClock();
  std::optional<std::int64_t> last_reading_;
  bool paused_ = false;
};

struct Scheduling {
  int nice, policy, priority;
  bool operator==(const Scheduling&) const = default;
};

Scheduling CurrentScheduling() {
  sched_param param{};
  sched_getparam(0, &param);
  return Scheduling{getpriority(PRIO_PROCESS, 0), sched_getscheduler(0), param.sched_priority};
}

double RawSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A count across the pause, and the counter's rate over the whole call by
// the raw clock: on a counter of constant rate, the truth within a few ppm.
struct Measured {
  CountedInterval interval;
  double reference, seconds;
};

Measured Measure(ProbeClock& clock) {
  const auto priority = MakePlatformPriorityControl();
  const double start = RawSeconds();
  const std::uint64_t first = __rdtsc();
  const CountedInterval interval = CountAcrossThePause(clock, *priority);
  const std::uint64_t second = __rdtsc();
  const double seconds = RawSeconds() - start;
  return Measured{interval, static_cast<double>(second - first) / (seconds * 1e6), seconds};
}

double PartsPerMillion(double megahertz, double reference) {
  return std::fabs(megahertz - reference) / reference * 1e6;
}

TEST(RealProbe, TakesAtLeast510MillisecondsAndLeavesSchedulingAsItFoundIt) {
  const Scheduling before = CurrentScheduling();
  const auto start = std::chrono::steady_clock::now();
  const double first = MeasureCpuSpeed();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double second = MeasureCpuSpeed();

  EXPECT_GE(elapsed, std::chrono::milliseconds(510));
  EXPECT_EQ(CurrentScheduling(), before);
  // Any x86 processor of the last decades runs between 100 MHz and 10 GHz.
  EXPECT_GT(first, 100.0);
  EXPECT_LT(first, 10'000.0);
  EXPECT_GT(second, 100.0);
}

// A pause that wakes 7 ms late would read 14,000 ppm high over the nominal
// interval; over the measured one it stays within the pairs' width, which a
// busy machine widens to a few microseconds at worst (a few ppm).
TEST(RealProbe, APauseThatWakesLateChangesNothing) {
  HandOnTheClock clock;
  clock.pause_late_by_milliseconds = 7;
  const Measured measured = Measure(clock);
  ASSERT_TRUE(measured.interval.measured_microseconds);
  EXPECT_GE(*measured.interval.measured_microseconds, 507'000.0);
  const double megahertz = Megahertz(measured.interval);
  EXPECT_LT(PartsPerMillion(megahertz, measured.reference), 50.0)
      << megahertz << " MHz against " << measured.reference;
}

// Wherever the clock fails or stands still, the measurement ends on time on
// the nominal interval, with the priorities back.
TEST(RealProbe, AFailingOrStoppedClockFallsBackOnTheNominalInterval) {
  using Fault = HandOnTheClock::Fault;
  struct Case {
    const char* what;
    Fault fault;
    bool after_pause;
  };
  const Case cases[] = {
      {"fails at once", Fault::kFails, false},
      {"fails after the pause", Fault::kFails, true},
      {"stops at once", Fault::kStops, false},
      {"stops after the pause", Fault::kStops, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandOnTheClock clock;
    clock.fault = c.fault;
    clock.fault_after_pause = c.after_pause;
    const Scheduling before = CurrentScheduling();
    const Measured measured = Measure(clock);
    std::printf("%s: %.3f s, %llu ticks\n", c.what, measured.seconds,
                static_cast<unsigned long long>(measured.interval.ticks));
    EXPECT_EQ(CurrentScheduling(), before);
    EXPECT_FALSE(measured.interval.measured_microseconds);
    EXPECT_EQ(Megahertz(measured.interval), static_cast<double>(measured.interval.ticks) / 500'000.0);
    // The sleep does not depend on the clock: the call ends near its time.
    EXPECT_LT(measured.seconds, 3.0);
    EXPECT_GT(Megahertz(measured.interval), 0.5 * measured.reference);
    EXPECT_LT(Megahertz(measured.interval), 1.5 * measured.reference);
  }
}

}  // namespace
