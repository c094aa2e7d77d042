// The one event wait of the Linux program, for either window system: the
// window system's connection, the signal pipe and the accessibility bus,
// polled together until something arrives or the next timer falls due.
#pragma once

#include <cstdint>

#include "classlib/linux/window_system.h"

namespace linux_backend {

// Handles the pending events (painting what is invalid), and when none are
// left waits for more until the deadline. Returns after handling at least
// one event, when the deadline has passed, or once the program must end.
void WaitForEvents(const WindowSystem& system, std::int64_t deadline_milliseconds);

}  // namespace linux_backend
