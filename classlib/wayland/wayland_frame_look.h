// How our own frame looks: the shadow, the bar and its close button, in the
// window's present state (activated, the close button hovered or pressed),
// in the proportions and colours of the desktop's default look (GNOME's,
// whose windows sit beside ours there).
#pragma once

#include <cairo.h>

#include "classlib/wayland/wayland_state.h"

namespace wayland {

// Paints the shadow and the bar in their present looks, within the clip the
// cairo context holds; the client area is left alone. scale: device pixels
// per logical pixel.
void PaintFrame(const NativeWindow& window, cairo_t* cairo, double scale);

}  // namespace wayland
