// Waiting on one descriptor before the program's windows exist (a display
// server's first answer), without ever blocking for good: the wait ends at
// its deadline, and at once when a signal asks the program to end, since it
// polls the event wait's other sources (the signal pipe) beside it.
#pragma once

#include <cstdint>

namespace linux_backend {

enum class Waited {
  kReady,     // the descriptor reported what was asked for, an error or a hang-up
  kDeadline,  // the deadline passed first
  kQuit,      // a signal asked the program to end (QuitPending)
};

// Until `fd` reports one of `events` (POLLIN, POLLOUT) or the deadline
// (CLOCK_MONOTONIC milliseconds). With `fd` negative, waits for the deadline
// alone, as a pause that a signal still cuts short.
Waited WaitForDescriptor(int fd, short events, std::int64_t deadline_milliseconds);

}  // namespace linux_backend
