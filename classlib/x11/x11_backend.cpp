// The X11 connection: opening it, the screen and fonts.
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "classlib/linux/font_request.h"
#include "classlib/linux/shown_value.h"
#include "classlib/linux/signals.h"
#include "classlib/linux/window_system.h"
#include "classlib/program_name.h"
#include "classlib/x11/x11_connect.h"
#include "classlib/x11/x11_state.h"

namespace x11 {
namespace {

DisplayState state;
// Xlib calls this when the server goes away. The handler below, called next
// (libX11 1.7 and later), returns instead of ending the process: from then
// on Xlib sends nothing and reads no event, and the event loop ends the
// program in order with 1, as a lost Wayland compositor does.
int OnConnectionLost(Display*) {
  if (state.lost) return 0;
  state.lost = true;
  program_name::SayLine("lost the connection to the X server");
  linux_backend::RequestQuit(1);
  return 0;
}
void CarryOnWithoutTheServer(Display*, void*) {}

// A request about a window that another client destroyed fails; that is no
// reason to end the program, which Xlib's default handler would do.
int OnProtocolError(Display*, XErrorEvent*) { return 0; }

// False creates a name the server does not know yet, so a missing atom is no error.
Atom Intern(const char* name) { return XInternAtom(state.display, name, False); }

}  // namespace

DisplayState& State() { return state; }
const XftColor& ToXftColor(TRgb rgb) {
  // Packs the channels into the map key: 255, 128, 0 gives 0xFF8000.
  const std::uint32_t key = static_cast<std::uint32_t>(rgb.r) << 16 | rgb.g << 8 | rgb.b;
  if (auto found = state.colors.find(key); found != state.colors.end()) return found->second;
  XftColor color{};
  // Multiplying by 257 spreads 0..255 exactly over 0..65535: 255 becomes 65535 and 128 becomes
  // 32896. Alpha is fully opaque.
  const XRenderColor render{static_cast<unsigned short>(rgb.r * 257),
                            static_cast<unsigned short>(rgb.g * 257),
                            static_cast<unsigned short>(rgb.b * 257), 0xFFFF};
  XftColorAllocValue(state.display, state.visual, state.colormap, &render, &color);
  // Map elements stay put when the table grows, so references handed out earlier hold until
  // Close() clears the map.
  return state.colors.emplace(key, color).first->second;
}

XftFont* FontFor(const TFontSpec& request) {
  if (auto found = state.fonts.find(request); found != state.fonts.end()) return found->second;

  FcPattern* match = linux_backend::MatchFace(request, 1.0, [](FcPattern* pattern) {
    FcResult result;
    FcPattern* found = XftFontMatch(state.display, state.screen, pattern, &result);
    FcPatternDestroy(pattern);
    return found;
  });
  XftFont* font = match ? XftFontOpenPattern(state.display, match) : nullptr;
  if (!font && match) FcPatternDestroy(match);
  if (!font) font = XftFontOpenName(state.display, state.screen, "sans");
  state.fonts[request] = font;
  return font;
}

bool X11System::Open(std::string* error) {
  int check = -1;
  if (!CheckDisplayAnswers(backend::NowMilliseconds() + kStartLimitMilliseconds, error, &check)) return false;
  state.display = XOpenDisplay(nullptr);
  close(check);
  if (!state.display) {
    *error = CannotOpenLine();
    return false;
  }
  XSetIOErrorHandler(OnConnectionLost);
  XSetIOErrorExitHandler(state.display, CarryOnWithoutTheServer, nullptr);
  XSetErrorHandler(OnProtocolError);
  state.screen = DefaultScreen(state.display);
  state.root = RootWindow(state.display, state.screen);
  state.visual = DefaultVisual(state.display, state.screen);
  state.colormap = DefaultColormap(state.display, state.screen);
  state.depth = DefaultDepth(state.display, state.screen);
  state.atoms = Atoms{Intern("WM_PROTOCOLS"),
                      Intern("WM_DELETE_WINDOW"),
                      Intern("_NET_WM_NAME"),
                      Intern("_NET_WM_ICON_NAME"),
                      Intern("_NET_WM_ICON"),
                      Intern("_NET_WM_PID"),
                      Intern("UTF8_STRING"),
                      Intern("_MOTIF_WM_HINTS"),
                      Intern("_NET_WM_WINDOW_TYPE"),
                      Intern("_NET_WM_WINDOW_TYPE_NORMAL"),
                      Intern("_NET_WM_WINDOW_TYPE_DIALOG")};
  if (!linux_backend::AnyFontInstalled()) {
    *error = linux_backend::kNoFontReason;
    XCloseDisplay(state.display);
    state.display = nullptr;
    return false;
  }
  state.connection_source = linux_backend::AddEventSource(ConnectionSource());
  return true;
}

void X11System::Close() {
  if (!state.display) return;
  linux_backend::RemoveEventSource(std::exchange(state.connection_source, 0));
  for (auto& [key, font] : state.fonts) {
    if (font) XftFontClose(state.display, font);
  }
  state.fonts.clear();
  for (auto& [key, font] : state.fallback_fonts) {
    if (font) XftFontClose(state.display, font);
  }
  state.fallback_fonts.clear();
  for (auto& [key, color] : state.colors) XftColorFree(state.display, state.visual, state.colormap, &color);
  state.colors.clear();
  XCloseDisplay(state.display);
  state.display = nullptr;
}

backend::ScreenMetrics X11System::Screen() {
  backend::ScreenMetrics metrics{DisplayWidth(state.display, state.screen),
                                 DisplayHeight(state.display, state.screen), 96};
  // The desktop's chosen density, as every Xft program reads it.
  if (const char* dpi = XGetDefault(state.display, "Xft", "dpi")) {
    const double value = std::atof(dpi);
    if (value >= 24 && value <= 960) metrics.pixels_per_inch = static_cast<int>(value + 0.5);
  }
  return metrics;
}

// The accessibility bus's address as the session publishes it on the root
// window, for programs that cannot reach the session bus.
std::string X11System::AccessibilityBusAddress() {
  const Atom property = XInternAtom(state.display, "AT_SPI_BUS", True);
  if (property == None) return {};
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string address;
  if (XGetWindowProperty(state.display, state.root, property, 0, 1024, False, XA_STRING, &type, &format,
                         &count, &after, &data) == Success &&
      data && type == XA_STRING && format == 8) {
    address.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  return address;
}

// The session publishes the bus on the root window when it starts one (and
// again when it restarts it): the root's property changes are watched.
void X11System::WatchAccessibilityBusAddress(std::function<void()> changed) {
  state.at_spi_bus = Intern("AT_SPI_BUS");
  state.bus_address_changed = std::move(changed);
  XSelectInput(state.display, state.root, PropertyChangeMask);
  XFlush(state.display);
}

std::pair<int, int> X11System::WindowOrigin(backend::NativeWindow handle) {
  const auto* native = static_cast<const NativeWindow*>(handle);
  if (!native || native->destroyed) return {0, 0};
  return {native->origin_x, native->origin_y};
}

linux_backend::WindowSystem& System() {
  static X11System system;
  return system;
}

}  // namespace x11
