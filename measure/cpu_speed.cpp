#include "measure/cpu_speed.h"

#include "measure/platform_probe.h"
#include "measure/probe_seam.h"

namespace {
constexpr std::uint32_t kSettleMilliseconds = 10;
constexpr std::uint32_t kCountingMilliseconds = 500;
// The counting pause in microseconds: ticks per microsecond are MHz.
constexpr double kCountingMicroseconds = kCountingMilliseconds * 1000.0;
}  // namespace

double MeasureCpuSpeedOn(ProbeSeam& seam) {
  const std::uint32_t saved_class = seam.GetPriorityClass();
  const std::int32_t saved_thread = seam.GetThreadPriority();
  // The class goes up before the thread and comes down after it.
  seam.SetPriorityClass(kRealtimePriorityClass);
  seam.SetThreadPriority(kThreadPriorityTimeCritical);
  // Let the scheduler act on the raise before the counting starts.
  seam.Sleep(kSettleMilliseconds);

  // Nothing but the pause may stand between the two reads: the interval is
  // taken as the nominal 500 ms, so any extra work would count as clock ticks.
  const std::uint64_t first = seam.ReadTimeStampCounter();
  seam.Sleep(kCountingMilliseconds);
  const std::uint64_t second = seam.ReadTimeStampCounter();

  seam.SetThreadPriority(saved_thread);
  seam.SetPriorityClass(saved_class);
  return static_cast<double>(second - first) / kCountingMicroseconds;
}

double MeasureCpuSpeed() {
  // The seam holds no state; one for the program's life saves a per-tick allocation.
  static const auto seam = MakePlatformProbeSeam(SleepPrecision::kPrecise);
  return MeasureCpuSpeedOn(*seam);
}
