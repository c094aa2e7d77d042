// The one event wait of the Linux program. Whatever the program must answer
// registers itself here as a source: the window system's connection, the
// signal pipe, the accessibility bus and the session bus that tells where
// that bus is. The wait polls them all together until something arrives or
// the next timer falls due.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace linux_backend {

// One source: its hooks around each poll. Any hook may be empty.
struct EventSource {
  // Before the wait sleeps, each source's in the order they were added:
  // handles what has already arrived. True when there was anything (or the
  // program must end): the wait then returns, after the others' have run,
  // without sleeping.
  std::function<bool()> handle_pending;
  // Appends the descriptors to poll this turn. False when events came in
  // meanwhile that must be handled before any sleep: the turn then polls
  // nothing and starts again.
  std::function<bool(std::vector<pollfd>& fds)> prepare;
  // After the turn: what the poll reported of the descriptors this source
  // appended, in order (all 0 where the turn did not sleep, so that a
  // prepared read can be cancelled). True when anything was handled.
  std::function<bool(const pollfd* fds, std::size_t count)> dispatch;
};

// A window system's connection as a source: `pending` handles what was read
// already (painted first, so that a reading shown just before a signal is
// seen before the program ends); `prepare_read` readies a read of `fd`,
// false where events were queued meanwhile; `finish_read` reads what the
// poll reported, or cancels the prepared read where it reported nothing.
EventSource ConnectionSource(int fd, std::function<bool()> pending, std::function<bool()> prepare_read,
                             std::function<void(short revents)> finish_read);

using SourceId = unsigned;

// Added from the next turn on; a source may add or remove sources (itself
// too) from its hooks. A removed source is not called again.
SourceId AddEventSource(EventSource source);
void RemoveEventSource(SourceId id);

// Handles the pending events, and when none are left waits for more until
// the deadline (CLOCK_MONOTONIC milliseconds). Returns after handling at
// least one event, when the deadline has passed, or once a source says the
// program must end.
void WaitForEvents(std::int64_t deadline_milliseconds);

// Polls one source alone until `done` or the deadline: for an answer that
// must come in before the program goes on, while the others wait (a key's
// answer, asked while the window system's event is being handled).
void WaitForSourceAlone(SourceId id, std::int64_t deadline_milliseconds, const std::function<bool()>& done);

}  // namespace linux_backend
