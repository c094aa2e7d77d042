// One window system of the Linux program: the parts of the backend interface
// that differ between Wayland and X11. The choice between them is made once,
// when the backend opens; what does not depend on the window system (the
// event wait, the message box, signals, the locale, the clock, fonts'
// fontconfig requests) lives beside this file. A window system that opens
// registers its connection with the event wait itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "classlib/backend.h"

namespace linux_backend {

struct WindowSystem {
  const char* name;
  bool (*open)(std::string* error);
  void (*close)();
  backend::ScreenMetrics (*screen)();
  TTextExtent (*measure_text)(const TFontSpec& font, const std::string& utf8);
  backend::NativeWindow (*create_window)(const backend::WindowSpec& request, backend::WindowClient* client);
  void (*show_window)(backend::NativeWindow window);
  void (*invalidate_window)(backend::NativeWindow window);
  void (*destroy_window)(backend::NativeWindow window);

  // For screen readers; either may be null. The accessibility bus's address
  // as the display publishes it (empty if it does not), and where a window's
  // client area starts on the screen.
  std::string (*accessibility_bus_address)();
  std::pair<int, int> (*window_origin)(backend::NativeWindow window);
};

}  // namespace linux_backend

namespace x11 {
const linux_backend::WindowSystem& System();
}
namespace wayland {
const linux_backend::WindowSystem& System();
}
