// Screen readers on Linux: the program's windows shown over AT-SPI2 on the
// accessibility bus, spoken directly through libdbus from the program's one
// thread. Accessibility is optional: where there is no bus, or it goes away,
// the program carries on without a word.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "classlib/backend.h"

namespace atspi {

class BusConnection;

struct WindowSystemHooks {
  // The address the display publishes (X11's AT_SPI_BUS), or empty.
  std::function<std::string()> display_bus_address;
  // Calls `changed` from the event wait whenever the display's address may
  // have changed (X11's PropertyNotify for AT_SPI_BUS); empty where the
  // display publishes none.
  std::function<void(std::function<void()> changed)> watch_display_bus_address;
  // Where a window's client area starts on the screen; (0, 0) where unknown.
  std::function<std::pair<int, int>(backend::NativeWindow)> window_origin;
};

// Looks for the accessibility bus and registers the application there, all
// without waiting: the answers are handled by the event wait. Watches for a
// bus that comes later or comes back, and registers there once each time.
void Start(WindowSystemHooks hooks);
void Stop();

// The accessibility bus once the registry can be called on it, or null.
BusConnection* ReadyBus();
// Polls the accessibility bus alone, through the event wait, until `done`,
// the deadline, or the bus closes.
void WaitOnBusAlone(std::int64_t deadline_milliseconds, const std::function<bool()>& done);
}  // namespace atspi
