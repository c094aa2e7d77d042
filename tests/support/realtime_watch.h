// A watch of another process's scheduling through /proc that a busy machine
// cannot hold up: SCHED_FIFO 50 for the calling thread while it lives, below
// the probe's 99, so that what it sees of a measurement's raise is the
// program's own blocked time to a few milliseconds, and not how long a
// normal-priority poller waited for its turn. Needs root or CAP_SYS_NICE;
// without them it watches at normal priority.
#pragma once

#include <sched.h>

namespace window_test {

class RealtimeWatch {
 public:
  RealtimeWatch() : policy_(sched_getscheduler(0)) {
    sched_getparam(0, &saved_);
    sched_param watch{};
    watch.sched_priority = kWatchPriority;
    sched_setscheduler(0, SCHED_FIFO, &watch);
  }
  ~RealtimeWatch() { sched_setscheduler(0, policy_, &saved_); }
  RealtimeWatch(const RealtimeWatch&) = delete;
  RealtimeWatch& operator=(const RealtimeWatch&) = delete;

 private:
  static constexpr int kWatchPriority = 50;
  int policy_;
  sched_param saved_{};
};

}  // namespace window_test
