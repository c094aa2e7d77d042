// The probe's seam on Linux.
//
// Linux has no priority class for a whole process, so the nice value stands
// for it and SCHED_FIFO for the time-critical thread priority, each at the
// highest the process is granted: with CAP_SYS_NICE nice -20 and FIFO's
// maximum, otherwise what RLIMIT_NICE and RLIMIT_RTPRIO allow. Lowering them
// again needs no privilege. The saved values are encodings that the setters
// take back unchanged:
//   priority class  = nice + 20                      (0..39, never 0x100)
//   thread priority = 0x10000 | flags | policy << 8 | static priority
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <x86intrin.h>

#include <cerrno>

#include "measure/counted_pause.h"
#include "measure/cpu_speed.h"
#include "measure/nice_capability.h"
#include "measure/platform_probe.h"
#include "measure/priority_grant.h"

namespace {

constexpr int kNiceBias = 20;
constexpr std::int32_t kSavedThreadTag = 0x10000;
constexpr std::int32_t kResetOnForkBit = 0x20000;
// A spin no shorter than this covers the usual wake-up latency of a nanosleep
// at the raised priority and costs little processor time.
constexpr std::int64_t kLeastSpinMarginNanoseconds = 300'000;

// CLOCK_MONOTONIC_RAW, which time synchronisation does not slew, so that
// the pause is 500 ms of the oscillator the counter is compared with.
class RawMonotonicClock final : public PauseClock {
 public:
  bool Now(std::int64_t& ticks) override {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) return false;
    ticks = now.tv_sec * 1'000'000'000LL + now.tv_nsec;
    return true;
  }
  std::int64_t TicksPerSecond() const override { return 1'000'000'000; }
  // The sleep runs on CLOCK_MONOTONIC (nanosleep takes no raw clock), which
  // time synchronisation slews by up to 500 ppm against the raw clock; the
  // pause asks its sleeps for that much less and finishes with a short one.
  void CoarseSleep(std::int64_t nanoseconds) override {
    const timespec request{static_cast<time_t>(nanoseconds / 1'000'000'000),
                           static_cast<long>(nanoseconds % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
  }
  std::int64_t LeastSpinMarginNanoseconds() const override { return kLeastSpinMarginNanoseconds; }
  std::uint64_t ReadCounter() override { return __rdtsc(); }
};

class LinuxProbeSeam final : public ProbeSeam {
 public:
  LinuxProbeSeam(SleepPrecision precision, PauseClock* clock)
      : precision_(precision), clock_(clock ? *clock : raw_clock_) {}

  std::uint32_t GetPriorityClass() override {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return static_cast<std::uint32_t>((errno == 0 ? nice : 0) + kNiceBias);
  }

  void SetPriorityClass(std::uint32_t priority_class) override {
    if (priority_class != kRealtimePriorityClass) {
      setpriority(PRIO_PROCESS, 0, static_cast<int>(priority_class) - kNiceBias);
      return;
    }
    const RaiseRequest raise = HighestGrantedRaise(Limits(), Now(), sched_get_priority_max(SCHED_FIFO));
    if (raise.nice) capability_.RunRaised([&] { setpriority(PRIO_PROCESS, 0, *raise.nice); });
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
    if (priority == kThreadPriorityTimeCritical) {
      const RaiseRequest raise = HighestGrantedRaise(Limits(), Now(), sched_get_priority_max(SCHED_FIFO));
      if (!raise.fifo_priority) return;
      param.sched_priority = *raise.fifo_priority;
      capability_.RunRaised([&] { sched_setscheduler(0, SCHED_FIFO, &param); });
      return;
    }
    int policy = (priority >> 8) & 0xff;
    if (priority & kResetOnForkBit) policy |= SCHED_RESET_ON_FORK;
    param.sched_priority = priority & 0xff;
    sched_setscheduler(0, policy, &param);
  }

  std::int64_t Sleep(std::uint32_t milliseconds) override {
    const std::int64_t nanoseconds = milliseconds * 1'000'000LL;
    if (precision_ == SleepPrecision::kPlain) {
      clock_.CoarseSleep(nanoseconds);
      return 0;
    }
    return SleepAtLeast(clock_, nanoseconds);
  }

  PauseCount CountAcrossPause(const PauseRequest& request) override {
    const std::int64_t nanoseconds = request.milliseconds * 1'000'000LL;
    if (precision_ == SleepPrecision::kPrecise)
      return ::CountAcrossPause(clock_, nanoseconds, request.spin_margin_nanoseconds,
                                request.start_after_nanoseconds);
    // The baseline the benchmark compares with: a probe that does not know.
    return CountAcrossPlainSleep(clock_, nanoseconds);
  }

  bool ThreadPriorityRaised() override {
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR;
  }

 private:
  SchedulingLimits Limits() const {
    rlimit rtprio{}, nice{};
    getrlimit(RLIMIT_RTPRIO, &rtprio);
    getrlimit(RLIMIT_NICE, &nice);
    return SchedulingLimits{capability_.Held(), rtprio.rlim_cur, nice.rlim_cur};
  }

  static SchedulingNow Now() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    sched_getparam(0, &param);
    return SchedulingNow{errno == 0 ? nice : 0, policy == SCHED_FIFO || policy == SCHED_RR,
                         param.sched_priority};
  }

  SleepPrecision precision_;
  NiceCapability capability_;
  RawMonotonicClock raw_clock_;
  PauseClock& clock_;
};

}  // namespace

std::unique_ptr<PauseClock> MakePlatformPauseClock() { return std::make_unique<RawMonotonicClock>(); }

std::unique_ptr<ProbeSeam> MakePlatformProbeSeam(SleepPrecision precision, PauseClock* clock) {
  return std::make_unique<LinuxProbeSeam>(precision, clock);
}
