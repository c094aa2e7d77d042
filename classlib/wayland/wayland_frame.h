// Where the parts of our own frame lie, for compositors that draw none
// (weston, GNOME's mutter): a flat header bar with the caption centred, a
// round close button, and a soft shadow around the window outside its
// geometry. Sizes are logical pixels; how it looks is wayland_frame_look's.
#pragma once

#include "classlib/wayland/wayland_state.h"

namespace wayland {

// The shadow's room on each side of the window's geometry: as far as its
// widest layer reaches (spread and blur, shifted down by its offset; see
// wayland_frame_look.cpp).
struct ShadowRoom {
  int left, top, right, bottom;
};
inline constexpr ShadowRoom kShadowRoom{48, 42, 48, 54};
// The bar, as tall as the desktop's header bars.
inline constexpr int kBarHeight = 46;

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

// The close button's box inside the bar: 34 logical pixels square, 6 in from
// the bar's right edge and 6 down from its top; its disc is drawn in the
// middle, the whole box answers the pointer.
TRect CloseButton(const TRect& bar);

// Which part of the frame a point of the surface falls on.
FramePart HitTest(const NativeWindow& window, double x, double y);

}  // namespace wayland
