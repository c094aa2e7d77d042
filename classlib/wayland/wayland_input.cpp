// The seat: the pointer moves a window by our title bar, opens the window
// menu from it and lights and presses our close button; the keyboard's keys go to a window that takes them
// (the message box). Keys are read as Linux key codes, without a keymap: the box answers Enter, Escape and
// Space, which sit on the same keys in every layout.
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>

#include "classlib/wayland/wayland_frame.h"
#include "classlib/wayland/wayland_state.h"

namespace wayland {
namespace {

// The close button's look follows the pointer: lit under it, darker while
// held down on it. Only the bar is repainted for it.
void TrackCloseButton(NativeWindow& window, bool over) {
  if (over == window.close_hover) return;
  window.close_hover = over;
  window.frame_change = std::max(window.frame_change, NativeWindow::FrameChange::kBar);
}

void OnPointerEnter(void*, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
  DisplayState& s = State();
  s.pointer_window = FindWindow(surface);
  s.pointer_x = wl_fixed_to_double(x);
  s.pointer_y = wl_fixed_to_double(y);
  if (!s.pointer_window) return;
  ShowArrow(serial, s.pointer_window->buffer_scale);
  TrackCloseButton(*s.pointer_window,
                   HitTest(*s.pointer_window, s.pointer_x, s.pointer_y) == FramePart::kClose);
}

void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
  DisplayState& s = State();
  if (s.pointer_window) {
    s.pointer_window->close_pressed = false;
    TrackCloseButton(*s.pointer_window, false);
  }
  s.pointer_window = nullptr;
}

void OnPointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  DisplayState& s = State();
  s.pointer_x = wl_fixed_to_double(x);
  s.pointer_y = wl_fixed_to_double(y);
  if (s.pointer_window) {
    TrackCloseButton(*s.pointer_window,
                     HitTest(*s.pointer_window, s.pointer_x, s.pointer_y) == FramePart::kClose);
  }
}

// The window menu, where the desktop's own windows open it: a right-click on
// the bar, at the pointer, in the window geometry's coordinates.
void ShowWindowMenu(NativeWindow& window, std::uint32_t serial) {
  const DisplayState& s = State();
  const TRect geometry = Geometry(window);
  xdg_toplevel_show_window_menu(window.toplevel, s.seat, serial,
                                static_cast<std::int32_t>(s.pointer_x) - geometry.Left,
                                static_cast<std::int32_t>(s.pointer_y) - geometry.Top);
}

void OnPointerButton(void*, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t button,
                     std::uint32_t button_state) {
  DisplayState& s = State();
  NativeWindow* window = s.pointer_window;
  if (!window) return;
  const FramePart part = HitTest(*window, s.pointer_x, s.pointer_y);
  const bool pressed = button_state == WL_POINTER_BUTTON_STATE_PRESSED;
  if (button == BTN_RIGHT && pressed && part == FramePart::kTitle) ShowWindowMenu(*window, serial);
  if (button != BTN_LEFT) return;
  if (pressed) {
    s.button_serial = serial;
    // Every press on the bar starts a move, so a double-click is two moves
    // that end where they began: the size is fixed, there is nothing to
    // maximise.
    if (part == FramePart::kTitle) {
      xdg_toplevel_move(window->toplevel, s.seat, serial);
    } else if (part == FramePart::kClose) {
      window->close_pressed = true;
      window->frame_change = std::max(window->frame_change, NativeWindow::FrameChange::kBar);
    } else if (part == FramePart::kClient && window->input.click) {
      window->input.click(s.pointer_x - ClientLeft(*window), s.pointer_y - ClientTop(*window));
    }
    return;
  }
  // A close is a press and a release on the button, as on every desktop.
  if (!window->close_pressed) return;
  window->close_pressed = false;
  window->frame_change = std::max(window->frame_change, NativeWindow::FrameChange::kBar);
  if (part == FramePart::kClose) window->client->CloseRequested();
}

void OnPointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void OnPointerFrame(void*, wl_pointer*) {}
void OnPointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnPointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnPointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

const wl_pointer_listener kPointerListener{.enter = OnPointerEnter,
                                           .leave = OnPointerLeave,
                                           .motion = OnPointerMotion,
                                           .button = OnPointerButton,
                                           .axis = OnPointerAxis,
                                           .frame = OnPointerFrame,
                                           .axis_source = OnPointerAxisSource,
                                           .axis_stop = OnPointerAxisStop,
                                           .axis_discrete = OnPointerAxisDiscrete,
                                           .axis_value120 = nullptr};  // version 8, not asked for

// The keymap is not needed for the keys we answer; its file is closed.
void OnKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); }
void OnKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
  State().keyboard_window = FindWindow(surface);
}
void OnKeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) { State().keyboard_window = nullptr; }
void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t key_state) {
  NativeWindow* window = State().keyboard_window;
  if (window && key_state == WL_KEYBOARD_KEY_STATE_PRESSED && window->input.key) window->input.key(key);
}
void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t) {}
void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener kKeyboardListener{.keymap = OnKeymap,
                                             .enter = OnKeyboardEnter,
                                             .leave = OnKeyboardLeave,
                                             .key = OnKey,
                                             .modifiers = OnModifiers,
                                             .repeat_info = OnRepeatInfo};

}  // namespace

void UpdateSeat(std::uint32_t capabilities) {
  DisplayState& s = State();
  const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
  const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
  if (pointer && !s.pointer) {
    s.pointer = wl_seat_get_pointer(s.seat);
    wl_pointer_add_listener(s.pointer, &kPointerListener, nullptr);
  } else if (!pointer && s.pointer) {
    wl_pointer_destroy(s.pointer);
    s.pointer = nullptr;
    s.pointer_window = nullptr;
  }
  if (keyboard && !s.keyboard) {
    s.keyboard = wl_seat_get_keyboard(s.seat);
    wl_keyboard_add_listener(s.keyboard, &kKeyboardListener, nullptr);
  } else if (!keyboard && s.keyboard) {
    wl_keyboard_destroy(s.keyboard);
    s.keyboard = nullptr;
    s.keyboard_window = nullptr;
  }
}

}  // namespace wayland
