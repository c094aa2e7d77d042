// What a Linux process may ask of the scheduler for a measurement: the lowest
// nice value and the SCHED_FIFO priority it is actually granted. Asking for
// more than that is refused outright and raises nothing, so the probe asks for
// exactly what the capability or the resource limits allow.
#pragma once

#include <cstdint>
#include <optional>

struct SchedulingLimits {
  // CAP_SYS_NICE is held (effective, or permitted and raisable).
  bool privileged = false;
  // Soft limits; RLIM_INFINITY comes in as a large number.
  std::uint64_t rtprio_limit = 0;
  std::uint64_t nice_limit = 0;  // RLIMIT_NICE: the lowest nice is 20 - limit
};

struct SchedulingNow {
  int nice = 0;
  bool realtime = false;  // SCHED_FIFO or SCHED_RR already
  int realtime_priority = 0;
};

struct RaiseRequest {
  // The nice value to ask for; nullopt leaves it alone.
  std::optional<int> nice;
  // The SCHED_FIFO priority to ask for; nullopt leaves the policy alone.
  std::optional<int> fifo_priority;
};

// Never asks for a lower priority than the process already has.
RaiseRequest HighestGrantedRaise(const SchedulingLimits& limits, const SchedulingNow& now, int fifo_max);
