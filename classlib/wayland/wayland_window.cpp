// Native windows on Wayland: an xdg_toplevel with the title, the desktop
// entry's name as app_id and a fixed size, framed by the compositor where it
// offers to (xdg-decoration) and by ourselves elsewhere; painted whole into a
// shared-memory buffer at the scale of the outputs it is on.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "classlib/accessibility/accessibility.h"
#include "classlib/linux/color_scheme.h"
#include "classlib/linux/window_system.h"
#include "classlib/wayland/wayland_canvas.h"
#include "classlib/wayland/wayland_frame.h"
#include "classlib/wayland/wayland_frame_look.h"
#include "classlib/wayland/wayland_state.h"

namespace wayland {
namespace {

NativeWindow& Of(void* data) { return *static_cast<NativeWindow*>(data); }

// Where the window's own frame appears or goes, and the size it asks for.
void SetGeometry(NativeWindow& window) {
  const TRect geometry = Geometry(window);
  // Equal minimum and maximum: a fixed size, which also floats the window on
  // tiling compositors.
  xdg_toplevel_set_min_size(window.toplevel, geometry.Width(), geometry.Height());
  xdg_toplevel_set_max_size(window.toplevel, geometry.Width(), geometry.Height());
  // The shadow lies outside the geometry (sent with the next buffer), and
  // lets the pointer through to what is under it.
  wl_region* input = wl_compositor_create_region(State().compositor);
  wl_region_add(input, geometry.Left, geometry.Top, geometry.Width(), geometry.Height());
  wl_surface_set_input_region(window.surface, input);
  wl_region_destroy(input);
}

TRect DeviceRect(const TRect& rect, double scale) {
  const auto device = [scale](int logical) { return static_cast<int>(std::lround(logical * scale)); };
  return TRect{device(rect.Left), device(rect.Top), device(rect.Right), device(rect.Bottom)};
}
void DeviceRectangle(cairo_t* cairo, const TRect& rect, double scale) {
  const TRect device = DeviceRect(rect, scale);
  cairo_rectangle(cairo, device.Left, device.Top, device.Width(), device.Height());
}
TRect ClientArea(const NativeWindow& window) {
  return TRect{ClientLeft(window), ClientTop(window), ClientLeft(window) + window.client_width,
               ClientTop(window) + window.client_height};
}
TRect Bounds(const TRect& a, const TRect& b) {
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}

bool Fractional(const NativeWindow& window) { return window.viewport && window.preferred_scale_120 > 0; }
double DrawingScale(const NativeWindow& window) {
  return Fractional(window) ? window.preferred_scale_120 / 120.0 : window.buffer_scale;
}

void OnEnter(void* data, wl_surface*, wl_output* output) {
  NativeWindow& window = Of(data);
  if (std::find(window.entered.begin(), window.entered.end(), output) == window.entered.end()) {
    window.entered.push_back(output);
  }
  UpdateScale(window);
}
void OnLeave(void* data, wl_surface*, wl_output* output) {
  std::erase(Of(data).entered, output);
  UpdateScale(Of(data));
}
// The compositor is bound at version 4: the events of version 6, which
// libwayland's headers have from 1.22 on, never come.
const wl_surface_listener kSurfaceListener{
    .enter = OnEnter,
    .leave = OnLeave,
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
    .preferred_buffer_scale = nullptr,
    .preferred_buffer_transform = nullptr,
#endif
};

void OnConfigure(void* data, xdg_surface* shell_surface, std::uint32_t serial) {
  NativeWindow& window = Of(data);
  xdg_surface_ack_configure(shell_surface, serial);
  // The face is painted once; a configure that only changes the state (the
  // focus moving) repaints our frame alone, and a new size the whole.
  if (!window.configured) window.dirty = true;
  window.configured = true;
}
const xdg_surface_listener kShellSurfaceListener{.configure = OnConfigure};

// The states in which the compositor's size binds the window (a tiling
// layout, maximised, full screen); otherwise it is a hint we may decline.
bool SizeBinds(wl_array* states) {
  const auto* state = static_cast<const std::uint32_t*>(states->data);
  for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
    if (state[i] != XDG_TOPLEVEL_STATE_ACTIVATED && state[i] != XDG_TOPLEVEL_STATE_RESIZING) return true;
  }
  return false;
}

// Whether the compositor calls the window activated: it has the keyboard
// focus.
bool Activated(wl_array* states) {
  const auto* first = static_cast<const std::uint32_t*>(states->data);
  const auto* last = first + states->size / sizeof *first;
  return std::find(first, last, XDG_TOPLEVEL_STATE_ACTIVATED) != last;
}

void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                         wl_array* states) {
  NativeWindow& window = Of(data);
  const bool activated = Activated(states);
  if (activated != window.activated) {
    window.activated = activated;
    window.frame_change = NativeWindow::FrameChange::kFrame;
  }
  accessibility::WindowActivated(&window, activated);
  // Zero leaves the size to us, and so does a floating window's hint (sway
  // suggests at least 50 pixels of height). A size that binds is taken, as on
  // X11: the form paints whatever client area it has.
  if (!SizeBinds(states)) return;
  const int frame_width = Geometry(window).Width() - window.client_width;
  const int frame_height = Geometry(window).Height() - window.client_height;
  if (width <= frame_width || height <= frame_height) return;
  const int client_width = width - frame_width, client_height = height - frame_height;
  if (client_width == window.client_width && client_height == window.client_height) return;
  window.client_width = client_width;
  window.client_height = client_height;
  window.dirty = true;
  window.client->Resized(client_width, client_height);
}
void OnToplevelClose(void* data, xdg_toplevel*) { Of(data).client->CloseRequested(); }
// Bounds and capabilities come from version 4 and 5 of the shell, which we
// do not ask for.
const xdg_toplevel_listener kToplevelListener{.configure = OnToplevelConfigure,
                                              .close = OnToplevelClose,
                                              .configure_bounds = nullptr,
                                              .wm_capabilities = nullptr};

