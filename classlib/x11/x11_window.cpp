// Native windows on X11: an ordinary top-level window (so that every taskbar
// and alt-tab lists it) whose frame is fixed in size and offers only move and
// close, its names, icon and protocols, and a back buffer that is copied on
// expose and follows the client size the window manager gives it.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>

#include "classlib/icon_image.h"
#include "classlib/x11/x11_canvas.h"
#include "classlib/x11/x11_state.h"

namespace x11 {
namespace {

// The Motif hints every EWMH window manager still reads for frame actions.
struct MotifHints {
  unsigned long flags, functions, decorations;
  long input_mode;
  unsigned long status;
};
constexpr unsigned long kMotifFunctions = 1, kMotifDecorations = 2;
constexpr unsigned long kMotifFunctionMove = 4, kMotifFunctionClose = 32;
constexpr unsigned long kMotifDecorBorder = 2, kMotifDecorTitle = 8, kMotifDecorMenu = 16;

void SetUtf8Name(DisplayState& s, Window window, const std::string& text, Atom ewmh_property,
                 void (*set_icccm)(Display*, Window, XTextProperty*)) {
  XTextProperty name{};
  char* list = const_cast<char*>(text.c_str());
  if (Xutf8TextListToTextProperty(s.display, &list, 1, XUTF8StringStyle, &name) >= Success) {
    set_icccm(s.display, window, &name);
    XFree(name.value);
  }
  XChangeProperty(s.display, window, ewmh_property, s.atoms.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void SetNames(DisplayState& s, Window window, const backend::WindowSpec& request) {
  SetUtf8Name(s, window, request.caption, s.atoms.net_wm_name, XSetWMName);
  // X11 has no separate application window: the application's title goes
  // where panels and iconified windows show a program's name.
  SetUtf8Name(s, window, request.class_title, s.atoms.net_wm_icon_name, XSetWMIconName);
  XClassHint class_hint{const_cast<char*>(request.class_name.c_str()),
                        const_cast<char*>(request.class_title.c_str())};
  XSetClassHint(s.display, window, &class_hint);
}

void SetFrameHints(DisplayState& s, Window window, const backend::WindowSpec& request) {
  // Equal minimum and maximum sizes: the frame offers no resizing. With the
  // default position there is no position hint: the window manager places it.
  XSizeHints* size = XAllocSizeHints();
  size->flags = PMinSize | PMaxSize | PBaseSize;
  size->min_width = size->max_width = size->base_width = request.client_width;
  size->min_height = size->max_height = size->base_height = request.client_height;
  if (!request.default_position) {
    size->flags |= PPosition;
    size->x = request.left;
    size->y = request.top;
  }
  XSetWMNormalHints(s.display, window, size);
  XFree(size);

  XWMHints* wm = XAllocWMHints();
  wm->flags = InputHint | StateHint;
  wm->input = True;
  wm->initial_state = NormalState;
  XSetWMHints(s.display, window, wm);
  XFree(wm);

  const MotifHints motif{kMotifFunctions | kMotifDecorations, kMotifFunctionMove | kMotifFunctionClose,
                         kMotifDecorBorder | kMotifDecorTitle | kMotifDecorMenu, 0, 0};
  XChangeProperty(s.display, window, s.atoms.motif_wm_hints, s.atoms.motif_wm_hints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&motif), 5);
  XSetWMProtocols(s.display, window, &s.atoms.wm_delete_window, 1);
  const long pid = getpid();
  XChangeProperty(s.display, window, s.atoms.net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // An ordinary window, also for a tool window: GNOME- and XFCE-family window
  // managers keep a utility window out of taskbars, alt-tab and placement.
  // A dialog is owned by its window, as a Windows message box is: window
  // managers keep it above its owner and group the two.
  const auto* owner = static_cast<const NativeWindow*>(request.owner);
  const Atom type = owner ? s.atoms.net_wm_window_type_dialog : s.atoms.net_wm_window_type_normal;
  XChangeProperty(s.display, window, s.atoms.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  if (owner && !owner->destroyed) XSetTransientForHint(s.display, window, owner->window);
}

// Every size the icon holds, the main one first: panels and menus pick the
// one drawn for their size rather than shrinking the largest.
void SetIcon(DisplayState& s, Window window, std::span<const std::uint8_t> ico) {
  // Format-32 properties travel as longs on the client side.
  std::vector<long> data;
  for (const TIconImage& image : DecodeIconImages(ico)) {
    data.push_back(image.width);
    data.push_back(image.height);
    data.insert(data.end(), image.argb.begin(), image.argb.end());
  }
  if (data.empty()) return;
  XChangeProperty(s.display, window, s.atoms.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

}  // namespace

void RepaintWindow(NativeWindow& window) {
  if (window.dirty) {
    XftCanvas canvas(window.draw);
    window.client->PaintWindow(canvas);
    window.dirty = false;
  }
  CopyBufferToWindow(window);
}

void ResizeWindow(NativeWindow& window, int width, int height) {
  if (width == window.width && height == window.height) return;
  DisplayState& s = State();
  const Pixmap buffer = XCreatePixmap(s.display, window.window, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), static_cast<unsigned>(s.depth));
  XftDrawChange(window.draw, buffer);
  XFreePixmap(s.display, window.buffer);
  window.buffer = buffer;
  window.width = width;
  window.height = height;
  window.dirty = true;
  window.client->Resized(width, height);
}

void CopyBufferToWindow(NativeWindow& window) {
  DisplayState& s = State();
  XCopyArea(s.display, window.buffer, window.window, DefaultGC(s.display, s.screen), 0, 0,
            static_cast<unsigned>(window.width), static_cast<unsigned>(window.height), 0, 0);
}

backend::NativeWindow X11System::CreateNativeWindow(const backend::WindowSpec& request,
                                                    backend::WindowClient* client) {
  DisplayState& s = State();
  auto* native = new NativeWindow;
  native->client = client;
  native->width = std::max(1, request.client_width);
  native->height = std::max(1, request.client_height);

  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // the back buffer covers every pixel
  attributes.bit_gravity = NorthWestGravity;
  attributes.colormap = s.colormap;
  // The main window selects keys only to pass them on to the screen reader;
  // a dialog also answers them and its button.
  attributes.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask |
                          KeyReleaseMask | (request.owner ? ButtonPressMask : 0);
  const int left = request.default_position ? 0 : request.left;
  const int top = request.default_position ? 0 : request.top;
  native->window = XCreateWindow(s.display, s.root, left, top, static_cast<unsigned>(native->width),
                                 static_cast<unsigned>(native->height), 0, s.depth, InputOutput, s.visual,
                                 CWBackPixmap | CWBitGravity | CWColormap | CWEventMask, &attributes);
  SetNames(s, native->window, request);
  SetFrameHints(s, native->window, request);
  SetIcon(s, native->window, request.icon);

  native->buffer = XCreatePixmap(s.display, native->window, static_cast<unsigned>(native->width),
                                 static_cast<unsigned>(native->height), static_cast<unsigned>(s.depth));
  native->draw = XftDrawCreate(s.display, native->buffer, s.visual, s.colormap);
  s.windows.push_back(native);
  return native;
}

void X11System::ShowNativeWindow(backend::NativeWindow handle) {
  auto* native = static_cast<NativeWindow*>(handle);
  DisplayState& s = State();
  XMapWindow(s.display, native->window);
  XFlush(s.display);
}

void X11System::InvalidateNativeWindow(backend::NativeWindow handle) {
  static_cast<NativeWindow*>(handle)->dirty = true;
}

void X11System::DestroyNativeWindow(backend::NativeWindow handle) {
  auto* native = static_cast<NativeWindow*>(handle);
  DisplayState& s = State();
  std::erase(s.windows, native);
  if (s.display) {
    XftDrawDestroy(native->draw);
    XFreePixmap(s.display, native->buffer);
    if (!native->destroyed) XDestroyWindow(s.display, native->window);
    XFlush(s.display);
  }
  delete native;
}

}  // namespace x11
