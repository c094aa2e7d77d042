// The probe's algorithm through a recording seam, and once on the real kernel.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "measure/cpu_speed.h"
#include "measure/probe_seam.h"

namespace {

// Records every call; the counter advances by a set step per read.
class RecordingSeam : public ProbeSeam {
 public:
  std::vector<std::string> calls;
  std::uint32_t priority_class = 0x20;
  std::int32_t thread_priority = 0;
  bool refuse_raise = false;
  std::uint64_t counter = 1'000'000;
  std::uint64_t step = 0;

  std::uint32_t GetPriorityClass() override {
    calls.push_back("GetPriorityClass");
    return priority_class;
  }
  std::int32_t GetThreadPriority() override {
    calls.push_back("GetThreadPriority");
    return thread_priority;
  }
  void SetPriorityClass(std::uint32_t value) override {
    calls.push_back("SetPriorityClass " + std::to_string(value));
    if (!(refuse_raise && value == kRealtimePriorityClass)) priority_class = value;
  }
  void SetThreadPriority(std::int32_t value) override {
    calls.push_back("SetThreadPriority " + std::to_string(value));
    if (!(refuse_raise && value == kThreadPriorityTimeCritical)) thread_priority = value;
  }
  void Sleep(std::uint32_t milliseconds) override {
    calls.push_back("Sleep " + std::to_string(milliseconds));
  }
  std::uint64_t ReadTimeStampCounter() override {
    calls.push_back("ReadTimeStampCounter");
    const std::uint64_t value = counter;
    counter += step;
    return value;
  }
};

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
      "ReadTimeStampCounter",
      "Sleep 500",
      "ReadTimeStampCounter",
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
