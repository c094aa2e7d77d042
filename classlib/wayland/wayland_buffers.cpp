// Shared-memory buffers (memfd): a window keeps those the compositor has
// released for its next frames and makes another when all are busy, since a
// compositor may hold more than one.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "classlib/program_name.h"
#include "classlib/wayland/wayland_state.h"

namespace wayland {
namespace {

void OnRelease(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener kBufferListener{.release = OnRelease};

std::unique_ptr<Buffer> MakeBuffer(int width, int height, bool alpha) {
  auto made = std::make_unique<Buffer>();
  made->width = width;
  made->height = height;
  made->alpha = alpha;
  made->stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  made->size = static_cast<std::size_t>(made->stride) * static_cast<std::size_t>(height);
  // Named after the program, for whoever lists its memory.
  const int fd = memfd_create((program_name::Get() + "-buffer").c_str(), MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(made->size)) != 0) {
    close(fd);
    return nullptr;
  }
  void* data = mmap(nullptr, made->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  made->data = data;
  wl_shm_pool* pool = wl_shm_create_pool(State().shm, fd, static_cast<std::int32_t>(made->size));
  // Cairo's RGB24 is the compositor's XRGB8888: 32-bit pixels, top byte
  // unused; its ARGB32 (premultiplied) is ARGB8888, for our own frame's
  // shadow and rounded corners.
  made->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, made->stride,
                                           alpha ? WL_SHM_FORMAT_ARGB8888 : WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(made->buffer, &kBufferListener, made.get());
  return made;
}

}  // namespace

Buffer::~Buffer() {
  if (buffer) wl_buffer_destroy(buffer);
  if (data) munmap(data, size);
}

Buffer* AcquireBuffer(NativeWindow& window, int width, int height, bool alpha) {
  auto& buffers = window.buffers;
  // Free buffers of another size (the scale changed) or format (the frame
  // changed hands) are of no more use.
  std::erase_if(buffers, [&](const std::unique_ptr<Buffer>& b) {
    const bool other = b->width != width || b->height != height || b->alpha != alpha;
    if (other && !b->busy && window.shown == b.get()) window.shown = nullptr;
    return other && !b->busy;
  });
  for (auto& buffer : buffers) {
    if (!buffer->busy) return buffer.get();
  }
  std::unique_ptr<Buffer> made = MakeBuffer(width, height, alpha);
  if (!made) return nullptr;
  buffers.push_back(std::move(made));
  return buffers.back().get();
}

}  // namespace wayland
