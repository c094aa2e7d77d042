// Our own frame, for compositors that draw none (weston, GNOME's mutter): a
// one-pixel border and a small title bar with the caption and a close
// button, as a tool window's. Sizes are logical pixels.
#pragma once

#include "classlib/wayland/wayland_canvas.h"
#include "classlib/wayland/wayland_state.h"

namespace wayland {

inline constexpr int kFrameBorder = 1;
inline constexpr int kTitleHeight = 18;

enum class FramePart { kClient, kTitle, kClose, kBorder };

// Where the client area starts inside the surface, and the surface's size.
int ClientLeft(const NativeWindow& window);
int ClientTop(const NativeWindow& window);
int SurfaceWidth(const NativeWindow& window);
int SurfaceHeight(const NativeWindow& window);

// Which part of the frame a point of the surface falls on.
FramePart HitTest(const NativeWindow& window, double x, double y);
void PaintFrame(const NativeWindow& window, CairoCanvas& canvas);

}  // namespace wayland
