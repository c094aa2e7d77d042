// A small Wayland window that takes the focus when it maps, as any new
// window does: 8x8 pixels of a colour nothing else on the output shows, so
// that it can be told apart where it lands. It runs until it is killed.
// Plain wayland-client, so that no toolkit decides what it asks for.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kSize = 8;
// Read as XRGB8888, so the top byte is ignored and the rest is red ff, green 00, blue ff.
constexpr std::uint32_t kColour = 0xffff00ff;  // magenta

// Null until OnGlobal binds them during the round trip in main; buffer is made after that, since
// it needs shm.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
xdg_wm_base* shell = nullptr;
wl_buffer* buffer = nullptr;

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{.global = OnGlobal, .global_remove = OnGlobalRemove};

// A compositor may treat a client that leaves a ping unanswered as hung.
void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kShellListener{.ping = OnPing};

// The buffer is attached only here, because xdg_surface forbids attaching one before the first
// configure is acknowledged. Later configures attach the same buffer again, which works because
// its pixels never change.
void OnConfigure(void* data, xdg_surface* shell_surface, std::uint32_t serial) {
  xdg_surface_ack_configure(shell_surface, serial);
  auto* surface = static_cast<wl_surface*>(data);
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_damage(surface, 0, 0, kSize, kSize);
  wl_surface_commit(surface);
}
const xdg_surface_listener kShellSurfaceListener{.configure = OnConfigure};

// The suggested size is ignored: the window stays as large as its buffer.
void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void OnToplevelClose(void*, xdg_toplevel*) {}
// The last two events came with later versions of xdg_wm_base than the version 1 bound in
// OnGlobal, so their null handlers are not called.
const xdg_toplevel_listener kToplevelListener{.configure = OnToplevelConfigure,
                                              .close = OnToplevelClose,
                                              .configure_bounds = nullptr,
                                              .wm_capabilities = nullptr};

wl_buffer* MakeBuffer() {
  // Four bytes a pixel: a stride of 32 and a size of 256 bytes.
  const int stride = kSize * 4, size = stride * kSize;
  const int fd = memfd_create("focus-taker", MFD_CLOEXEC);
  // A new memfd is empty, so it must be given its size before the mapping is written.
  if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(data);
  for (int i = 0; i < kSize * kSize; ++i) pixels[i] = kColour;
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  wl_buffer* made = wl_shm_pool_create_buffer(pool, 0, kSize, kSize, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, and the queued request holds its own duplicate of
  // fd, so both can go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  return made;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fputs("focus_taker: cannot connect to the Wayland compositor\n", stderr);
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, nullptr);
  wl_display_roundtrip(display);
  // The order matters: MakeBuffer uses shm, and runs only once all three globals are known to be
  // bound.
  if (!compositor || !shm || !shell || !(buffer = MakeBuffer())) {
    std::fputs("focus_taker: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n", stderr);
    return 1;
  }
  xdg_wm_base_add_listener(shell, &kShellListener, nullptr);
  wl_surface* surface = wl_compositor_create_surface(compositor);
  xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(shell, surface);
  xdg_surface_add_listener(shell_surface, &kShellSurfaceListener, surface);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
  xdg_toplevel_add_listener(toplevel, &kToplevelListener, nullptr);
  xdg_toplevel_set_title(toplevel, "focus taker");
  // This first commit carries no buffer; it prompts the configure event that OnConfigure answers
  // with the pixels.
  wl_surface_commit(surface);
  // Each call sends pending requests, waits for events and runs the handlers; it returns -1 once
  // the connection fails.
  while (wl_display_dispatch(display) >= 0) {
  }
  std::fputs("focus_taker: lost the connection to the Wayland compositor\n", stderr);
  return 1;
}
