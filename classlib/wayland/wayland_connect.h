// Reaching the compositor without waiting on it for ever: the socket (or the
// descriptor handed down in WAYLAND_SOCKET) and the first round trips, each
// within a deadline, each failure told in one line that says what failed and
// why.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <string>

namespace wayland {

// How long the start waits for the compositor, in all.
inline constexpr std::int64_t kStartLimitMilliseconds = 5000;

// The compositor the environment names, as the error lines name it: its
// socket ("wayland-0") or the descriptor it handed down.
std::string CompositorName();
// A connection to that compositor, made by the deadline (monotonic
// milliseconds); null and *error where there is none.
wl_display* ConnectBy(std::int64_t deadline, std::string* error);
// Sends a sync request and dispatches events until the compositor answers
// it; false and *error if it has not by the deadline, or if the connection
// fails first.
bool RoundTripBy(wl_display* display, std::int64_t deadline, std::string* error);
// Why a connection failed: closed, a protocol error (with the interface and
// code where libwayland tells them) or the system's reason.
std::string WhyFailed(wl_display* display);

}  // namespace wayland
