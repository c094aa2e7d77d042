// State shared by the Wayland backend's files; nothing outside
// classlib/wayland sees it.
#pragma once

#include <cairo.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "classlib/backend.h"
#include "classlib/linux/event_wait.h"
#include "classlib/linux/window_system.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wayland {

struct Output {
  wl_output* output = nullptr;
  std::uint32_t name = 0;  // in the registry
  int scale = 1;
  int width = 0, height = 0;  // of the current mode, in device pixels
};

// A shared-memory buffer the compositor reads from until it releases it.
struct Buffer {
  wl_buffer* buffer = nullptr;
  void* data = nullptr;
  std::size_t size = 0;
  int width = 0, height = 0, stride = 0;
  bool alpha = false;  // ARGB8888 rather than XRGB8888
  bool busy = false;
  ~Buffer();
};

struct NativeWindow {
  backend::WindowClient* client = nullptr;
  std::string caption;
  wl_surface* surface = nullptr;
  xdg_surface* shell_surface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fractional_scale = nullptr;
  int client_width = 0, client_height = 0;  // logical pixels
  // Our own title bar and border, unless the compositor draws the frame.
  bool own_frame = true;
  std::vector<wl_output*> entered;  // the outputs the surface is on
  int buffer_scale = 1;
  int preferred_scale_120 = 0;  // the compositor's fractional scale in 120ths; 0 until it says
  bool configured = false;
  std::optional<TRect> sent_geometry;  // the window geometry last sent, with a buffer
  bool dirty = true;                   // the whole surface is repainted (size, scale, frame mode)
  // The client's face changed (a reading): it alone is repainted.
  bool client_dirty = false;
  // Our own frame's state: it alone is repainted when it changes.
  enum class FrameChange { kNone, kBar, kFrame } frame_change = FrameChange::kNone;
  bool activated = false;      // the compositor says it has the keyboard focus
  bool dark = false;           // the desktop prefers the dark style (our frame follows it)
  bool close_hover = false;    // the pointer is over our close button
  bool close_pressed = false;  // the pointer went down on our close button
  std::vector<std::unique_ptr<Buffer>> buffers;
  Buffer* shown = nullptr;  // the buffer last handed to the compositor
};

// A face at a device pixel size, opened once.
struct Face {
  cairo_scaled_font_t* font = nullptr;
  int ascent = 0, descent = 0;  // device pixels, as FreeType rounds them
};

struct DisplayState {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* shell = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  zxdg_decoration_manager_v1* decoration_manager = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractional_scale_manager = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;
  std::vector<NativeWindow*> windows;
  std::map<std::pair<TFontSpec, double>, Face> faces;
  // For a character a request's face lacks, the face fontconfig finds with it.
  std::map<std::tuple<TFontSpec, double, char32_t>, Face> fallback_faces;
  // Where the pointer is: its window, surface coordinates (logical), and the
  // serial of its last button press, which a move must quote.
  NativeWindow* pointer_window = nullptr;
  double pointer_x = 0, pointer_y = 0;
  std::uint32_t button_serial = 0;
  NativeWindow* keyboard_window = nullptr;
  // The compositor's keymap and the modifiers it last reported, for the
  // keysyms passed on to the screen reader.
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* key_state = nullptr;
  std::uint32_t modifiers = 0;                    // as an X modifier mask
  bool lost = false;                              // the compositor went away
  linux_backend::SourceId connection_source = 0;  // in the event wait while open
  bool follows_color_scheme = false;              // the desktop's light or dark style is watched
};

DisplayState& State();
NativeWindow* FindWindow(wl_surface* surface);

// The pointer and keyboard of a seat, as the seat announces them.
void UpdateSeat(std::uint32_t capabilities);
// Frees the keymap when the connection closes.
void ReleaseKeymap();

// Shows the cursor theme's arrow for the pointer that entered a window of
// that scale; ReleaseCursor frees the theme when the connection closes.
void ShowArrow(std::uint32_t serial, int scale);
void ReleaseCursor();

// The face for a font request at a scale (device pixels per logical pixel).
const Face& FaceFor(const TFontSpec& request, double scale);
// The face for a character the request's face lacks; the request's own face
// where no installed face has it.
const Face& FallbackFaceFor(const TFontSpec& request, double scale, char32_t character);
// A free buffer of the size and format, made when every one is busy.
Buffer* AcquireBuffer(NativeWindow& window, int width, int height, bool alpha);

// The surface's scale: the highest of its outputs, or the compositor's
// fractional preference where it gives one.
void UpdateScale(NativeWindow& window);
// Starts following the desktop's light or dark style, once a window draws
// its own frame (or will): the frame follows it, the face does not.
void FollowColorScheme();
// Paints a window into a free buffer and hands it to the compositor, if it
// is invalid and the compositor has configured it.
void RepaintWindow(NativeWindow& window);
// Stops with one line on stderr: the compositor went away or refused us.
void ConnectionLost();

// The window system's part of the backend interface (classlib/backend.h),
// its members defined beside what they use.
class WaylandSystem final : public linux_backend::WindowSystem {
 public:
  bool Open(std::string* error) override;
  void Close() override;
  backend::ScreenMetrics Screen() override;
  TTextExtent MeasureText(const TFontSpec& font, const std::string& utf8) override;
  backend::NativeWindow CreateNativeWindow(const backend::WindowSpec& request,
                                           backend::WindowClient* client) override;
  void ShowNativeWindow(backend::NativeWindow window) override;
  void InvalidateNativeWindow(backend::NativeWindow window) override;
  void DestroyNativeWindow(backend::NativeWindow window) override;
};
// The connection as a source of the one event wait, registered while the
// display is open.
linux_backend::EventSource ConnectionSource();

}  // namespace wayland
