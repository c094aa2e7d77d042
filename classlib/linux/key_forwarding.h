// Keys passed on to the screen reader, as toolkits pass them: Orca 43 hears
// the keyboard only through the program that has the focus. Both window
// systems hand every key press and release of a window of ours to
// ForwardKey before acting on it.
#pragma once

#include <cstdint>

namespace linux_backend {

struct KeyEvent {
  bool pressed = true;          // false for a release
  std::uint32_t keysym = 0;     // with the modifiers applied ('A' with Shift)
  std::uint32_t keycode = 0;    // the X keycode; on Wayland the evdev code + 8
  std::uint32_t modifiers = 0;  // the X modifier mask before the key
  std::uint32_t timestamp = 0;  // milliseconds, the window system's own time of the key
};

// Tells the accessibility bus's registry of the key and waits, briefly, for
// its answer: true when a screen reader consumed the key, which the window
// must then leave alone. Without a bus, false at once.
bool ForwardKey(const KeyEvent& key);

}  // namespace linux_backend
