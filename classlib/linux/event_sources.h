// Descriptors the event wait polls beside the window system's connection and
// the signal pipe: today the accessibility bus (and, while its address is
// being asked for, the session bus), so that a screen reader's request is
// answered by the program's one thread between timer ticks.
#pragma once

#include <poll.h>

#include <cstddef>
#include <vector>

namespace linux_backend {

// Appends this turn's descriptors.
void AddEventSources(std::vector<pollfd>& fds);
// Handles what poll reported for them; `fds` starts at the first one added.
// True if there was anything: a request answered may have changed what the
// program shows or does (a screen reader pressed a button).
bool DispatchEventSources(const pollfd* fds, std::size_t count);

}  // namespace linux_backend
