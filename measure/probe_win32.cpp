// The probe's seam on Windows: the kernel's own priority calls, the counter
// through the compiler's intrinsic, and a sleep finished on the performance
// counter so that it ends within microseconds of its time.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
#include <x86intrin.h>
// winnt.h makes ReadTimeStampCounter a macro, which would rename the seam's
// operation of that name in this file alone.
#undef ReadTimeStampCounter

#include "measure/platform_probe.h"
#include "measure/precise_sleep.h"

namespace {

// Sleep at a 1 ms timer period wakes up to about 1.5 ms late; spin at least that.
constexpr std::int64_t kLeastSpinMarginNanoseconds = 1'500'000;

class PerformanceCounterClock final : public SleepClock {
 public:
  PerformanceCounterClock() { QueryPerformanceFrequency(&frequency_); }
  std::int64_t NowNanoseconds() override {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::int64_t seconds = now.QuadPart / frequency_.QuadPart;
    const std::int64_t rest = now.QuadPart % frequency_.QuadPart;
    return seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency_.QuadPart;
  }
  void CoarseSleep(std::int64_t nanoseconds) override {
    ::Sleep(static_cast<DWORD>(nanoseconds / 1'000'000));
  }

 private:
  LARGE_INTEGER frequency_{};
};

class Win32ProbeSeam final : public ProbeSeam {
 public:
  explicit Win32ProbeSeam(SleepPrecision precision) : precision_(precision) {}

  std::uint32_t GetPriorityClass() override { return ::GetPriorityClass(GetCurrentProcess()); }
  std::int32_t GetThreadPriority() override { return ::GetThreadPriority(GetCurrentThread()); }
  void SetPriorityClass(std::uint32_t priority_class) override {
    ::SetPriorityClass(GetCurrentProcess(), priority_class);
  }
  void SetThreadPriority(std::int32_t priority) override {
    ::SetThreadPriority(GetCurrentThread(), priority);
  }

  std::int64_t Sleep(std::uint32_t milliseconds, std::int64_t spin_margin_nanoseconds) override {
    if (precision_ == SleepPrecision::kPlain) {
      // The baseline the benchmark compares with: a probe that does not know.
      ::Sleep(milliseconds);
      return 0;
    }
    // The finer timer period only for the length of the sleep: it costs the
    // whole system power while it is set.
    timeBeginPeriod(1);
    const std::int64_t overrun = pause_.Sleep(milliseconds * 1'000'000LL, spin_margin_nanoseconds);
    timeEndPeriod(1);
    return overrun;
  }

  std::uint64_t ReadTimeStampCounter() override {
    if (precision_ == SleepPrecision::kPrecise) pause_.BeforeCounterRead();
    return ::__rdtsc();
  }

  std::int64_t LastPauseOverrun() override { return pause_.LastPauseOverrun(); }

  bool ThreadPriorityRaised() override {
    return ::GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL;
  }

 private:
  SleepPrecision precision_;
  PerformanceCounterClock clock_;
  CounterPause pause_{clock_, kLeastSpinMarginNanoseconds};
};

}  // namespace

std::unique_ptr<ProbeSeam> MakePlatformProbeSeam(SleepPrecision precision) {
  return std::make_unique<Win32ProbeSeam>(precision);
}
