/*
 * Registers the descriptor as a temporary source and loops over WaitForEvents, so the other
 * sources are still served meanwhile.
 */
#include "classlib/linux/deadline_wait.h"

#include <poll.h>

#include "classlib/backend.h"
#include "classlib/linux/event_wait.h"
#include "classlib/linux/signals.h"

namespace linux_backend {

Waited WaitForDescriptor(int fd, short events, std::int64_t deadline_milliseconds) {
  short reported = 0;
  const SourceId source = AddEventSource({.handle_pending = {},
                                          .prepare =
                                              [&](std::vector<pollfd>& fds) {
                                                if (fd >= 0) fds.push_back({fd, events, 0});
                                                return true;
                                              },
                                          .dispatch =
                                              [&](const pollfd* fds, std::size_t count) {
                                                // With a negative `fd` nothing was appended, so
                                                // `count` is 0 and `reported` stays 0.
                                                if (count) reported = fds[0].revents;
                                                return reported != 0;
                                              }});
  Waited result = Waited::kDeadline;
  for (;;) {
    if (QuitPending()) {
      result = Waited::kQuit;
      break;
    }
    // Tested before the deadline, so that a report from the last poll still counts.
    if (reported) {
      result = Waited::kReady;
      break;
    }
    if (backend::NowMilliseconds() >= deadline_milliseconds) break;
    // May return early because another source handled something, hence the loop.
    WaitForEvents(deadline_milliseconds);
  }
  // The hooks hold references to this function's locals, so the source must go before they do.
  RemoveEventSource(source);
  return result;
}

}  // namespace linux_backend
