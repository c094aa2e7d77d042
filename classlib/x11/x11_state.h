// State shared by the X11 backend's files; nothing outside classlib/x11 sees it.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "classlib/backend.h"
#include "classlib/linux/event_wait.h"
#include "classlib/linux/window_system.h"

namespace x11 {

struct Atoms {
  Atom wm_protocols, wm_delete_window, net_wm_name, net_wm_icon_name, net_wm_icon, net_wm_pid, utf8_string,
      motif_wm_hints, net_wm_window_type, net_wm_window_type_normal, net_wm_window_type_dialog;
};

struct NativeWindow {
  Window window = 0;
  Pixmap buffer = 0;
  XftDraw* draw = nullptr;
  int width = 0;
  int height = 0;
  bool dirty = true;
  bool destroyed = false;  // by another client
  // Where the client area lies on the screen, kept from the structure
  // events, so that a screen reader's question costs no round trip to the
  // server (which may be stopped).
  int origin_x = 0, origin_y = 0;
  backend::WindowClient* client = nullptr;
};

struct DisplayState {
  Display* display = nullptr;
  bool lost = false;                              // the server went away; Xlib sends nothing more
  linux_backend::SourceId connection_source = 0;  // in the event wait while open
  int screen = 0;
  Window root = 0;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  int depth = 0;
  Atoms atoms{};
  // Told when the root window's AT_SPI_BUS changes, once watched.
  Atom at_spi_bus = None;
  std::function<void()> bus_address_changed;
  std::vector<NativeWindow*> windows;
  std::unordered_map<TFontSpec, XftFont*> fonts;
  // For a character a request's face lacks, the face fontconfig finds with it.
  std::map<std::pair<TFontSpec, char32_t>, XftFont*> fallback_fonts;
  // Colours by 0xRRGGBB, allocated once, as fonts are.
  std::unordered_map<std::uint32_t, XftColor> colors;
};

DisplayState& State();

// The face that matches a font request, opened once and kept until Close().
XftFont* FontFor(const TFontSpec& request);
// The colour, allocated on first use and kept until Close().
const XftColor& ToXftColor(TRgb rgb);

// Paints a window's back buffer if it is invalid, then shows it.
void RepaintWindow(NativeWindow& window);
// The window manager or another client gave the window a new client size.
void ResizeWindow(NativeWindow& window, int width, int height);
void CopyBufferToWindow(NativeWindow& window);

// The connection as a source of the one event wait, registered while the
// display is open.
linux_backend::EventSource ConnectionSource();

// The window system's part of the backend interface (classlib/backend.h),
// its members defined beside what they use.
class X11System final : public linux_backend::WindowSystem {
 public:
  bool Open(std::string* error) override;
  void Close() override;
  backend::ScreenMetrics Screen() override;
  TTextExtent MeasureText(const TFontSpec& font, const std::string& utf8) override;
  backend::NativeWindow CreateNativeWindow(const backend::WindowSpec& request,
                                           backend::WindowClient* client) override;
  void ShowNativeWindow(backend::NativeWindow window) override;
  void InvalidateNativeWindow(backend::NativeWindow window) override;
  void DestroyNativeWindow(backend::NativeWindow window) override;
  std::string AccessibilityBusAddress() override;
  void WatchAccessibilityBusAddress(std::function<void()> changed) override;
  std::pair<int, int> WindowOrigin(backend::NativeWindow window) override;
};

}  // namespace x11
