// Waiting for what a person would see: the first reading, a measurement.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "tests/support/x_session.h"

namespace window_test {

// Captures until the reading shows; returns the capture and when it showed,
// counted from the child's start.
std::optional<std::pair<Image, Clock::duration>> WaitForReading(XSession& session, Window window,
                                                                const Child& child,
                                                                std::chrono::milliseconds timeout);

// Checks `done` until it holds or the time is up; whether it held. For what a
// window manager or the program does in its own time, never a fixed sleep.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Waits until the window manager lists the window among its clients and has
// set the actions its frame offers.
bool WaitUntilManaged(XSession& session, Window window, std::chrono::milliseconds timeout);

// Waits until a measurement is running, which shows as the raised policy;
// false if none is seen by the deadline (or the raise is refused).
bool WaitForMeasurement(pid_t pid, Clock::time_point deadline);

}  // namespace window_test
