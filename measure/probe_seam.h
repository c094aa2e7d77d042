// The operations the probe needs of the platform, as a seam so that a test
// can drive the one algorithm through a recording fake.
#pragma once

#include <cstdint>

// Values the probe passes to the seam when it raises the priorities; each
// platform maps them onto its own highest scheduling settings.
inline constexpr std::uint32_t kRealtimePriorityClass = 0x100;
inline constexpr std::int32_t kThreadPriorityTimeCritical = 15;
// A spin margin that asks for no spin at all.
inline constexpr std::int64_t kSleepOnly = -1;

class ProbeSeam {
 public:
  virtual ~ProbeSeam() = default;

  // A saved value is whatever the matching setter accepts back unchanged.
  virtual std::uint32_t GetPriorityClass() = 0;
  virtual std::int32_t GetThreadPriority() = 0;
  // Refusals are not reported: the probe measures at whatever priority it got.
  virtual void SetPriorityClass(std::uint32_t priority_class) = 0;
  virtual void SetThreadPriority(std::int32_t priority) = 0;
  // Suspends the caller for the given time and returns no earlier than that.
  // The last spin_margin of it, or as much as the platform's own sleep needs
  // to end on time if that is more, is spent spinning on a clock rather than
  // asleep; kSleepOnly spins not at all. A spinning sleep that directly
  // follows a counter read is timed from that read. Returns how many
  // nanoseconds past its time it returned, or 0 where the sleep cannot tell.
  virtual std::int64_t Sleep(std::uint32_t milliseconds, std::int64_t spin_margin_nanoseconds) = 0;
  virtual std::uint64_t ReadTimeStampCounter() = 0;
  // How many nanoseconds past the end of the last spinning sleep the counter
  // read after it came, by the sleep's clock read just before that counter
  // read: the sleep's own overrun and any delay on the way to the read. 0
  // where the sleep cannot tell.
  virtual std::int64_t LastPauseOverrun() = 0;
  // Whether the calling thread runs at the raised priority now. Without it a
  // busy machine keeps the thread waiting at random, and a pause counted
  // again would most likely overrun again.
  virtual bool ThreadPriorityRaised() = 0;
};

// The probe's algorithm over any seam; MeasureCpuSpeed runs it on the real one.
double MeasureCpuSpeedOn(ProbeSeam& seam);

// While one lives, MeasureCpuSpeed runs on the given seam instead of the
// platform's, so that the program's callers of the probe can be tested
// without the real counter or a change to the machine's scheduling.
class ScopedProbeSeam {
 public:
  explicit ScopedProbeSeam(ProbeSeam& seam);
  ScopedProbeSeam(const ScopedProbeSeam&) = delete;
  ScopedProbeSeam& operator=(const ScopedProbeSeam&) = delete;
  ~ScopedProbeSeam();

 private:
  ProbeSeam* previous_;
};
