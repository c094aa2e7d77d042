// The operations the probe needs of the platform, as a seam so that a test
// can drive the one algorithm through a recording fake.
#pragma once

#include <cstdint>

// Values the probe passes to the seam when it raises the priorities; each
// platform maps them onto its own highest scheduling settings.
inline constexpr std::uint32_t kRealtimePriorityClass = 0x100;
inline constexpr std::int32_t kThreadPriorityTimeCritical = 15;

// What a pause is asked to be.
struct PauseRequest {
  std::uint32_t milliseconds = 0;
  // The last stretch of the pause spent spinning rather than asleep.
  std::int64_t spin_margin_nanoseconds = 0;
  // How long to wait before the opening counter read: a pause that starts
  // where the last one ended would end at the same moment of any periodic
  // interrupt (the kernel's tick, a hypervisor's), and meet it again.
  std::int64_t start_after_nanoseconds = 0;
};

// One count of the counter across a pause.
struct PauseCount {
  std::uint64_t first = 0;   // the counter at the pause's start
  std::uint64_t second = 0;  // and at its end
  // How far the counted interval may differ from the pause: how much longer
  // it may have lasted (from the clock read just before the opening counter
  // read to the one just after the closing read), or, where a delay fell
  // between the closing counter read and the clock read that showed the
  // deadline passed, how much shorter. Meaningful only when timed.
  std::int64_t overrun_nanoseconds = 0;
  // How late the pause's sleep woke for its spin: the wake-up latency the
  // next pause's spin must cover.
  std::int64_t wake_lateness_nanoseconds = 0;
  // False where no clock timed the pause (the plain sleep), or the clock
  // failed or stopped during it and the pause ended on the sleep alone.
  bool timed = false;
};

class ProbeSeam {
 public:
  virtual ~ProbeSeam() = default;

  // A saved value is whatever the matching setter accepts back unchanged.
  virtual std::uint32_t GetPriorityClass() = 0;
  virtual std::int32_t GetThreadPriority() = 0;
  // Refusals are not reported: the probe measures at whatever priority it got.
  virtual void SetPriorityClass(std::uint32_t priority_class) = 0;
  virtual void SetThreadPriority(std::int32_t priority) = 0;
  // Suspends the caller for at least the given time; returns how many
  // nanoseconds past it the sleep woke, or 0 where the sleep cannot tell.
  virtual std::int64_t Sleep(std::uint32_t milliseconds) = 0;
  // Reads the counter, pauses for the given time and reads it again. The
  // last spin margin of the pause, or as much as the platform's sleep needs
  // to end on time if that is more, is spent spinning on a clock, and the
  // closing counter read is taken in that spin the moment the deadline
  // passes, so that nothing else stands between the pause and the counter.
  virtual PauseCount CountAcrossPause(const PauseRequest& request) = 0;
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
