// The event wait: the compositor's connection, the signal pipe and the
// accessibility bus, polled together with a timeout that ends at the next
// timer's due time. Every
// dispatch also answers the shell's pings.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "classlib/linux/event_sources.h"
#include "classlib/linux/signals.h"
#include "classlib/wayland/wayland_state.h"

namespace wayland {
namespace {

void RepaintInvalidWindows() {
  for (NativeWindow* window : State().windows) RepaintWindow(*window);
}

// False once the connection is gone.
bool Flush() {
  DisplayState& s = State();
  if (wl_display_flush(s.display) < 0 && errno != EAGAIN) {
    ConnectionLost();
    return false;
  }
  return true;
}

// Handles what has arrived: true if anything did.
bool DispatchQueued() {
  DisplayState& s = State();
  const int handled = wl_display_dispatch_pending(s.display);
  if (handled < 0) ConnectionLost();
  if (handled <= 0) return false;
  RepaintInvalidWindows();
  Flush();
  return true;
}

}  // namespace

void WaitForEvents(std::int64_t deadline_milliseconds) {
  DisplayState& s = State();
  for (;;) {
    if (s.lost) return;
    RepaintInvalidWindows();
    if (DispatchQueued() || s.lost) return;
    if (!Flush() || linux_backend::QuitPending()) return;
    const std::int64_t timeout = deadline_milliseconds - backend::NowMilliseconds();
    if (timeout <= 0) return;
    // Another reader queued events since the dispatch: handle them first.
    if (wl_display_prepare_read(s.display) != 0) continue;
    std::vector<pollfd> fds = {{wl_display_get_fd(s.display), POLLIN, 0},
                               {linux_backend::SignalPipeReadEnd(), POLLIN, 0}};
    linux_backend::AddEventSources(fds);
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::min<std::int64_t>(timeout, 60'000)));
    if (ready > 0 && fds[0].revents) {
      if (wl_display_read_events(s.display) < 0) {
        ConnectionLost();
        return;
      }
    } else {
      wl_display_cancel_read(s.display);
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) linux_backend::TakeSignal();
    const bool answered = ready > 0 && linux_backend::DispatchEventSources(fds.data() + 2, fds.size() - 2);
    if (DispatchQueued() || s.lost || answered) return;
  }
}

}  // namespace wayland
