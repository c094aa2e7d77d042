// What a program asked of its compositor, as libwayland logs it to standard
// error under WAYLAND_DEBUG=client.
#pragma once

#include <string>

namespace window_test {

// Whether the log holds `text` (a request, or a part of one such as
// ".set_title(\"Zarn CPU 1.00\")"), where `text` names objects as
// "xdg_toplevel@10": libwayland up to 1.22 writes them so, from 1.23 on as
// "xdg_toplevel#10"; either spelling in the log matches.
bool Logged(const std::string& log, const std::string& text);

}  // namespace window_test
