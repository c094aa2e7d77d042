// A modal message with an OK button, for an exception that escaped a handler.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <utility>

#include "classlib/accessibility/accessibility.h"
#include "classlib/linux/message_box_face.h"
#include "classlib/linux/signals.h"
#include "classlib/linux/window_system.h"
#include "classlib/x11/x11_canvas.h"
#include "classlib/x11/x11_state.h"

namespace {

struct Box {
  Window window;
  Pixmap buffer;
  XftDraw* draw;
  linux_backend::MessageBoxFace face;
  bool open = true;
};

void PaintBox(const Box& box) {
  x11::XftCanvas canvas(box.draw);
  box.face.Paint(canvas);
  x11::DisplayState& s = x11::State();
  XCopyArea(s.display, box.buffer, box.window, DefaultGC(s.display, s.screen), 0, 0,
            static_cast<unsigned>(box.face.width), static_cast<unsigned>(box.face.height), 0, 0);
}

void HandleBoxEvent(Box& box, XEvent& event) {
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) PaintBox(box);
      break;
    case ButtonPress: box.open = !box.face.OnButton(event.xbutton.x, event.xbutton.y); break;
    case KeyPress: {
      // A key the screen reader consumed is its command, not the user's answer.
      if (x11::ForwardKey(event.xkey)) break;
      const KeySym key = XLookupKeysym(&event.xkey, 0);
      box.open = !(key == XK_Return || key == XK_Escape || key == XK_space || key == XK_KP_Enter);
      break;
    }
    case KeyRelease: x11::ForwardKey(event.xkey); break;
    case FocusIn:
    case FocusOut:
      // The box is the active window while it has the keyboard focus.
      if (x11::OwnFocusChange(event.xfocus)) accessibility::WindowActivated(&box, event.type == FocusIn);
      break;
    case ClientMessage:
      box.open = static_cast<Atom>(event.xclient.data.l[0]) != x11::State().atoms.wm_delete_window;
      break;
    default: break;
  }
}

}  // namespace

namespace x11 {

void ShowMessageBox(const std::string& title, const std::string& text, const backend::TickPump& pump) {
  DisplayState& s = State();
  Box box{0, 0, nullptr, linux_backend::MessageBoxFace(text, MeasureText)};
  const int width = box.face.width, height = box.face.height;

  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;
  attributes.event_mask =
      ExposureMask | ButtonPressMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
  box.window =
      XCreateWindow(s.display, s.root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                    s.depth, InputOutput, s.visual, CWBackPixmap | CWEventMask, &attributes);
  XChangeProperty(s.display, box.window, s.atoms.net_wm_name, s.atoms.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XStoreName(s.display, box.window, title.c_str());
  XChangeProperty(s.display, box.window, s.atoms.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&s.atoms.net_wm_window_type_dialog), 1);
  XSetWMProtocols(s.display, box.window, &s.atoms.wm_delete_window, 1);
  // Owned by the main window, as a Windows message box is: window managers
  // keep it above its owner and group the two.
  if (!s.windows.empty() && !s.windows.front()->destroyed) {
    XSetTransientForHint(s.display, box.window, s.windows.front()->window);
  }
  box.buffer = XCreatePixmap(s.display, box.window, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), static_cast<unsigned>(s.depth));
  box.draw = XftDrawCreate(s.display, box.buffer, s.visual, s.colormap);
  XMapRaised(s.display, box.window);
  // Screen readers see the box while it shows, as toolkits show an alert.
  accessibility::DialogShown(&box, box.face.AccessibleNodes(title, [&box] { box.open = false; }));

  // Modal for input, not for time: the box takes its own events ahead of
  // the program's windows, and the ordinary event wait runs, so the windows
  // repaint and the timers keep ticking until the user dismisses it.
  std::function<bool(XEvent&)> outer_handler;
  outer_handler = std::exchange(s.modal_handler, [&](XEvent& event) {
    if (event.xany.window != box.window) return outer_handler && outer_handler(event);
    HandleBoxEvent(box, event);
    return true;
  });
  for (std::int64_t next_tick = pump(); box.open && !linux_backend::QuitPending(); next_tick = pump()) {
    WaitForEvents(next_tick);
  }
  s.modal_handler = std::move(outer_handler);
  accessibility::DialogGone(&box);
  XftDrawDestroy(box.draw);
  XFreePixmap(s.display, box.buffer);
  XDestroyWindow(s.display, box.window);
  XFlush(s.display);
}

}  // namespace x11
