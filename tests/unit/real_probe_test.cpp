// The probe on this machine's kernel, clock and counter, with the test's hand
// on the clock at the seam's edge: it can make the pause's sleep wake late,
// or make the clock fail or stand still.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "measure/cpu_speed.h"
#include "measure/pause_clock.h"
#include "measure/platform_probe.h"
#include "measure/probe_seam.h"

namespace {

constexpr std::int64_t kLongSleep = 100'000'000;  // only the counting pause sleeps this long

class HandOnTheClock final : public PauseClock {
 public:
  enum class Fault { kNone, kFails, kStops };

  // The first `late_pauses` of the pauses' long sleeps wake `late_by` late.
  std::int64_t late_by = 0;
  int late_pauses = 0;
  // The fault starts at once, or at this many clock reads after the first
  // long sleep (0: the sleep's own reading; a few more: inside the spin).
  Fault fault = Fault::kNone;
  std::optional<int> fault_from_read_after_long_sleep;

  struct Sleep {
    std::int64_t clock_before, asked;
  };
  std::vector<Sleep> sleeps;
  int long_sleeps = 0;
  std::int64_t last_reading = 0;

  bool Now(std::int64_t& ticks) override {
    if (long_sleeps > 0) ++reads_after_long_sleep_;
    const bool faulty = fault != Fault::kNone &&
                        (!fault_from_read_after_long_sleep ||
                         (long_sleeps > 0 && reads_after_long_sleep_ > *fault_from_read_after_long_sleep));
    if (faulty && fault == Fault::kFails) return false;
    if (faulty && fault == Fault::kStops && read_once_) {
      ticks = last_reading;
      return true;
    }
    if (!real_->Now(ticks)) return false;
    last_reading = ticks;
    read_once_ = true;
    return true;
  }
  std::int64_t TicksPerSecond() const override { return real_->TicksPerSecond(); }
  void CoarseSleep(std::int64_t nanoseconds) override {
    sleeps.push_back({last_reading, nanoseconds});
    if (nanoseconds >= kLongSleep && long_sleeps++ < late_pauses) nanoseconds += late_by;
    real_->CoarseSleep(nanoseconds);
  }
  std::int64_t LeastSpinMarginNanoseconds() const override { return real_->LeastSpinMarginNanoseconds(); }
  std::uint64_t ReadCounter() override { return real_->ReadCounter(); }

 private:
  std::unique_ptr<PauseClock> real_ = MakePlatformPauseClock();
  int reads_after_long_sleep_ = 0;
  bool read_once_ = false;
};

// Passes every call through, and counts the pauses.
class CountingSeam final : public ProbeSeam {
 public:
  explicit CountingSeam(PauseClock& clock) : seam_(MakePlatformProbeSeam(SleepPrecision::kPrecise, &clock)) {}
  std::uint32_t GetPriorityClass() override { return seam_->GetPriorityClass(); }
  std::int32_t GetThreadPriority() override { return seam_->GetThreadPriority(); }
  void SetPriorityClass(std::uint32_t value) override { seam_->SetPriorityClass(value); }
  void SetThreadPriority(std::int32_t value) override { seam_->SetThreadPriority(value); }
  std::int64_t Sleep(std::uint32_t milliseconds) override { return seam_->Sleep(milliseconds); }
  PauseCount CountAcrossPause(const PauseRequest& request) override {
    pauses.push_back(seam_->CountAcrossPause(request));
    return pauses.back();
  }
  bool ThreadPriorityRaised() override {
    raised = seam_->ThreadPriorityRaised();
    return raised;
  }

  std::vector<PauseCount> pauses;
  bool raised = false;

