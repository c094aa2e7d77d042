#include "measure/cpu_speed.h"

#include <algorithm>

#include "measure/platform_probe.h"
#include "measure/probe_seam.h"

namespace {
constexpr std::uint32_t kSettleMilliseconds = 10;
constexpr std::uint32_t kCountingMilliseconds = 500;
// The counting pause in microseconds: ticks per microsecond are MHz.
constexpr double kCountingMicroseconds = kCountingMilliseconds * 1000.0;

// A pause is on time when its counted interval may be off by no more than
// this: 0.5 ppm, an eighth of a display step (0.01 MHz) at 2.6 GHz. Pauses
// that nothing delayed were off by 30-70 ns on Linux, and by 100-200 ns under
// Wine, whose clock counts in 100 ns steps; an interrupt at a pause's end
// makes it tens of microseconds, a late wake-up hundreds.
constexpr std::int64_t kToleratedOverrunNanoseconds = 250;
// The first count and at most one more: two pauses and the settle sleep keep
// the window's longest freeze near one second. Where both overran, the one
// that overran less is the nearer to the truth.
constexpr int kMostCounts = 2;
// The counting pause spins for twice the time the last sleep took to wake
// (the platform raises it to what its sleep needs), so that a wake-up as slow
// as the one just seen still comes before the deadline; the cap bounds the
// processor time a slow wake-up can cost.
constexpr std::int64_t kSpinMarginPerLateWake = 2;
// A pause that overran most often met a periodic interrupt at its end (the
// kernel's 1 ms tick costs a virtual machine some 20 µs). The count taken
// again starts this much later, so that it ends half a tick away from it.
constexpr std::int64_t kRecountPhaseShiftNanoseconds = 500'000;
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
  const std::int64_t settle_lateness = seam.Sleep(kSettleMilliseconds);
  // A long spin and a second count help only a thread the scheduler does not
  // preempt; without the raise, a longer spin uses up the thread's share and
  // brings on the very preemption it was meant to avoid.
  const bool raised = seam.ThreadPriorityRaised();

  PauseRequest request{kCountingMilliseconds, raised ? SpinMarginFor(settle_lateness) : 0, 0};
  // Of the counts taken, the one whose pause overran least. Nothing but the
  // pause stands between its two counter reads: the interval is taken as the
  // nominal 500 ms, so any extra work would count as clock ticks.
  PauseCount kept;
  for (int count = 1;; ++count) {
    const PauseCount pause = seam.CountAcrossPause(request);
    if (count == 1 || (pause.timed && pause.overrun_nanoseconds < kept.overrun_nanoseconds)) kept = pause;
    // A pause that overran counted the extra time as clock ticks: count again
    // with a spin that covers the wake-up just seen, where the raise holds. A
    // pause no clock timed cannot be judged, and its clock is not to be trusted.
    const bool on_time = pause.overrun_nanoseconds <= kToleratedOverrunNanoseconds;
    if (!pause.timed || on_time || count == kMostCounts || !raised) break;
    request.spin_margin_nanoseconds = SpinMarginFor(pause.wake_lateness_nanoseconds);
    request.start_after_nanoseconds = kRecountPhaseShiftNanoseconds;
  }

  saved.Restore();
  return static_cast<double>(kept.second - kept.first) / kCountingMicroseconds;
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
