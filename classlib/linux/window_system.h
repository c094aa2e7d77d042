// One window system of the Linux program: the parts of the backend interface
// that differ between Wayland and X11. The choice between them is made once,
// when the backend opens; what does not depend on the window system (the
// event wait, the message box, signals, the locale, the clock, fonts'
// fontconfig requests) lives beside this file. A window system that opens
// registers its connection with the event wait itself.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "classlib/backend.h"

namespace linux_backend {

// Each window system implements it once, in its own folder, as its class
// (x11::X11System, wayland::WaylandSystem): the backend's calls go to the
// chosen one's member of the same name.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual bool Open(std::string* error) = 0;
  virtual void Close() = 0;
  virtual backend::ScreenMetrics Screen() = 0;
  virtual TTextExtent MeasureText(const TFontSpec& font, const std::string& utf8) = 0;
  virtual backend::NativeWindow CreateNativeWindow(const backend::WindowSpec& request,
                                                   backend::WindowClient* client) = 0;
  virtual void ShowNativeWindow(backend::NativeWindow window) = 0;
  virtual void InvalidateNativeWindow(backend::NativeWindow window) = 0;
  virtual void DestroyNativeWindow(backend::NativeWindow window) = 0;

  // For screen readers: the accessibility bus's address as the display
  // publishes it (empty where it does not), and where a window's client
  // area starts on the screen ((0, 0) where the window system does not say).
  virtual std::string AccessibilityBusAddress() { return {}; }
  // Calls `changed` from the event wait when that address may have changed.
  virtual void WatchAccessibilityBusAddress(std::function<void()> /*changed*/) {}
  virtual std::pair<int, int> WindowOrigin(backend::NativeWindow) { return {0, 0}; }
};

}  // namespace linux_backend

namespace x11 {
linux_backend::WindowSystem& System();
}
namespace wayland {
linux_backend::WindowSystem& System();
}
