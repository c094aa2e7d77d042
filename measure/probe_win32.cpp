// The probe's clock and priority control on Windows: the kernel's own
// priority calls, the performance counter, and the time-stamp counter
// through the compiler's intrinsic.
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
#include <x86intrin.h>

#include "measure/platform_probe.h"

namespace {

class Win32Clock final : public ProbeClock {
 public:
  Win32Clock() { QueryPerformanceFrequency(&frequency_); }
  bool Now(std::int64_t& ticks) override {
    LARGE_INTEGER now;
    if (!QueryPerformanceCounter(&now)) return false;
    ticks = now.QuadPart;
    return true;
  }
  std::int64_t TicksPerSecond() const override { return frequency_.QuadPart; }
  // At the default 15.6 ms timer period a 500 ms sleep ends up to a period
  // late; the finer period holds only for the sleep's length, since it costs
  // the whole system power while it is set.
  void Sleep(std::uint32_t milliseconds) override {
    timeBeginPeriod(1);
    ::Sleep(milliseconds);
    timeEndPeriod(1);
  }
  std::uint64_t ReadCounter() override { return ::__rdtsc(); }

 private:
  LARGE_INTEGER frequency_{};
};

class Win32PriorityControl final : public PriorityControl {
 public:
  void Save() override {
    saved_class_ = GetPriorityClass(GetCurrentProcess());
    saved_thread_ = GetThreadPriority(GetCurrentThread());
  }
  void RaiseProcess() override { SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS); }
  void RaiseThread() override { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }
  void Restore() override {
    SetThreadPriority(GetCurrentThread(), saved_thread_);
    SetPriorityClass(GetCurrentProcess(), saved_class_);
  }
  bool ThreadRaised() override {
    return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL;
  }

 private:
  DWORD saved_class_ = NORMAL_PRIORITY_CLASS;
  int saved_thread_ = THREAD_PRIORITY_NORMAL;
};

}  // namespace

std::unique_ptr<ProbeClock> MakePlatformClock() { return std::make_unique<Win32Clock>(); }

std::unique_ptr<PriorityControl> MakePlatformPriorityControl() {
  return std::make_unique<Win32PriorityControl>();
}