void OnDecorationConfigure(void* data, zxdg_toplevel_decoration_v1*, std::uint32_t mode) {
  NativeWindow& window = Of(data);
  const bool own_frame = mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
  if (own_frame == window.own_frame) return;
  window.own_frame = own_frame;
  if (own_frame) FollowColorScheme();
  SetGeometry(window);
  window.dirty = true;
}
const zxdg_toplevel_decoration_v1_listener kDecorationListener{.configure = OnDecorationConfigure};

void OnPreferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale_120) {
  NativeWindow& window = Of(data);
  if (static_cast<int>(scale_120) == window.preferred_scale_120) return;
  window.preferred_scale_120 = static_cast<int>(scale_120);
  window.dirty = true;
}
const wp_fractional_scale_v1_listener kFractionalScaleListener{.preferred_scale = OnPreferredScale};

}  // namespace

void UpdateScale(NativeWindow& window) {
  // Until the compositor says which outputs the surface is on, the highest
  // scale of all: a first frame too sharp rather than blurred.
  int scale = 1;
  for (const auto& output : State().outputs) {
    const bool on_it =
        std::find(window.entered.begin(), window.entered.end(), output->output) != window.entered.end();
    if (on_it || window.entered.empty()) scale = std::max(scale, output->scale);
  }
  if (scale == window.buffer_scale) return;
  window.buffer_scale = scale;
  window.dirty = true;
}

void FollowColorScheme() {
  DisplayState& s = State();
  if (std::exchange(s.follows_color_scheme, true)) return;
  linux_backend::WatchColorScheme([](linux_backend::ColorScheme scheme) {
    const bool dark = scheme == linux_backend::ColorScheme::kPreferDark;
    for (NativeWindow* window : State().windows) {
      if (window->dark == dark) continue;
      window->dark = dark;
      window->frame_change = NativeWindow::FrameChange::kFrame;
    }
  });
}

