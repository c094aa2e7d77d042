// The compositor's connection as a source of the one event wait
// (classlib/linux/event_wait.h): libwayland's prepare-read, read and
// dispatch. Every dispatch also answers the shell's pings.
#include <poll.h>

#include <cerrno>

#include "classlib/wayland/wayland_state.h"

namespace wayland {
namespace {

void RepaintInvalidWindows() {
  if (State().lost) return;
  for (NativeWindow* window : State().windows) RepaintWindow(*window);
}

bool Flush() {
  DisplayState& s = State();
  if (s.lost) return false;
  if (wl_display_flush(s.display) < 0 && errno != EAGAIN) {
    ConnectionLost();
    return false;
  }
  return true;
}

bool DispatchQueued() {
  DisplayState& s = State();
  if (s.lost) return false;
  const int handled = wl_display_dispatch_pending(s.display);
  if (handled < 0) ConnectionLost();
  if (handled <= 0) return false;
  RepaintInvalidWindows();
  Flush();
  return true;
}

bool PrepareRead() { return wl_display_prepare_read(State().display) == 0; }

void FinishRead(short revents) {
  DisplayState& s = State();
  if (!revents) {
    wl_display_cancel_read(s.display);
  } else if (wl_display_read_events(s.display) < 0) {
    ConnectionLost();
  }
}

}  // namespace

linux_backend::EventSource ConnectionSource() {
  return linux_backend::ConnectionSource(
      wl_display_get_fd(State().display),
      [] {
        RepaintInvalidWindows();
        return DispatchQueued() || !Flush();
      },
      PrepareRead, FinishRead);
}

}  // namespace wayland
