// What every interface of the program's accessible objects answers from:
// the tree, the names on the bus, and where the windows are.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "classlib/accessibility/atspi_tree.h"

namespace atspi {

struct Context {
  const Tree* tree = nullptr;
  std::string bus_name;      // ours on the accessibility bus
  std::string desktop_name;  // the registry's root, once it embedded us
  std::string desktop_path = kNullPath;
  // The registry's unique name as the bus last told it: the one peer that
  // may set the application's id.
  std::string registry_name;
  std::string application_name;
  int application_id = 0;  // the registry sets it
  // Where a window's client area starts on the screen; (0, 0) where the
  // window system does not say.
  std::function<std::pair<int, int>(backend::NativeWindow)> window_origin;
};

}  // namespace atspi
