#include "measure/cpu_speed.h"

#include <algorithm>

#include "measure/platform_probe.h"
#include "measure/probe_seam.h"

namespace {
constexpr std::uint32_t kSettleMilliseconds = 10;
constexpr std::uint32_t kCountingMilliseconds = 500;
// The counting pause in microseconds: ticks per microsecond are MHz.
constexpr double kCountingMicroseconds = kCountingMilliseconds * 1000.0;

// A pause that ended this much past its time still gives the right last
// digit: 1 µs in 500 ms is 2 ppm, under half of a display step (0.01 MHz) at
// any clock rate up to 5 GHz.
constexpr std::int64_t kToleratedOverrunNanoseconds = 1'000;
// The first count and at most one more: two pauses and the settle sleep keep
// the window's longest freeze near one second. Where both overran, the one
// that overran less is the nearer to the truth.
constexpr int kMostCounts = 2;
// The counting pause spins for twice the time the last sleep took to wake
// (at least what the platform's sleep needs), so that a wake-up as slow as
// the one just seen still comes before the deadline; the cap bounds the
// processor time a slow wake-up can cost.
constexpr std::int64_t kSpinMarginPerLateWake = 2;
constexpr std::int64_t kLongestSpinMarginNanoseconds = 5'000'000;

std::int64_t SpinMarginFor(std::int64_t wake_lateness_nanoseconds) {
  return std::clamp<std::int64_t>(wake_lateness_nanoseconds * kSpinMarginPerLateWake, 0,
                                  kLongestSpinMarginNanoseconds);
}

// Saves the priorities on construction and puts them back, the thread before
// the class, on every way out of the probe: a fault that escaped with them
// raised would leave the program at the raised values for good, since every
// later call would save and restore those.
class SavedPriorities {
 public:
  explicit SavedPriorities(ProbeSeam& seam)
      : seam_(seam), class_(seam.GetPriorityClass()), thread_(seam.GetThreadPriority()) {}
  SavedPriorities(const SavedPriorities&) = delete;
  SavedPriorities& operator=(const SavedPriorities&) = delete;
  ~SavedPriorities() { Restore(); }

  void Restore() {
    if (restored_) return;
    restored_ = true;
    seam_.SetThreadPriority(thread_);
    seam_.SetPriorityClass(class_);
  }

 private:
  ProbeSeam& seam_;
  const std::uint32_t class_;
  const std::int32_t thread_;
  bool restored_ = false;
};

}  // namespace

double MeasureCpuSpeedOn(ProbeSeam& seam) {
  SavedPriorities saved(seam);
  // The class goes up before the thread and comes down after it.
  seam.SetPriorityClass(kRealtimePriorityClass);
  seam.SetThreadPriority(kThreadPriorityTimeCritical);
  // Let the scheduler act on the raise before the counting starts, and see
  // how late this machine wakes a sleeper right now.
  const std::int64_t settle_lateness = seam.Sleep(kSettleMilliseconds, kSleepOnly);
  // A long spin and a second count help only a thread the scheduler does not
  // preempt; without the raise, a longer spin uses up the thread's share and
  // brings on the very preemption it was meant to avoid.
  const bool raised = seam.ThreadPriorityRaised();

  std::int64_t spin_margin = raised ? SpinMarginFor(settle_lateness) : 0;
  // Of the counts taken, the one whose pause overran least.
  std::uint64_t ticks = 0;
  std::int64_t least_overrun = 0;
  for (int count = 1;; ++count) {
    // Nothing but the pause may stand between the two reads: the interval is
    // taken as the nominal 500 ms, so any extra work would count as clock ticks.
    const std::uint64_t first = seam.ReadTimeStampCounter();
    seam.Sleep(kCountingMilliseconds, spin_margin);
    const std::uint64_t second = seam.ReadTimeStampCounter();
    const std::int64_t overrun = seam.LastPauseOverrun();
    if (count == 1 || overrun < least_overrun) {
      ticks = second - first;
      least_overrun = overrun;
    }
    // A pause that overran counted the extra time as clock ticks: count again
    // with a margin that covers the wake-up just seen, where the raise holds.
    if (overrun <= kToleratedOverrunNanoseconds || count == kMostCounts || !raised) break;
    spin_margin = SpinMarginFor(spin_margin + overrun);
  }

  saved.Restore();
  return static_cast<double>(ticks) / kCountingMicroseconds;
}

namespace {
ProbeSeam* seam_in_place_of_the_platform = nullptr;
}  // namespace

ScopedProbeSeam::ScopedProbeSeam(ProbeSeam& seam) : previous_(seam_in_place_of_the_platform) {
  seam_in_place_of_the_platform = &seam;
}

ScopedProbeSeam::~ScopedProbeSeam() { seam_in_place_of_the_platform = previous_; }

double MeasureCpuSpeed() {
  if (seam_in_place_of_the_platform) return MeasureCpuSpeedOn(*seam_in_place_of_the_platform);
  // The seam holds no state; one for the program's life saves a per-tick allocation.
  static const auto seam = MakePlatformProbeSeam(SleepPrecision::kPrecise);
  return MeasureCpuSpeedOn(*seam);
}
