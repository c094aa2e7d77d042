// What the program tells screen readers, as one seam: the class library
// hands over each window's tree and its name changes, and says when a window
// shows and goes; the window systems say which window is active, put a
// message box's tree up while it shows, and pass every key on. Served on
// Linux over AT-SPI (atspi_*.cpp beside this file), on Windows by the
// IAccessible that answers WM_GETOBJECT (classlib/win32/), and in the tests
// by the headless backend, which records it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "classlib/backend.h"
#include "classlib/types.h"

namespace accessibility {

// What a screen reader is told a part of a window is. The message box is an
// alert holding a label and a push button.
enum class Role { kFrame, kStatusBar, kLabel, kAlert, kPushButton };

// One node of a window's tree for screen readers. Nodes come in depth-first
// order; node 0 is the window itself.
struct Node {
  Role role = Role::kLabel;
  std::string name;    // UTF-8
  int parent = -1;     // the parent's index; -1 for the window
  TRect bounds;        // in client coordinates
  int label_for = -1;  // the node this label names, or -1
  // What pressing a push button does, for a screen reader that presses it
  // (AT-SPI's Action); empty for the other roles. It runs while a request is
  // being answered, so it only notes the press: the window acts on it once
  // the event wait returns, which it does after such a request.
  std::function<void()> press = nullptr;
};

// Here is the window's tree (replacing the one before).
void SetTree(backend::NativeWindow window, const std::vector<Node>& nodes);
// A node's name changed; screen readers are told once.
void NameChanged(backend::NativeWindow window, int node, const std::string& name);
// The window was shown, or is about to be destroyed.
void WindowShown(backend::NativeWindow window);
void WindowGone(backend::NativeWindow window);

// The window gained or lost the keyboard focus: screen readers learn from it
// which window is the active one.
void WindowActivated(backend::NativeWindow window, bool active);
// A message box joins the tree with its nodes once it shows, and screen
// readers are told; it leaves the tree before it goes.
void DialogShown(backend::NativeWindow box, const std::vector<Node>& nodes);
void DialogGone(backend::NativeWindow box);

struct KeyEvent {
  bool pressed = true;          // false for a release
  std::uint32_t keysym = 0;     // with the modifiers applied ('A' with Shift)
  std::uint32_t keycode = 0;    // the X keycode; on Wayland the evdev code + 8
  std::uint32_t modifiers = 0;  // the X modifier mask before the key
  std::uint32_t timestamp = 0;  // milliseconds, the window system's own time of the key
};

// Passes a key press or release of one of the program's windows on, as
// toolkits do (Orca 43 hears the keyboard only through the program that has
// the focus), and waits briefly for the answer: true when a screen reader
// consumed the key, which the window must then leave alone.
bool PassKeyOn(const KeyEvent& key);

}  // namespace accessibility
