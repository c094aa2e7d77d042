// Screen readers on Linux: the program's windows shown over AT-SPI2 on the
// accessibility bus, spoken directly through libdbus from the program's one
// thread. Accessibility is optional: where there is no bus, or it goes away,
// the program carries on without a word.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "classlib/backend.h"
#include "classlib/linux/key_forwarding.h"

namespace atspi {

class BusConnection;

struct WindowSystemHooks {
  // The address the display publishes (X11's AT_SPI_BUS), or empty.
  std::function<std::string()> display_bus_address;
  // Where a window's client area starts on the screen; (0, 0) where unknown.
  std::function<std::pair<int, int>(backend::NativeWindow)> window_origin;
};

// Looks for the accessibility bus and registers the application there, all
// without waiting: the answers are handled by the event wait.
void Start(WindowSystemHooks hooks);
void Stop();

void SetTree(backend::NativeWindow window, const std::vector<backend::AccessibleNode>& nodes);
void WindowShown(backend::NativeWindow window);
void ForgetWindow(backend::NativeWindow window);
void NameChanged(backend::NativeWindow window, int node, const std::string& name);
// The window became the active one (it has the keyboard focus) or stopped
// being it: its frame's ACTIVE state, and window:activate or
// window:deactivate for screen readers, once for each change.
void WindowActivated(backend::NativeWindow window, bool active);

// A window made for a while (the message box) joins the application's tree
// with its nodes, and screen readers are told (object:children-changed);
// when it goes, it stops being active and leaves the tree the same way.
void WindowJoined(backend::NativeWindow window, const std::vector<backend::AccessibleNode>& nodes);
void WindowLeft(backend::NativeWindow window);

// The accessibility bus once the registry can be called on it, or null.
BusConnection* ReadyBus();
// Passes a key on to the registry (atspi_keys.cpp); true if it was consumed.
bool ForwardKey(const linux_backend::KeyEvent& key);

}  // namespace atspi
