// Where the parts of our own frame lie, for compositors that draw none
// (weston, GNOME's mutter): a header bar with the caption centred, a flat
// round close button, and a soft shadow around the window outside its
// geometry. Sizes are logical pixels; how it looks is wayland_frame_look's.
#pragma once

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

// The round close button's box inside the bar: 26 logical pixels across,
// 4 in from the bar's right edge and centred on the bar's height.
TRect CloseButton(const TRect& bar);

// Which part of the frame a point of the surface falls on.
FramePart HitTest(const NativeWindow& window, double x, double y);

}  // namespace wayland
