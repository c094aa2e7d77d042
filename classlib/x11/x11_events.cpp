// The event wait: the X connection and the signal pipe, polled together with
// a timeout that ends at the next timer's due time.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "classlib/x11/x11_state.h"

namespace x11 {
namespace {

NativeWindow* FindWindow(Window window) {
  for (NativeWindow* native : State().windows) {
    if (native->window == window) return native;
  }
  return nullptr;
}

void RepaintInvalidWindows() {
  for (NativeWindow* native : State().windows) {
    if (native->dirty && !native->destroyed) RepaintWindow(*native);
  }
}

}  // namespace

void DispatchEvent(XEvent& event) {
  DisplayState& s = State();
  if (s.modal_handler && s.modal_handler(event)) return;
  NativeWindow* native = FindWindow(event.xany.window);
  if (!native) return;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) RepaintWindow(*native);
      break;
    case ConfigureNotify:
      if (event.xconfigure.window == native->window) {
        ResizeWindow(*native, std::max(1, event.xconfigure.width), std::max(1, event.xconfigure.height));
      }
      break;
    case DestroyNotify:
      // Another client destroyed the window: for the program, a close.
      if (event.xdestroywindow.window == native->window) {
        native->destroyed = true;
        native->client->CloseRequested();
      }
      break;
    case ClientMessage:
      if (event.xclient.message_type == s.atoms.wm_protocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == s.atoms.wm_delete_window) {
        native->client->CloseRequested();
      }
      break;
    default: break;
  }
}

}  // namespace x11

namespace backend {

std::int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

void WaitForEvents(std::int64_t deadline_milliseconds) {
  x11::DisplayState& s = x11::State();
  for (;;) {
    x11::RepaintInvalidWindows();
    bool handled = false;
    while (XPending(s.display) > 0) {
      XEvent event;
      XNextEvent(s.display, &event);
      x11::DispatchEvent(event);
      handled = true;
    }
    if (handled) {
      x11::RepaintInvalidWindows();
      XFlush(s.display);
      return;
    }
    if (x11::PendingSignal()) return;
    const std::int64_t timeout = deadline_milliseconds - NowMilliseconds();
    if (timeout <= 0) return;
    pollfd fds[2] = {{ConnectionNumber(s.display), POLLIN, 0}, {x11::SignalPipeReadEnd(), POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(std::min<std::int64_t>(timeout, 60'000)));
    if (ready < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) x11::TakeSignal();
    // A hang-up on the connection surfaces through Xlib on the next read.
    if (fds[0].revents & (POLLHUP | POLLERR)) XNoOp(s.display), XSync(s.display, False);
  }
}

}  // namespace backend
