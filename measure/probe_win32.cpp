// The probe's seam on Windows: the kernel's own priority calls, the counter
// through the compiler's intrinsic, and a sleep finished on the performance
// counter so that it ends within microseconds of its time.
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
#include <x86intrin.h>

#include "measure/counted_pause.h"
#include "measure/platform_probe.h"

namespace {

// Sleep at a 1 ms timer period wakes up to about 1.5 ms late; spin at least that.
constexpr std::int64_t kLeastSpinMarginNanoseconds = 1'500'000;

// The performance counter, read raw: the pause converts its deadline into
// the counter's own ticks once, so that the spin does no division (a library
// call in the 32-bit build).
class PerformanceCounterClock final : public PauseClock {
 public:
  PerformanceCounterClock() { QueryPerformanceFrequency(&frequency_); }
  bool Now(std::int64_t& ticks) override {
    LARGE_INTEGER now;
    if (!QueryPerformanceCounter(&now)) return false;
    ticks = now.QuadPart;
    return true;
  }
  std::int64_t TicksPerSecond() const override { return frequency_.QuadPart; }
  void CoarseSleep(std::int64_t nanoseconds) override {
    ::Sleep(static_cast<DWORD>(nanoseconds / 1'000'000));
  }
  std::int64_t LeastSpinMarginNanoseconds() const override { return kLeastSpinMarginNanoseconds; }
  std::uint64_t ReadCounter() override { return ::__rdtsc(); }

 private:
  LARGE_INTEGER frequency_{};
};

// The finer timer period only for the length of a sleep: it costs the whole
// system power while it is set. Outside the counted interval, which the
// pause opens and closes itself.
class FinerTimerPeriod {
 public:
  FinerTimerPeriod() { timeBeginPeriod(1); }
  ~FinerTimerPeriod() { timeEndPeriod(1); }
  FinerTimerPeriod(const FinerTimerPeriod&) = delete;
  FinerTimerPeriod& operator=(const FinerTimerPeriod&) = delete;
};

class Win32ProbeSeam final : public ProbeSeam {
 public:
  Win32ProbeSeam(SleepPrecision precision, PauseClock* clock)
      : precision_(precision), clock_(clock ? *clock : performance_counter_) {}

  std::uint32_t GetPriorityClass() override { return ::GetPriorityClass(GetCurrentProcess()); }
  std::int32_t GetThreadPriority() override { return ::GetThreadPriority(GetCurrentThread()); }
  void SetPriorityClass(std::uint32_t priority_class) override {
    ::SetPriorityClass(GetCurrentProcess(), priority_class);
  }
  void SetThreadPriority(std::int32_t priority) override {
    ::SetThreadPriority(GetCurrentThread(), priority);
  }

  std::int64_t Sleep(std::uint32_t milliseconds) override {
    if (precision_ == SleepPrecision::kPlain) {
      ::Sleep(milliseconds);
      return 0;
    }
    const FinerTimerPeriod period;
    return SleepAtLeast(clock_, milliseconds * 1'000'000LL);
  }

  PauseCount CountAcrossPause(const PauseRequest& request) override {
    if (precision_ == SleepPrecision::kPrecise) {
      const FinerTimerPeriod period;
      return ::CountAcrossPause(clock_, request.milliseconds * 1'000'000LL, request.spin_margin_nanoseconds,
                                request.start_after_nanoseconds);
    }
    // The baseline the benchmark compares with: a probe that does not know.
    return CountAcrossPlainSleep(clock_, request.milliseconds * 1'000'000LL);
  }

  bool ThreadPriorityRaised() override {
    return ::GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL;
  }

 private:
  SleepPrecision precision_;
  PerformanceCounterClock performance_counter_;
  PauseClock& clock_;
};

}  // namespace

std::unique_ptr<PauseClock> MakePlatformPauseClock() { return std::make_unique<PerformanceCounterClock>(); }

std::unique_ptr<ProbeSeam> MakePlatformProbeSeam(SleepPrecision precision, PauseClock* clock) {
  return std::make_unique<Win32ProbeSeam>(precision, clock);
}
