// Our own frame, for compositors that draw none (weston, GNOME's mutter): a
// header bar in the proportions and colours of the desktop's default look
// (GNOME's, whose windows sit beside ours there) with the caption centred, a
// flat round close button and rounded top corners, and a soft shadow around
// the window outside its geometry. Sizes are logical pixels.
#pragma once

#include <cairo.h>

#include "classlib/wayland/wayland_state.h"

namespace wayland {

// The shadow's room on every side of the window's geometry.
inline constexpr int kShadowMargin = 16;
// The bar, its bottom line included.
inline constexpr int kBarHeight = 37;

enum class FramePart { kClient, kTitle, kClose, kShadow };

// Where the client area starts inside the surface, and the surface's size.
int ClientLeft(const NativeWindow& window);
int ClientTop(const NativeWindow& window);
int SurfaceWidth(const NativeWindow& window);
int SurfaceHeight(const NativeWindow& window);
// The window as the desktop sees it (xdg_surface's window geometry): the
// surface without the shadow.
TRect Geometry(const NativeWindow& window);
// The bar's rectangle in the surface.
TRect Bar(const NativeWindow& window);

// Which part of the frame a point of the surface falls on.
FramePart HitTest(const NativeWindow& window, double x, double y);
// Paints the shadow and the bar in their present looks, within the clip the
// cairo context holds; the client area is left alone. scale: device pixels
// per logical pixel.
void PaintFrame(const NativeWindow& window, cairo_t* cairo, double scale);

}  // namespace wayland
