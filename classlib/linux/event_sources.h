// Descriptors the event wait polls beside the window system's connection and
// the signal pipe: today the accessibility bus (and, while its address is
// being asked for, the session bus). Both window systems' waits call these
// two around their poll, so that a screen reader's request is answered by the
// program's one thread between timer ticks.
#pragma once

#include <poll.h>

#include <cstddef>
#include <vector>

namespace linux_backend {

// Handles what has already arrived, then appends this turn's descriptors.
void AddEventSources(std::vector<pollfd>& fds);
// Handles what poll reported for them; `fds` starts at the first one added.
// True when a message was handled (a screen reader's press of the message
// box's button, say): the wait returns then, so that its caller sees it.
bool DispatchEventSources(const pollfd* fds, std::size_t count);

}  // namespace linux_backend
