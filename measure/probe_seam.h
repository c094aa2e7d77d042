// The operations the probe needs of the platform, as a seam so that a test
// can drive the one algorithm through a recording fake.
#pragma once

#include <cstdint>

// Values the probe passes to the seam when it raises the priorities; each
// platform maps them onto its own highest scheduling settings.
inline constexpr std::uint32_t kRealtimePriorityClass = 0x100;
inline constexpr std::int32_t kThreadPriorityTimeCritical = 15;

class ProbeSeam {
 public:
  virtual ~ProbeSeam() = default;

  // A saved value is whatever the matching setter accepts back unchanged.
  virtual std::uint32_t GetPriorityClass() = 0;
  virtual std::int32_t GetThreadPriority() = 0;
  // Refusals are not reported: the probe measures at whatever priority it got.
  virtual void SetPriorityClass(std::uint32_t priority_class) = 0;
  virtual void SetThreadPriority(std::int32_t priority) = 0;
  // Suspends the caller for the given time; returns no earlier than that.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  virtual std::uint64_t ReadTimeStampCounter() = 0;
};

// The probe's algorithm over any seam; MeasureCpuSpeed runs it on the real one.
double MeasureCpuSpeedOn(ProbeSeam& seam);
