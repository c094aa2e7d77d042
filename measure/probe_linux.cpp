// The probe's clock and priority control on Linux.
//
// Linux has no priority class for a whole process, so the nice value stands
// for it and SCHED_FIFO for the time-critical thread priority, each at the
// highest the process is granted: with CAP_SYS_NICE nice -20 and FIFO's
// maximum, otherwise what RLIMIT_NICE and RLIMIT_RTPRIO allow. Lowering them
// again needs no privilege.
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <x86intrin.h>

#include <cerrno>

#include "measure/nice_capability.h"
#include "measure/platform_probe.h"
#include "measure/priority_grant.h"

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

class LinuxClock final : public ProbeClock {
 public:
  // CLOCK_MONOTONIC_RAW: the oscillator itself, which time synchronisation
  // does not slew, so that the counter is compared with a steady rate.
  bool Now(std::int64_t& ticks) override {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) return false;
    ticks = now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
    return true;
  }
  std::int64_t TicksPerSecond() const override { return kNanosecondsPerSecond; }
  // To a deadline on CLOCK_MONOTONIC (no sleep takes the raw clock), so that
  // a signal that wakes it early is slept out.
  void Sleep(std::uint32_t milliseconds) override {
    timespec wake{};
    if (clock_gettime(CLOCK_MONOTONIC, &wake) != 0) {
      const timespec request{static_cast<time_t>(milliseconds / 1000),
                             static_cast<long>(milliseconds % 1000) * 1'000'000L};
      nanosleep(&request, nullptr);
      return;
    }
    const std::int64_t nanoseconds = wake.tv_nsec + milliseconds * 1'000'000LL;
    wake.tv_sec += static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    wake.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
  }
  std::uint64_t ReadCounter() override { return __rdtsc(); }
};

class LinuxPriorityControl final : public PriorityControl {
 public:
  void Save() override {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    saved_nice_ = errno == 0 ? nice : 0;
    // With SCHED_RESET_ON_FORK where it was set, so that it goes back too.
    saved_policy_ = sched_getscheduler(0);
    saved_param_ = sched_param{};
    sched_getparam(0, &saved_param_);
  }

  void RaiseProcess() override {
    const RaiseRequest raise = Granted();
    if (raise.nice) capability_.RunRaised([&] { setpriority(PRIO_PROCESS, 0, *raise.nice); });
  }

  void RaiseThread() override {
    const RaiseRequest raise = Granted();
    if (!raise.fifo_priority) return;
    sched_param param{};
    param.sched_priority = *raise.fifo_priority;
    capability_.RunRaised([&] { sched_setscheduler(0, SCHED_FIFO, &param); });
  }

  void Restore() override {
    if (saved_policy_ >= 0) sched_setscheduler(0, saved_policy_, &saved_param_);
    setpriority(PRIO_PROCESS, 0, saved_nice_);
  }

  bool ThreadRaised() override { return Realtime(sched_getscheduler(0)); }

 private:
  static bool Realtime(int policy) {
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR;
  }

  RaiseRequest Granted() const {
    rlimit rtprio{}, nice{};
    getrlimit(RLIMIT_RTPRIO, &rtprio);
    getrlimit(RLIMIT_NICE, &nice);
    const SchedulingLimits limits{capability_.Held(), rtprio.rlim_cur, nice.rlim_cur};
    errno = 0;
    const int nice_now = getpriority(PRIO_PROCESS, 0);
    sched_param param{};
    sched_getparam(0, &param);
    const SchedulingNow now{errno == 0 ? nice_now : 0, Realtime(sched_getscheduler(0)), param.sched_priority};
    return HighestGrantedRaise(limits, now, sched_get_priority_max(SCHED_FIFO));
  }

  NiceCapability capability_;
  int saved_nice_ = 0;
  int saved_policy_ = SCHED_OTHER;
  sched_param saved_param_{};
};

}  // namespace

std::unique_ptr<ProbeClock> MakePlatformClock() { return std::make_unique<LinuxClock>(); }

std::unique_ptr<PriorityControl> MakePlatformPriorityControl() {
  return std::make_unique<LinuxPriorityControl>();
}
