// The pointer's image over our windows: the cursor theme's arrow (the user's
// XCURSOR_THEME and XCURSOR_SIZE, as toolkits read them) at the window's
// scale. A surface that sets none shows none under mutter.
#include <wayland-cursor.h>

#include <climits>
#include <cstdlib>

#include "classlib/wayland/wayland_state.h"

namespace wayland {
namespace {

struct Cursor {
  wl_cursor_theme* theme = nullptr;
  int scale = 0;  // the theme was loaded for
  wl_surface* surface = nullptr;
};
Cursor cursor;

int ThemeSize() {
  const char* size = std::getenv("XCURSOR_SIZE");
  const int value = size ? std::atoi(size) : 0;
  return value > 0 ? value : 24;
}

}  // namespace

void ShowArrow(std::uint32_t serial, int scale) {
  DisplayState& s = State();
  if (!cursor.theme || cursor.scale != scale) {
    if (cursor.theme) wl_cursor_theme_destroy(cursor.theme);
    cursor.theme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), ThemeSize() * scale, s.shm);
    cursor.scale = scale;
  }
  wl_cursor* arrow = cursor.theme ? wl_cursor_theme_get_cursor(cursor.theme, "left_ptr") : nullptr;
  if (!arrow || arrow->image_count == 0) return;
  wl_cursor_image* image = arrow->images[0];
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  // A buffer scale must divide the buffer's size.
  if (!buffer || image->width % scale || image->height % scale) return;
  if (!cursor.surface) cursor.surface = wl_compositor_create_surface(s.compositor);
  wl_surface_set_buffer_scale(cursor.surface, scale);
  wl_surface_attach(cursor.surface, buffer, 0, 0);
  wl_surface_damage(cursor.surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(cursor.surface);
  wl_pointer_set_cursor(s.pointer, serial, cursor.surface,
                        static_cast<std::int32_t>(image->hotspot_x) / scale,
                        static_cast<std::int32_t>(image->hotspot_y) / scale);
}

void ReleaseCursor() {
  if (cursor.surface) wl_surface_destroy(cursor.surface);
  if (cursor.theme) wl_cursor_theme_destroy(cursor.theme);
  cursor = Cursor{};
}

}  // namespace wayland
