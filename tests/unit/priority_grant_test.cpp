// What the Linux seam asks the scheduler for, from what the process holds.
#include "measure/priority_grant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

// Feeds a table of privileges, limits and current scheduling to HighestGrantedRaise and compares
// the nice value and FIFO priority it requests. The function gets everything as arguments, so the
// rows need no real privileges and change no real priority.
constexpr int kFifoMax = 99;
constexpr std::uint64_t kInfinity = ~0ULL;

struct GrantCase {
  const char* who;
  SchedulingLimits limits;
  SchedulingNow now;
  // Empty means that no change is requested, because nothing is granted or the grant would not
  // improve on the current value.
  std::optional<int> nice;
  std::optional<int> fifo;
};

TEST(PriorityGrant, AsksForExactlyWhatTheCapabilityOrTheLimitsAllow) {
  // A nice limit L allows nice down to 20 - L, never below -20: 30 gives -10, and 25 gives -5,
  // which is no gain for a process already at -10. The FIFO request is capped at kFifoMax, so 200
  // becomes 99.
  const GrantCase cases[] = {
      {"privileged", {true, 0, 0}, {0, false, 0}, -20, kFifoMax},
      {"privileged, limits ignored", {true, 5, 3}, {0, false, 0}, -20, kFifoMax},
      {"nothing granted", {false, 0, 0}, {0, false, 0}, std::nullopt, std::nullopt},
      {"RLIMIT_RTPRIO 50, RLIMIT_NICE 30", {false, 50, 30}, {0, false, 0}, -10, 50},
      {"rtprio above FIFO's maximum", {false, 200, 0}, {0, false, 0}, std::nullopt, kFifoMax},
      {"unlimited limits", {false, kInfinity, kInfinity}, {0, false, 0}, -20, kFifoMax},
      {"RLIMIT_NICE 20 allows only nice 0", {false, 0, 20}, {0, false, 0}, std::nullopt, std::nullopt},
      {"RLIMIT_NICE 20 from nice 5", {false, 0, 20}, {5, false, 0}, 0, std::nullopt},
      {"never above the saved nice", {false, 0, 25}, {-10, false, 0}, std::nullopt, std::nullopt},
      {"RLIMIT_NICE 40 is the floor", {false, 0, 40}, {0, false, 0}, -20, std::nullopt},
      {"already realtime higher", {false, 10, 0}, {0, true, 30}, std::nullopt, std::nullopt},
      {"already realtime lower", {false, 50, 0}, {0, true, 30}, std::nullopt, 50},
      {"privileged and already at nice -20, FIFO 99",
       {true, 0, 0},
       {-20, true, kFifoMax},
       std::nullopt,
       std::nullopt},
  };
  for (const GrantCase& c : cases) {
    const RaiseRequest request = HighestGrantedRaise(c.limits, c.now, kFifoMax);
    EXPECT_EQ(request.nice, c.nice) << c.who;
    EXPECT_EQ(request.fifo_priority, c.fifo) << c.who;
  }
}

}  // namespace
