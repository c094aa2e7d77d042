// One window system of the Linux program: the parts of the backend interface
// that differ between Wayland and X11. The choice between them is made once,
// when the backend opens; what does not depend on the window system (the
// event wait, the message box, signals, the locale, the clock, fonts'
// fontconfig requests) lives beside this file.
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

  // The connection, as the one event wait (event_wait.cpp) drives it.
  int (*connection_fd)();
  // Paints the windows that are invalid.
  void (*repaint)();
  // Handles the events already read from the connection, repaints and
  // flushes: false if there were none.
  bool (*dispatch_queued)();
  // Sends what is buffered: false once the connection is gone.
  bool (*flush)();
  // Readies the connection for a poll: false when events were queued in
  // the meantime, which must be handled first.
  bool (*prepare_read)();
  // Reads what poll reported on the connection (revents, 0 for nothing), or
  // cancels the prepared read.
  void (*finish_read)(short revents);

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
