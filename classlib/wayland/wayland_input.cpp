// The seat: the pointer moves a window by our title bar, opens the window
// menu from it and lights and presses our close button; every key is passed
// on to the screen reader with its keysym from the compositor's keymap, then
// goes to a window that takes it (the message box), unless the screen reader
// consumed it. The box answers Enter, Escape and Space by their keysyms
// from that keymap.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "classlib/accessibility/accessibility.h"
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
    } else if (part == FramePart::kClient) {
      window->client->Clicked(static_cast<int>(std::floor(s.pointer_x - ClientLeft(*window))),
                              static_cast<int>(std::floor(s.pointer_y - ClientTop(*window))));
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

const wl_pointer_listener kPointerListener{
    .enter = OnPointerEnter,
    .leave = OnPointerLeave,
    .motion = OnPointerMotion,
    .button = OnPointerButton,
    .axis = OnPointerAxis,
    .frame = OnPointerFrame,
    .axis_source = OnPointerAxisSource,
    .axis_stop = OnPointerAxisStop,
    .axis_discrete = OnPointerAxisDiscrete,
    .axis_value120 = nullptr,  // version 8, not asked for
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
    // libwayland 1.23's headers have version 9's event too.
    .axis_relative_direction = nullptr,
#endif
};

// Evdev codes are X keycodes less 8, in xkbcommon as on the X server.
constexpr std::uint32_t kKeycodeOffset = 8;

// The compositor's keymap arrives as a file to map, one per keyboard (and
// again when the layout changes); the file is closed whatever it holds.
void OnKeymap(void*, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  DisplayState& s = State();
  xkb_keymap* keymap = nullptr;
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      if (!s.xkb)
        s.xkb = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                               XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
      // The text ends with its NUL within `size`.
      if (s.xkb)
        keymap = xkb_keymap_new_from_string(s.xkb, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(text, size);
    }
  }
  close(fd);
  if (!keymap) return;
  xkb_state* key_state = xkb_state_new(keymap);
  if (!key_state) {
    xkb_keymap_unref(keymap);
    return;
  }
  xkb_state_unref(s.key_state);
  xkb_keymap_unref(s.keymap);
  s.keymap = keymap;
  s.key_state = key_state;
  s.modifiers = 0;
}

void OnKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
  State().keyboard_window = FindWindow(surface);
}
void OnKeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) { State().keyboard_window = nullptr; }

void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t time, std::uint32_t key,
           std::uint32_t key_state) {
  DisplayState& s = State();
  NativeWindow* window = s.keyboard_window;
  if (!window) return;
  const bool pressed = key_state == WL_KEYBOARD_KEY_STATE_PRESSED;
  const std::uint32_t keycode = key + kKeycodeOffset;
  const xkb_keysym_t keysym =
      s.key_state ? xkb_state_key_get_one_sym(s.key_state, keycode) : XKB_KEY_NoSymbol;
  // A key the screen reader consumed is its command, not the user's answer.
  const bool consumed = accessibility::PassKeyOn({.pressed = pressed,
                                                  .keysym = keysym,
                                                  .keycode = keycode,
                                                  .modifiers = s.modifiers,
                                                  .timestamp = time});
  // The window may have gone while the registry was asked.
  if (consumed || !pressed || s.keyboard_window != window) return;
  window->client->KeyPressed(keysym);
}

void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                 std::uint32_t locked, std::uint32_t group) {
  DisplayState& s = State();
  if (!s.key_state) return;
  xkb_state_update_mask(s.key_state, depressed, latched, locked, 0, 0, group);
  // The X modifiers (Shift, Lock, Control, Mod1 to Mod5) are an xkb keymap's
  // first eight, in X's order.
  s.modifiers = xkb_state_serialize_mods(s.key_state, XKB_STATE_MODS_EFFECTIVE) & 0xff;
}
void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener kKeyboardListener{.keymap = OnKeymap,
                                             .enter = OnKeyboardEnter,
                                             .leave = OnKeyboardLeave,
                                             .key = OnKey,
                                             .modifiers = OnModifiers,
                                             .repeat_info = OnRepeatInfo};

}  // namespace

void ReleaseKeymap() {
  DisplayState& s = State();
  xkb_state_unref(s.key_state);
  xkb_keymap_unref(s.keymap);
  xkb_context_unref(s.xkb);
  s.key_state = nullptr;
  s.keymap = nullptr;
  s.xkb = nullptr;
}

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
