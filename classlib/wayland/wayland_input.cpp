// The seat: the pointer moves a window by our title bar and presses our close
// button; the keyboard's keys go to a window that takes them (the message
// box). Keys are read as Linux key codes, without a keymap: the box answers
// Enter, Escape and Space, which sit on the same keys in every layout.
#include <linux/input-event-codes.h>
#include <unistd.h>

#include "classlib/wayland/wayland_frame.h"
#include "classlib/wayland/wayland_state.h"

namespace wayland {
namespace {

void OnPointerEnter(void*, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
  DisplayState& s = State();
  s.pointer_window = FindWindow(surface);
  s.pointer_x = wl_fixed_to_double(x);
  s.pointer_y = wl_fixed_to_double(y);
  if (s.pointer_window) ShowArrow(serial, s.pointer_window->buffer_scale);
}

void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
  DisplayState& s = State();
  if (s.pointer_window && s.pointer_window->close_pressed) {
    s.pointer_window->close_pressed = false;
    s.pointer_window->dirty = true;
  }
  s.pointer_window = nullptr;
}

void OnPointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  State().pointer_x = wl_fixed_to_double(x);
  State().pointer_y = wl_fixed_to_double(y);
}

void OnPointerButton(void*, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t button,
                     std::uint32_t button_state) {
  DisplayState& s = State();
  NativeWindow* window = s.pointer_window;
  if (!window || button != BTN_LEFT) return;
  const FramePart part = HitTest(*window, s.pointer_x, s.pointer_y);
  if (button_state == WL_POINTER_BUTTON_STATE_PRESSED) {
    s.button_serial = serial;
    if (part == FramePart::kTitle) {
      xdg_toplevel_move(window->toplevel, s.seat, serial);
    } else if (part == FramePart::kClose) {
      window->close_pressed = true;
      window->dirty = true;
    } else if (part == FramePart::kClient && window->input.click) {
      window->input.click(s.pointer_x - ClientLeft(*window), s.pointer_y - ClientTop(*window));
    }
    return;
  }
  // A close is a press and a release on the button, as on every desktop.
  if (!window->close_pressed) return;
  window->close_pressed = false;
  window->dirty = true;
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
