// The connection to the compositor: its globals (the shell, shared memory,
// the seat, outputs and their scales, and the optional frame and scaling
// protocols), the screen, and the end when the compositor goes away.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "classlib/linux/color_scheme.h"
#include "classlib/linux/font_request.h"
#include "classlib/linux/signals.h"
#include "classlib/linux/window_system.h"
#include "classlib/program_name.h"
#include "classlib/wayland/wayland_connect.h"
#include "classlib/wayland/wayland_state.h"

namespace wayland {
namespace {

// The one connection of the process: the listeners here fill it in, and the other Wayland files
// reach it through State().
DisplayState state;

// Binds a global at the lower of the two versions, since asking for more than the compositor
// offers is a protocol error: offered 6 and wanted 4 binds 4, offered 3 binds 3. The cast from
// void* is unchecked, so T and interface must name the same protocol type.
template <class T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t offered,
        std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

// xdg_wm_base pings whenever it likes; a window that does not answer within
// a few seconds is called unresponsive. Answered whenever the loop runs.
void OnPing(void*, xdg_wm_base* shell, std::uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShellListener{.ping = OnPing};

// Empty but needed: libwayland aborts when an event arrives whose listener entry is null.
void OnOutputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                      const char*, const char*, std::int32_t) {}
void OnOutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                  std::int32_t) {
  // An output may list modes it is not using; only the current one gives the size that Screen()
  // reads.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* output = static_cast<Output*>(data);
  output->width = width;
  output->height = height;
}
// Done closes a batch of changes to an output, so the windows work out their scale here, once the
// whole batch is in, and not in OnOutputScale.
void OnOutputDone(void*, wl_output*) {
  for (NativeWindow* window : state.windows) UpdateScale(*window);
}
void OnOutputScale(void* data, wl_output*, std::int32_t factor) {
  // At least 1, because Screen() divides by it.
  static_cast<Output*>(data)->scale = std::max(1, factor);
}
const wl_output_listener kOutputListener{.geometry = OnOutputGeometry,
                                         .mode = OnOutputMode,
                                         .done = OnOutputDone,
                                         .scale = OnOutputScale,
                                         .name = nullptr,
                                         .description = nullptr};  // version 4 events, not asked for

void OnSeatCapabilities(void*, wl_seat*, std::uint32_t capabilities) { UpdateSeat(capabilities); }
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{.capabilities = OnSeatCapabilities, .name = OnSeatName};

// Runs for each global the compositor announces, at the start during Open's first round trip and
// later when one is added, such as a monitor plugged in. Interfaces not named here are ignored,
// and those that are offered by no one leave their pointer null. Listeners are added right after
// the bind, before the new object's events can be dispatched.
void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  const std::string_view offered = interface;
  if (offered == wl_compositor_interface.name) {
    // Version 4 takes damage in buffer coordinates.
    state.compositor = Bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4);
  } else if (offered == wl_shm_interface.name) {
    state.shm = Bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
  } else if (offered == xdg_wm_base_interface.name) {
    state.shell = Bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 2);
    xdg_wm_base_add_listener(state.shell, &kShellListener, nullptr);
  } else if (offered == wl_seat_interface.name && !state.seat) {
    state.seat = Bind<wl_seat>(registry, name, wl_seat_interface, version, 5);
    wl_seat_add_listener(state.seat, &kSeatListener, nullptr);
  } else if (offered == wl_output_interface.name) {
    // Held by pointer so that its address, which the listener keeps as its data, stays the same
    // when the vector grows.
    auto output = std::make_unique<Output>();
    // The registry's number for this global, by which OnGlobalRemove finds the output again.
    output->name = name;
    // Version 2 tells the output's scale.
    output->output = Bind<wl_output>(registry, name, wl_output_interface, version, 2);
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    state.outputs.push_back(std::move(output));
  } else if (offered == zxdg_decoration_manager_v1_interface.name) {
    state.decoration_manager =
        Bind<zxdg_decoration_manager_v1>(registry, name, zxdg_decoration_manager_v1_interface, version, 1);
  } else if (offered == wp_viewporter_interface.name) {
    state.viewporter = Bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
  } else if (offered == wp_fractional_scale_manager_v1_interface.name) {
    state.fractional_scale_manager = Bind<wp_fractional_scale_manager_v1>(
        registry, name, wp_fractional_scale_manager_v1_interface, version, 1);
  }
}

// Only outputs are looked up; the removal of another kind of global finds no match and changes
// nothing.
void OnGlobalRemove(void*, wl_registry*, std::uint32_t name) {
  auto& outputs = state.outputs;
  const auto gone = std::find_if(outputs.begin(), outputs.end(), [&](auto& o) { return o->name == name; });
  if (gone == outputs.end()) return;
  for (NativeWindow* window : state.windows) {
    // The windows forget the output before it is destroyed, or their lists would keep a dangling
    // pointer; the scale is then worked out from the outputs still entered.
    std::erase(window->entered, (*gone)->output);
    UpdateScale(*window);
  }
  // The proxy goes before the Output, which is its listener's data.
  wl_output_destroy((*gone)->output);
  outputs.erase(gone);
}

