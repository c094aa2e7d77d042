// The probe written once over a clock and a priority control, so that tests
// and the benchmark can run the one algorithm on parts of their own.
#pragma once

#include <cstdint>
#include <optional>

#include "measure/priority_control.h"
#include "measure/probe_clock.h"

// The counting pause as asked of the sleep, in microseconds: the divisor
// where the clock cannot be trusted.
inline constexpr double kNominalMicroseconds = 500'000.0;

// One count of the counter across the counting pause.
struct CountedInterval {
  std::uint64_t ticks = 0;
  // The clock's microseconds between the middles of the two pairs; none where
  // a clock read failed or the interval lies outside what a 500 ms sleep can
  // give.
  std::optional<double> measured_microseconds;
  // The wider of the two pairs, in the clock's ticks.
  std::int64_t widest_pair_ticks = 0;
};

// Raises the priorities, settles, counts across the pause and restores them.
CountedInterval CountAcrossThePause(ProbeClock& clock, PriorityControl& priority);

// Ticks per microsecond over the measured interval, or the nominal one.
double Megahertz(const CountedInterval& interval);

// Both of the above: what MeasureCpuSpeed runs on the platform's parts.
double MeasureCpuSpeedOn(ProbeClock& clock, PriorityControl& priority);

// While one lives, MeasureCpuSpeed runs on the given parts instead of the
// platform's, so that the program's callers of the probe can be tested
// without the real counter or a change to the machine's scheduling.
class ScopedProbeSeam {
 public:
  ScopedProbeSeam(ProbeClock& clock, PriorityControl& priority);
  ScopedProbeSeam(const ScopedProbeSeam&) = delete;
  ScopedProbeSeam& operator=(const ScopedProbeSeam&) = delete;
  ~ScopedProbeSeam();

 private:
  ProbeClock* previous_clock_;
  PriorityControl* previous_priority_;
};
