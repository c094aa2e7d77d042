// The X connection as a source of the one event wait
// (classlib/linux/event_wait.h): the events Xlib has read, handed to the
// window they are for.
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>

#include "classlib/accessibility/accessibility.h"
#include "classlib/x11/x11_state.h"

namespace x11 {
namespace {

NativeWindow* FindWindow(Window window) {
  for (NativeWindow* native : State().windows) {
    if (native->window == window) return native;
  }
  return nullptr;
}

// Whether a focus change is the window's own: not the pointer's focus inside
// it, nor one between it and its own children, nor the passing change of a
// keyboard grab's start and end (the focus stays where it was).
bool OwnFocusChange(const XFocusChangeEvent& event) {
  return event.detail != NotifyPointer && event.detail != NotifyInferior && event.mode != NotifyGrab &&
         event.mode != NotifyUngrab;
}

// Passes the key on to the screen reader; a press it did not take is the
// window's.
void HandleKey(NativeWindow& native, XKeyEvent& event) {
  // The keysym as the modifiers make it ('A' with Shift), as GTK reports it.
  KeySym keysym = NoSymbol;
  char text[16];
  XLookupString(&event, text, sizeof text, &keysym, nullptr);
  const bool consumed = accessibility::PassKeyOn({.pressed = event.type == KeyPress,
                                                  .keysym = static_cast<std::uint32_t>(keysym),
                                                  .keycode = event.keycode,
                                                  .modifiers = event.state,
                                                  .timestamp = static_cast<std::uint32_t>(event.time)});
  if (!consumed && event.type == KeyPress) native.client->KeyPressed(static_cast<std::uint32_t>(keysym));
}

// Asks the server where the window lies: while it is handing us the window's
// own events, not while a screen reader waits.
void LearnOrigin(NativeWindow& native) {
  Window child = 0;
  int x = 0, y = 0;
  if (XTranslateCoordinates(State().display, native.window, State().root, 0, 0, &x, &y, &child)) {
    native.origin_x = x;
    native.origin_y = y;
  }
}

void DispatchEvent(XEvent& event) {
  DisplayState& s = State();
  if (event.type == PropertyNotify && event.xproperty.window == s.root) {
    if (event.xproperty.atom == s.at_spi_bus && s.bus_address_changed) s.bus_address_changed();
    return;
  }
  NativeWindow* native = FindWindow(event.xany.window);
  if (!native) return;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) RepaintWindow(*native);
      break;
    case ConfigureNotify:
      if (event.xconfigure.window == native->window) {
        // A window manager tells a move of its frame by a synthetic event in
        // root coordinates; a real one is relative to the frame.
        if (event.xconfigure.send_event) {
          native->origin_x = event.xconfigure.x + event.xconfigure.border_width;
          native->origin_y = event.xconfigure.y + event.xconfigure.border_width;
        } else {
          LearnOrigin(*native);
        }
        ResizeWindow(*native, std::max(1, event.xconfigure.width), std::max(1, event.xconfigure.height));
      }
      break;
    case MapNotify:
    case ReparentNotify: LearnOrigin(*native); break;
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
    case KeyRelease: HandleKey(*native, event.xkey); break;
    case ButtonPress:
      if (event.xbutton.button == Button1) native->client->Clicked(event.xbutton.x, event.xbutton.y);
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

}  // namespace

namespace {

void RepaintInvalidWindows() {
  if (State().lost) return;
  for (NativeWindow* native : State().windows) {
    if (native->dirty && !native->destroyed) RepaintWindow(*native);
  }
}

bool DispatchQueued() {
  DisplayState& s = State();
  bool handled = false;
  // XPending reads what has arrived when nothing is queued yet.
  while (!s.lost && XPending(s.display) > 0) {
    XEvent event;
    XNextEvent(s.display, &event);
    DispatchEvent(event);
    handled = true;
  }
  if (handled && !s.lost) {
    RepaintInvalidWindows();
    XFlush(s.display);
  }
  return handled;
}

bool Flush() {
  DisplayState& s = State();
  if (!s.lost) XFlush(s.display);
  return !s.lost;
}

bool PrepareRead() {
  // Answering the accessibility bus may have read X events into Xlib's
  // queue, where poll cannot see them.
  return XEventsQueued(State().display, QueuedAlready) == 0;
}

void FinishRead(short revents) {
  // Xlib reads on the next XPending; a hang-up surfaces through a request.
  DisplayState& s = State();
  if (revents & (POLLHUP | POLLERR)) XNoOp(s.display), XSync(s.display, False);
}

}  // namespace

linux_backend::EventSource ConnectionSource() {
  return linux_backend::ConnectionSource(
      ConnectionNumber(State().display),
      [] {
        RepaintInvalidWindows();
        return DispatchQueued() || !Flush();
      },
      PrepareRead, FinishRead);
}

}  // namespace x11