const wl_registry_listener kRegistryListener{.global = OnGlobal, .global_remove = OnGlobalRemove};

// libwayland's own messages (a missing XDG_RUNTIME_DIR, a protocol error)
// would add lines to ours; each failure is told once, in our words.
void Quiet(const char*, va_list) {}

}  // namespace

// The reference stays good across Close() and a later Open(), since Close() assigns a fresh value
// to the same object.
DisplayState& State() { return state; }

// Null when the surface belongs to no window in the list.
NativeWindow* FindWindow(wl_surface* surface) {
  for (NativeWindow* window : state.windows) {
    if (window->surface == surface) return window;
  }
  return nullptr;
}

void ConnectionLost() {
  if (state.lost) return;
  state.lost = true;
  const int error = wl_display_get_error(state.display);
  program_name::SayLine(error == EPROTO ? "the Wayland compositor " + WhyFailed(state.display) +
                                              " and closed the connection"
                                        : "lost the connection to the Wayland compositor");
  linux_backend::RequestQuit(1);
}

bool WaylandSystem::Open(std::string* error) {
  wl_log_set_handler_client(Quiet);
  // The connection and the first round trips share one time limit: a
  // compositor that accepts and never answers must not hold the start.
  const std::int64_t deadline = backend::NowMilliseconds() + kStartLimitMilliseconds;
  state.display = ConnectBy(deadline, error);
  if (!state.display) return false;
  state.registry = wl_display_get_registry(state.display);
  wl_registry_add_listener(state.registry, &kRegistryListener, nullptr);
  // The globals, then what they tell at once (outputs' modes and scales).
  if (!RoundTripBy(state.display, deadline, error) || !RoundTripBy(state.display, deadline, error)) {
    Close();
    return false;
  }
  std::string missing;
  if (!state.compositor)
    missing = "wl_compositor";
  else if (!state.shm)
    missing = "wl_shm";
  else if (!state.shell)
    missing = "xdg_wm_base";
  if (!missing.empty()) {
    *error = "the Wayland compositor " + CompositorName() + " offers no " + missing;
    Close();
    return false;
  }
  if (!linux_backend::AnyFontInstalled()) {
    *error = linux_backend::kNoFontReason;
    Close();
    return false;
  }
  state.connection_source = linux_backend::AddEventSource(ConnectionSource());
  // Without xdg-decoration every window draws its own frame: the desktop's
  // style is asked for now, while the first window is made.
  if (!state.decoration_manager) FollowColorScheme();
  return true;
}

void WaylandSystem::Close() {
  if (!state.display) return;
  linux_backend::RemoveEventSource(state.connection_source);
  linux_backend::StopWatchingColorScheme();
  for (auto& [key, face] : state.faces) {
    if (face.font) cairo_scaled_font_destroy(face.font);
  }
  state.faces.clear();
  for (auto& [key, face] : state.fallback_faces) {
    if (face.font) cairo_scaled_font_destroy(face.font);
  }
  ReleaseCursor();
  if (state.pointer) wl_pointer_destroy(state.pointer);
  if (state.keyboard) wl_keyboard_destroy(state.keyboard);
  ReleaseKeymap();
  if (state.seat) wl_seat_destroy(state.seat);
  for (auto& output : state.outputs) wl_output_destroy(output->output);
  state.outputs.clear();
  if (state.fractional_scale_manager) wp_fractional_scale_manager_v1_destroy(state.fractional_scale_manager);
  if (state.viewporter) wp_viewporter_destroy(state.viewporter);
  if (state.decoration_manager) zxdg_decoration_manager_v1_destroy(state.decoration_manager);
  if (state.shell) xdg_wm_base_destroy(state.shell);
  if (state.shm) wl_shm_destroy(state.shm);
  if (state.compositor) wl_compositor_destroy(state.compositor);
  wl_registry_destroy(state.registry);
  wl_display_disconnect(state.display);
  state = DisplayState{};
}

backend::ScreenMetrics WaylandSystem::Screen() {
  // In logical pixels, the unit the window is laid out in; the density stays
  // the design's, since the compositor's scale makes the device pixels.
  backend::ScreenMetrics metrics{800, 600, 96};
  if (!state.outputs.empty() && state.outputs.front()->width > 0) {
    const Output& first = *state.outputs.front();
    metrics.width = first.width / first.scale;
    metrics.height = first.height / first.scale;
  }
  return metrics;
}

linux_backend::WindowSystem& System() {
  static WaylandSystem system;
  return system;
}

}  // namespace wayland