void RepaintWindow(NativeWindow& window) {
  using FrameChange = NativeWindow::FrameChange;
  if (!window.configured || State().lost) return;
  // A first frame waits (briefly) for the desktop's style, so as not to
  // start light and turn dark at once.
  if (window.own_frame && !window.shown && !linux_backend::ColorSchemeSettled()) return;
  if (!window.own_frame) window.frame_change = FrameChange::kNone;
  if (!window.dirty && !window.client_dirty && window.frame_change == FrameChange::kNone) return;
  const int width = SurfaceWidth(window), height = SurfaceHeight(window);
  const double scale = DrawingScale(window);
  const int device_width = static_cast<int>(std::lround(width * scale));
  const int device_height = static_cast<int>(std::lround(height * scale));
  Buffer* buffer = AcquireBuffer(window, device_width, device_height, window.own_frame);
  if (!buffer) return;
  // Where only our frame (or a part of it) or only the client's face changed,
  // the rest of the last frame is kept as it was: a reading repaints the
  // face, not the shadow around it.
  const bool keeps_last = !window.dirty && window.shown && window.shown->size == buffer->size &&
                          window.shown->alpha == buffer->alpha;
  if (keeps_last && buffer != window.shown) std::memcpy(buffer->data, window.shown->data, buffer->size);
  const bool paint_frame = window.own_frame && (!keeps_last || window.frame_change != FrameChange::kNone);
  const bool paint_client = !keeps_last || window.client_dirty;
  std::optional<TRect> only;  // the part of our frame repainted, when not all
  if (keeps_last && paint_frame) {
    only = window.frame_change == FrameChange::kBar ? Bar(window) : TRect{0, 0, width, height};
  }

  cairo_surface_t* target = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(buffer->data), window.own_frame ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
      device_width, device_height, buffer->stride);
  cairo_t* cairo = cairo_create(target);
  if (paint_frame) {
    cairo_save(cairo);
    if (only) {
      // The changed part, without the client area.
      DeviceRectangle(cairo, *only, scale);
      cairo_clip(cairo);
      cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_EVEN_ODD);
      DeviceRectangle(cairo, TRect{0, 0, width, height}, scale);
      DeviceRectangle(cairo, ClientArea(window), scale);
      cairo_clip(cairo);
    }
    PaintFrame(window, cairo, scale);
    cairo_restore(cairo);
  }
  if (paint_client) {
    // The client paints its whole area and may reach beyond it (the panel
    // is taller than the window): the frame is kept out of its reach.
    CairoCanvas client(cairo, scale, ClientLeft(window), ClientTop(window));
    client.Clip(TRect{0, 0, window.client_width, window.client_height});
    window.client->PaintWindow(client);
  }
  cairo_destroy(cairo);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);

  wl_surface_attach(window.surface, buffer->buffer, 0, 0);
  // The window geometry goes with a buffer: before the first one the surface
  // has no size for it to lie in, which mutter calls invalid.
  const TRect geometry = Geometry(window);
  if (window.sent_geometry != geometry) {
    xdg_surface_set_window_geometry(window.shell_surface, geometry.Left, geometry.Top, geometry.Width(),
                                    geometry.Height());
    window.sent_geometry = geometry;
  }
  if (Fractional(window)) {
    // A buffer of round(size x scale) shown at the logical size.
    wl_surface_set_buffer_scale(window.surface, 1);
    wp_viewport_set_destination(window.viewport, width, height);
  } else {
    wl_surface_set_buffer_scale(window.surface, window.buffer_scale);
  }
  TRect damage{0, 0, INT32_MAX, INT32_MAX};
  if (keeps_last) {
    // The bounds of what was repainted.
    const TRect part = only ? *only : ClientArea(window);
    const TRect both = paint_client ? Bounds(part, ClientArea(window)) : part;
    damage = DeviceRect(both, scale);
  }
  if (wl_surface_get_version(window.surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
    wl_surface_damage_buffer(window.surface, damage.Left, damage.Top, damage.Width(), damage.Height());
  } else {
    wl_surface_damage(window.surface, 0, 0, INT32_MAX, INT32_MAX);
  }
  wl_surface_commit(window.surface);
  buffer->busy = true;
  window.shown = buffer;
  window.dirty = window.client_dirty = false;
  window.frame_change = FrameChange::kNone;
}

