// The event wait: the X connection, the signal pipe and the accessibility
// bus, polled together with a timeout that ends at the next timer's due time.
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "classlib/accessibility/accessibility.h"
#include "classlib/linux/event_sources.h"
#include "classlib/linux/signals.h"
#include "classlib/linux/window_system.h"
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

// Whether a focus change is the window's own: not the pointer's focus inside
// it, nor one between it and its own children, nor the passing change of a
// keyboard grab's start and end (the focus stays where it was).
bool OwnFocusChange(const XFocusChangeEvent& event) {
  return event.detail != NotifyPointer && event.detail != NotifyInferior && event.mode != NotifyGrab &&
         event.mode != NotifyUngrab;
}

bool ForwardKey(XKeyEvent& event) {
  // The keysym as the modifiers make it ('A' with Shift), as GTK reports it.
  KeySym keysym = NoSymbol;
  char text[16];
  XLookupString(&event, text, sizeof text, &keysym, nullptr);
  return accessibility::PassKeyOn({.pressed = event.type == KeyPress,
                                   .keysym = static_cast<std::uint32_t>(keysym),
                                   .keycode = event.keycode,
                                   .modifiers = event.state,
                                   .timestamp = static_cast<std::uint32_t>(event.time)});
}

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
    case FocusIn:
    case FocusOut:
      if (event.xfocus.window == native->window && OwnFocusChange(event.xfocus)) {
        accessibility::WindowActivated(native, event.type == FocusIn);
      }
      break;
    case KeyPress:
    case KeyRelease:
      // The main window acts on no key: each is only passed on.
      ForwardKey(event.xkey);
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

void WaitForEvents(std::int64_t deadline_milliseconds) {
  DisplayState& s = State();
  for (;;) {
    RepaintInvalidWindows();
    bool handled = false;
    while (XPending(s.display) > 0) {
      XEvent event;
      XNextEvent(s.display, &event);
      DispatchEvent(event);
      handled = true;
    }
    if (handled) {
      RepaintInvalidWindows();
      XFlush(s.display);
      return;
    }
    if (linux_backend::QuitPending()) return;
    const std::int64_t timeout = deadline_milliseconds - backend::NowMilliseconds();
    if (timeout <= 0) return;
    std::vector<pollfd> fds = {{ConnectionNumber(s.display), POLLIN, 0},
                               {linux_backend::SignalPipeReadEnd(), POLLIN, 0}};
    linux_backend::AddEventSources(fds);
    // Answering the accessibility bus may have read X events into Xlib's
    // queue, where poll cannot see them.
    const bool queued = XEventsQueued(s.display, QueuedAlready) > 0;
    const int ready =
        poll(fds.data(), fds.size(), queued ? 0 : static_cast<int>(std::min<std::int64_t>(timeout, 60'000)));
    if (ready < 0 && errno != EINTR) return;
    const bool answered = ready > 0 && linux_backend::DispatchEventSources(fds.data() + 2, fds.size() - 2);
    if (fds[1].revents & POLLIN) linux_backend::TakeSignal();
    // A hang-up on the connection surfaces through Xlib on the next read.
    if (fds[0].revents & (POLLHUP | POLLERR)) XNoOp(s.display), XSync(s.display, False);
    if (answered) return;
  }
}

}  // namespace x11