 private:
  std::unique_ptr<ProbeSeam> seam_;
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

// A measurement, and the counter's rate over the whole of it by the raw clock.
struct Measured {
  double megahertz, reference, seconds;
};

Measured Measure(ProbeSeam& seam) {
  const double start = RawSeconds();
  const std::uint64_t first = __rdtsc();
  const double megahertz = MeasureCpuSpeedOn(seam);
  const std::uint64_t second = __rdtsc();
  const double seconds = RawSeconds() - start;
  return Measured{megahertz, static_cast<double>(second - first) / (seconds * 1e6), seconds};
}

double PartsPerMillion(const Measured& m) { return std::fabs(m.megahertz - m.reference) / m.reference * 1e6; }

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

// The spin starts at least the platform's least margin before the deadline,
// and that margin covers a raised sleeper's usual wake-up latency.
TEST(RealProbe, ThePausesSleepEndsAtLeastThePlatformsLeastMarginBeforeItsDeadline) {
  HandOnTheClock clock;
  const auto seam = MakePlatformProbeSeam(SleepPrecision::kPrecise, &clock);
  EXPECT_GE(clock.LeastSpinMarginNanoseconds(), 100'000);
  const PauseCount count = seam->CountAcrossPause(PauseRequest{500, 0, 0});
  ASSERT_FALSE(clock.sleeps.empty());
  const HandOnTheClock::Sleep& last = clock.sleeps.back();
  // Where the spin ended, the deadline had passed.
  EXPECT_GE(clock.last_reading - (last.clock_before + last.asked), clock.LeastSpinMarginNanoseconds());
  EXPECT_TRUE(count.timed);
  EXPECT_GE(count.overrun_nanoseconds, 0);
}

// A pause that woke 7 ms late, past the longest spin the probe ever lays
// before its deadline (5 ms, which a busy machine's slow wake-ups call for),
// counted at least 2 ms of extra ticks (4,000 ppm); the probe sees it and,
// where the raise holds, counts again with a longer spin.
TEST(RealProbe, APauseThatWokeLateIsSeenAndCountedAgainWhereTheRaiseHolds) {
  HandOnTheClock clock;
  clock.late_by = 7'000'000;
  clock.late_pauses = 1;
  CountingSeam seam(clock);
  const Scheduling before = CurrentScheduling();
  const Measured measured = Measure(seam);
  EXPECT_EQ(CurrentScheduling(), before);
  ASSERT_FALSE(seam.pauses.empty());
  EXPECT_GE(seam.pauses.front().overrun_nanoseconds, 1'000'000) << "the late wake-up went unseen";
  if (geteuid() != 0) GTEST_SKIP() << "the raise is granted to root (CI runs as root): no second count here";
  EXPECT_TRUE(seam.raised) << "root's raise went unnoticed";
  ASSERT_EQ(seam.pauses.size(), 2u);
  EXPECT_GE(seam.pauses.back().wake_lateness_nanoseconds, 0);
  EXPECT_LT(PartsPerMillion(measured), 500.0) << measured.megahertz << " MHz against " << measured.reference;
}

// Wherever the clock fails or stands still, the measurement ends near its
// time on the sleep and the counter, with the priorities back.
TEST(RealProbe, AFailingOrStoppedClockEndsTheMeasurementWithThePrioritiesBack) {
  using Fault = HandOnTheClock::Fault;
  struct Case {
    const char* what;
    Fault fault;
    std::optional<int> from_read_after_long_sleep;
  };
  const Case cases[] = {
      {"fails at once", Fault::kFails, {}},        {"fails after the sleep", Fault::kFails, 0},
      {"fails in the spin", Fault::kFails, 5},     {"stops at once", Fault::kStops, {}},
      {"stops after the sleep", Fault::kStops, 0}, {"stops in the spin", Fault::kStops, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandOnTheClock clock;
    clock.fault = c.fault;
    clock.fault_from_read_after_long_sleep = c.from_read_after_long_sleep;
    CountingSeam seam(clock);
    const Scheduling before = CurrentScheduling();
    const Measured measured = Measure(seam);
    std::printf("%s: %.3f s, %.2f MHz\n", c.what, measured.seconds, measured.megahertz);
    EXPECT_EQ(CurrentScheduling(), before);
    // A long sleep that wakes past the deadline on a busy machine ends its
    // pause before the fault's read, overrun: the recount then meets it.
    ASSERT_GE(seam.pauses.size(), 1u);
    ASSERT_LE(seam.pauses.size(), 2u);
    if (seam.pauses.size() == 2) {
      EXPECT_GT(seam.pauses.front().overrun_nanoseconds, 250);
    }
    EXPECT_FALSE(seam.pauses.back().timed);
    // Without a bound the pause never ends; with one, a stopped clock costs
    // at most a tenth of a second more than the pause.
    EXPECT_LT(measured.seconds, 3.0);
    EXPECT_GT(measured.megahertz, 0.5 * measured.reference);
    EXPECT_LT(measured.megahertz, 1.5 * measured.reference);
  }
}

}  // namespace
