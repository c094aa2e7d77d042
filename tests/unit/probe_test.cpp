// The probe's algorithm through a recording seam, and once on the real kernel.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/cpu_speed.h"
#include "measure/probe_seam.h"
#include "tests/unit/recording_seam.h"

namespace {

TEST(Probe, RaisesCountsAcrossTheSleepAloneAndRestoresInReverseOrder) {
  RecordingSeam seam;
  seam.priority_class = 0x20;
  seam.thread_priority = -2;
  MeasureCpuSpeedOn(seam);
  const std::vector<std::string> expected = {
      "GetPriorityClass",
      "GetThreadPriority",
      "SetPriorityClass 256",
      "SetThreadPriority 15",
      "Sleep 10",
      "ThreadPriorityRaised",
      "ReadTimeStampCounter",
      "Sleep 500",
      "ReadTimeStampCounter",
      "LastPauseOverrun",
      "SetThreadPriority -2",
      "SetPriorityClass 32",
  };
  EXPECT_EQ(seam.calls, expected);
}

TEST(Probe, ConvertsTicksOverTheNominalPauseToMegahertz) {
  struct Case {
    std::uint64_t start, ticks;
    double megahertz;
  };
  const Case cases[] = {
      {1'000'000, 300'000'000, 600.0},
      {1'000'000, 0, 0.0},
      {1'000'000, 1'300'000'000, 2600.0},
      // The difference is taken as a whole unsigned 64-bit value, so a
      // counter that wraps between the reads still gives the right count.
      {~std::uint64_t{0} - 99, 300'000'000, 600.0},
  };
  for (const Case& c : cases) {
    RecordingSeam seam;
    seam.counter = c.start;
    seam.step = c.ticks;
    EXPECT_EQ(MeasureCpuSpeedOn(seam), c.megahertz) << c.ticks << " ticks from " << c.start;
  }
}

TEST(Probe, RestoresSavedPrioritiesWhenTheRaiseIsRefused) {
  RecordingSeam seam;
  seam.refuse_raise = true;
  seam.priority_class = 0x8000;
  seam.thread_priority = 1;
  seam.step = 300'000'000;
  EXPECT_EQ(MeasureCpuSpeedOn(seam), 600.0);
  EXPECT_EQ(seam.priority_class, 0x8000u);
  EXPECT_EQ(seam.thread_priority, 1);
  EXPECT_EQ(seam.calls.back(), "SetPriorityClass 32768");
}

TEST(Probe, CountsAgainAfterAPauseThatOverranAndShowsTheOnTimeCount) {
  RecordingSeam seam;
  seam.priority_class = 0x20;
  seam.thread_priority = -2;
  // The settle sleep woke 100 µs late; the first pause overran by 2 ms and
  // counted 2 ms of extra ticks (at 600 MHz); the second was on time.
  seam.overruns = {100'000, 2'000'000, 0};
  seam.steps = {301'200'000, 0, 300'000'000};
  EXPECT_EQ(MeasureCpuSpeedOn(seam), 600.0);
  const std::vector<std::string> expected = {
      "GetPriorityClass",
      "GetThreadPriority",
      "SetPriorityClass 256",
      "SetThreadPriority 15",
      "Sleep 10",
      "ThreadPriorityRaised",
      "ReadTimeStampCounter",
      "Sleep 500",
      "ReadTimeStampCounter",
      "LastPauseOverrun",
      "ReadTimeStampCounter",
      "Sleep 500",
      "ReadTimeStampCounter",
      "LastPauseOverrun",
      "SetThreadPriority -2",
      "SetPriorityClass 32",
  };
  EXPECT_EQ(seam.calls, expected);
  // The settle sleep only sleeps; each pause spins for twice the wake-up
  // lateness last seen: the settle sleep's, then the overrun pause's whole.
  EXPECT_EQ(seam.spin_margins, (std::vector<std::int64_t>{kSleepOnly, 200'000, 2 * (200'000 + 2'000'000)}));
}

TEST(Probe, OverrunsWithinAFractionOfADisplayStepAreNotCountedAgain) {
  RecordingSeam seam;
  seam.overruns = {0, 1'000};
  seam.step = 300'000'000;
  EXPECT_EQ(MeasureCpuSpeedOn(seam), 600.0);
  EXPECT_EQ(std::count(seam.calls.begin(), seam.calls.end(), "Sleep 500"), 1);
}

TEST(Probe, PausesThatAlwaysOverrunGiveTheCountThatOverranLeastAfterTwoTriesWithPrioritiesBack) {
  struct Case {
    std::int64_t first_overrun, second_overrun;
    double megahertz;
  };
  // 400,000,000 ticks over the first pause, 330,000,000 over the second.
  const Case cases[] = {{50'000'000, 40'000'000, 660.0}, {30'000'000, 40'000'000, 800.0}};
  for (const Case& c : cases) {
    RecordingSeam seam;
    seam.priority_class = 0x8000;
    seam.thread_priority = 1;
    seam.overruns = {50'000'000, c.first_overrun, c.second_overrun, 50'000'000};
    seam.steps = {400'000'000, 0, 330'000'000};
    EXPECT_EQ(MeasureCpuSpeedOn(seam), c.megahertz) << c.first_overrun << ", then " << c.second_overrun;
    EXPECT_EQ(std::count(seam.calls.begin(), seam.calls.end(), "Sleep 500"), 2);
    // A slow wake-up may make the spin long, but never beyond 5 ms.
    EXPECT_EQ(seam.spin_margins.back(), 5'000'000);
    EXPECT_EQ(seam.priority_class, 0x8000u);
    EXPECT_EQ(seam.thread_priority, 1);
  }
}

TEST(Probe, WhereTheRaiseWasRefusedSpinsNoLongerAndDoesNotCountAgain) {
  RecordingSeam seam;
  seam.refuse_raise = true;
  seam.overruns = {3'000'000, 4'000'000};
  seam.step = 302'400'000;
  EXPECT_EQ(MeasureCpuSpeedOn(seam), 604.8);
  EXPECT_EQ(std::count(seam.calls.begin(), seam.calls.end(), "Sleep 500"), 1);
  // Only what the platform's sleep needs, however late the settle sleep woke.
  EXPECT_EQ(seam.spin_margins.back(), 0);
}

TEST(Probe, RestoresBothPrioritiesWhenTheSleepThrows) {
  RecordingSeam seam;
  seam.priority_class = 0x20;
  seam.thread_priority = -2;
  seam.sleep_throws = true;
  EXPECT_THROW(MeasureCpuSpeedOn(seam), std::runtime_error);
  EXPECT_EQ(seam.priority_class, 0x20u);
  EXPECT_EQ(seam.thread_priority, -2);
  const std::vector<std::string> last_two(seam.calls.end() - 2, seam.calls.end());
  EXPECT_EQ(last_two, (std::vector<std::string>{"SetThreadPriority -2", "SetPriorityClass 32"}));
}

struct Scheduling {
  int nice, policy, priority;
  bool operator==(const Scheduling&) const = default;
};

Scheduling CurrentScheduling() {
  sched_param param{};
  sched_getparam(0, &param);
  return Scheduling{getpriority(PRIO_PROCESS, 0), sched_getscheduler(0), param.sched_priority};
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

}  // namespace
