// The probe's seam on Linux.
//
// Linux has no priority class for a whole process, so the nice value stands
// for it (the lowest nice, -20, for the realtime class), and SCHED_FIFO at its
// highest priority stands for the time-critical thread priority. The saved
// values are encodings that the setters take back unchanged:
//   priority class  = nice + 20                      (0..39, never 0x100)
//   thread priority = 0x10000 | flags | policy << 8 | static priority
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <x86intrin.h>

#include <cerrno>

#include "measure/cpu_speed.h"
#include "measure/platform_probe.h"
#include "measure/precise_sleep.h"

namespace {

constexpr int kNiceBias = 20;
constexpr int kHighestProcessNice = -20;
constexpr std::int32_t kSavedThreadTag = 0x10000;
constexpr std::int32_t kResetOnForkBit = 0x20000;
// Long enough to cover the wake-up latency of a nanosleep at any priority this
// program gets, short enough that the spin costs little CPU.
constexpr std::int64_t kSpinMarginNanoseconds = 300'000;

class MonotonicSleepClock final : public SleepClock {
 public:
  std::int64_t NowNanoseconds() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
  }
  void CoarseSleep(std::int64_t nanoseconds) override {
    const timespec request{static_cast<time_t>(nanoseconds / 1'000'000'000),
                           static_cast<long>(nanoseconds % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
  }
};

class LinuxProbeSeam final : public ProbeSeam {
 public:
  explicit LinuxProbeSeam(SleepPrecision precision) : precision_(precision) {}

  std::uint32_t GetPriorityClass() override {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return static_cast<std::uint32_t>((errno == 0 ? nice : 0) + kNiceBias);
  }

  void SetPriorityClass(std::uint32_t priority_class) override {
    const int nice = priority_class == kRealtimePriorityClass ? kHighestProcessNice
                                                              : static_cast<int>(priority_class) - kNiceBias;
    setpriority(PRIO_PROCESS, 0, nice);
  }

  std::int32_t GetThreadPriority() override {
    const int policy = sched_getscheduler(0);
    sched_param param{};
    sched_getparam(0, &param);
    if (policy < 0) return kSavedThreadTag;  // SCHED_OTHER, priority 0
    const std::int32_t reset = (policy & SCHED_RESET_ON_FORK) ? kResetOnForkBit : 0;
    return kSavedThreadTag | reset | (policy & 0xff) << 8 | (param.sched_priority & 0xff);
  }

  void SetThreadPriority(std::int32_t priority) override {
    sched_param param{};
    int policy = SCHED_FIFO;
    if (priority == kThreadPriorityTimeCritical) {
      param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    } else {
      policy = (priority >> 8) & 0xff;
      if (priority & kResetOnForkBit) policy |= SCHED_RESET_ON_FORK;
      param.sched_priority = priority & 0xff;
    }
    sched_setscheduler(0, policy, &param);
  }

  void Sleep(std::uint32_t milliseconds) override {
    const std::int64_t nanoseconds = milliseconds * 1'000'000LL;
    if (precision_ == SleepPrecision::kPrecise) {
      PreciseSleep(clock_, nanoseconds, kSpinMarginNanoseconds);
    } else {
      clock_.CoarseSleep(nanoseconds);
    }
  }

  std::uint64_t ReadTimeStampCounter() override { return __rdtsc(); }

 private:
  SleepPrecision precision_;
  MonotonicSleepClock clock_;
};

}  // namespace

std::unique_ptr<ProbeSeam> MakePlatformProbeSeam(SleepPrecision precision) {
  return std::make_unique<LinuxProbeSeam>(precision);
}
