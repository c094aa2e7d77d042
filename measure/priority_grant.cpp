/*
 * Turns the process's limits and present scheduling into the raise worth asking for; either half
 * stays empty where it would gain nothing.
 */
#include "measure/priority_grant.h"

#include <algorithm>

namespace {
constexpr int kLowestNice = -20;
constexpr int kNiceLimitBase = 20;  // RLIMIT_NICE n allows nice down to 20 - n
}  // namespace

RaiseRequest HighestGrantedRaise(const SchedulingLimits& limits, const SchedulingNow& now, int fifo_max) {
  RaiseRequest request;

  int lowest_nice = kLowestNice;
  if (!limits.privileged) {
    // Capped at 40 before the cast, so RLIM_INFINITY still gives -20; a limit of 30 gives -10.
    const std::uint64_t limit = std::min<std::uint64_t>(limits.nice_limit, kNiceLimitBase - kLowestNice);
    lowest_nice = kNiceLimitBase - static_cast<int>(limit);
  }
  if (lowest_nice < now.nice) request.nice = lowest_nice;

  int fifo = fifo_max;
  if (!limits.privileged) fifo = static_cast<int>(std::min<std::uint64_t>(limits.rtprio_limit, fifo_max));
  const bool already_as_high = now.realtime && now.realtime_priority >= fifo;
  if (fifo > 0 && !already_as_high) request.fifo_priority = fifo;
  return request;
}