backend::NativeWindow WaylandSystem::CreateNativeWindow(const backend::WindowSpec& request,
                                                        backend::WindowClient* client) {
  DisplayState& s = State();
  auto* window = new NativeWindow;
  window->client = client;
  window->caption = request.caption;
  window->dark = linux_backend::CurrentColorScheme() == linux_backend::ColorScheme::kPreferDark;
  window->client_width = std::max(1, request.client_width);
  window->client_height = std::max(1, request.client_height);
  window->surface = wl_compositor_create_surface(s.compositor);
  wl_surface_add_listener(window->surface, &kSurfaceListener, window);
  if (s.fractional_scale_manager && s.viewporter) {
    window->viewport = wp_viewporter_get_viewport(s.viewporter, window->surface);
    window->fractional_scale =
        wp_fractional_scale_manager_v1_get_fractional_scale(s.fractional_scale_manager, window->surface);
    wp_fractional_scale_v1_add_listener(window->fractional_scale, &kFractionalScaleListener, window);
  }
  window->shell_surface = xdg_wm_base_get_xdg_surface(s.shell, window->surface);
  xdg_surface_add_listener(window->shell_surface, &kShellSurfaceListener, window);
  window->toplevel = xdg_surface_get_toplevel(window->shell_surface);
  xdg_toplevel_add_listener(window->toplevel, &kToplevelListener, window);
  xdg_toplevel_set_title(window->toplevel, request.caption.c_str());
  // The desktop entry's name: docks and switchers show its icon and name.
  xdg_toplevel_set_app_id(window->toplevel, request.class_name.c_str());
  // A dialog is owned by its window, as a Windows message box is:
  // compositors keep it above its owner.
  if (const auto* owner = static_cast<const NativeWindow*>(request.owner))
    xdg_toplevel_set_parent(window->toplevel, owner->toplevel);
  // The compositor's frame where it offers one; until it answers, and where
  // it does not, our own.
  if (s.decoration_manager) {
    window->decoration =
        zxdg_decoration_manager_v1_get_toplevel_decoration(s.decoration_manager, window->toplevel);
    zxdg_toplevel_decoration_v1_add_listener(window->decoration, &kDecorationListener, window);
    zxdg_toplevel_decoration_v1_set_mode(window->decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    window->own_frame = false;
  }
  SetGeometry(*window);
  UpdateScale(*window);
  s.windows.push_back(window);
  return window;
}

void WaylandSystem::ShowNativeWindow(backend::NativeWindow handle) {
  // The first commit carries no buffer: the compositor answers with the
  // configure that lets us paint.
  wl_surface_commit(static_cast<NativeWindow*>(handle)->surface);
  wl_display_flush(State().display);
}

void WaylandSystem::InvalidateNativeWindow(backend::NativeWindow handle) {
  static_cast<NativeWindow*>(handle)->client_dirty = true;
}

void WaylandSystem::DestroyNativeWindow(backend::NativeWindow handle) {
  auto* window = static_cast<NativeWindow*>(handle);
  DisplayState& s = State();
  std::erase(s.windows, window);
  if (s.pointer_window == window) s.pointer_window = nullptr;
  if (s.keyboard_window == window) s.keyboard_window = nullptr;
  window->buffers.clear();
  if (window->decoration) zxdg_toplevel_decoration_v1_destroy(window->decoration);
  xdg_toplevel_destroy(window->toplevel);
  xdg_surface_destroy(window->shell_surface);
  if (window->fractional_scale) wp_fractional_scale_v1_destroy(window->fractional_scale);
  if (window->viewport) wp_viewport_destroy(window->viewport);
  wl_surface_destroy(window->surface);
  wl_display_flush(s.display);
  delete window;
}

}  // namespace wayland
