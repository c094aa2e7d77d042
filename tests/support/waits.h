// Waiting for what a person would see: the first reading, a measurement.
#pragma once

#include <optional>
#include <utility>

#include "tests/support/x_session.h"

namespace window_test {

inline constexpr int kPolicyFifo = 1;

// Captures until the reading shows; returns the capture and when it showed,
// counted from the child's start.
std::optional<std::pair<Image, Clock::duration>> WaitForReading(XSession& session, Window window,
                                                                const Child& child,
                                                                std::chrono::milliseconds timeout);

// Waits until a measurement is running, which shows as the raised policy;
// false if none is seen by the deadline (or the raise is refused).
bool WaitForMeasurement(pid_t pid, Clock::time_point deadline);

}  // namespace window_test
