// Where the parts of our own frame lie, and which one a point falls on.
#include "classlib/wayland/wayland_frame.h"

namespace wayland {
namespace {

constexpr int kButtonSize = 34, kButtonInset = 6;

// Right and bottom edges are exclusive, so a point on the line where the bar meets the client
// belongs to the client alone.
bool Inside(const TRect& rect, double x, double y) {
  return x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
}

// Zero room without our own frame makes the surface, its geometry and the client area coincide.
ShadowRoom Room(const NativeWindow& window) {
  return window.own_frame ? kShadowRoom : ShadowRoom{0, 0, 0, 0};
}

}  // namespace

int ClientLeft(const NativeWindow& window) { return Room(window).left; }
int ClientTop(const NativeWindow& window) { return Room(window).top + (window.own_frame ? kBarHeight : 0); }
int SurfaceWidth(const NativeWindow& window) {
  return ClientLeft(window) + window.client_width + Room(window).right;
}
// With our own frame, a 400 by 300 client needs a surface of 48 + 400 + 48 = 496 by 42 + 46 + 300
// + 54 = 442.
int SurfaceHeight(const NativeWindow& window) {
  return ClientTop(window) + window.client_height + Room(window).bottom;
}

TRect Geometry(const NativeWindow& window) {
  const ShadowRoom room = Room(window);
  return TRect{room.left, room.top, SurfaceWidth(window) - room.right, SurfaceHeight(window) - room.bottom};
}

TRect Bar(const NativeWindow& window) {
  const TRect geometry = Geometry(window);
  return TRect{geometry.Left, geometry.Top, geometry.Right, ClientTop(window)};
}

// A bar with Right 448 and Top 42 gives the box 408, 48, 442, 82.
TRect CloseButton(const TRect& bar) {
  const int right = bar.Right - kButtonInset;
  const int top = bar.Top + kButtonInset;
  return TRect{right - kButtonSize, top, right, top + kButtonSize};
}

// The button lies inside the bar, so it is tested first; otherwise kTitle would swallow it.
FramePart HitTest(const NativeWindow& window, double x, double y) {
  if (!window.own_frame) return FramePart::kClient;
  if (Inside(CloseButton(Bar(window)), x, y)) return FramePart::kClose;
  if (Inside(Bar(window), x, y)) return FramePart::kTitle;
  const TRect client{ClientLeft(window), ClientTop(window), ClientLeft(window) + window.client_width,
                     ClientTop(window) + window.client_height};
  // Bar and client together fill the geometry, so whatever remains is shadow.
  return Inside(client, x, y) ? FramePart::kClient : FramePart::kShadow;
}

}  // namespace wayland
