// libwayland's own connect blocks (a socket whose listen backlog is full
// never completes it) and wl_display_roundtrip waits for ever for a
// compositor that accepts and never answers. Both are done here with a
// deadline instead, in the shape of the event loop: prepare-read, poll,
// read, dispatch.
#include "classlib/wayland/wayland_connect.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "classlib/backend.h"
#include "classlib/linux/shown_value.h"
#include "classlib/linux/signals.h"

namespace wayland {
namespace {

using linux_backend::Shown;
using linux_backend::ShownVariable;

std::int64_t Remaining(std::int64_t deadline) {
  const std::int64_t left = deadline - backend::NowMilliseconds();
  return left > 0 ? left : 0;
}

std::string Seconds() { return std::to_string(kStartLimitMilliseconds / 1000) + " s"; }

bool Fail(std::string* error, const std::string& line) {
  *error = line;
  return false;
}

// WAYLAND_SOCKET: a compositor that starts its client hands it one end of a
// socket pair by number. libwayland closes the descriptor it is given when
// the connection fails, so one that is not a socket (standard error, say) is
// refused here, before it could be lost.
wl_display* ConnectToHandedDescriptor(std::string_view text, std::string* error) {
  const std::string variable = "WAYLAND_SOCKET=" + Shown(text);
  int fd = -1;
  const auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (parsed != std::errc() || end != text.data() + text.size() || fd < 0) {
    Fail(error, variable + " is not a descriptor number");
    return nullptr;
  }
  if (fd <= STDERR_FILENO) {
    const char* names[] = {"standard input", "standard output", "standard error"};
    Fail(error, variable + " is " + names[fd] + ", not a connection to a Wayland compositor");
    return nullptr;
  }
  struct stat status{};
  if (fstat(fd, &status) != 0) {
    Fail(error, variable + " is not an open descriptor");
    return nullptr;
  }
  if (!S_ISSOCK(status.st_mode)) {
    Fail(error, variable + " is not a socket");
    return nullptr;
  }
  // Ours alone from here: no program we might start inherits it.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  unsetenv("WAYLAND_SOCKET");
  wl_display* display = wl_display_connect_to_fd(fd);
  if (!display) Fail(error, "cannot use " + variable + ": " + std::strerror(errno));
  return display;
}

// The socket's path as libwayland finds it: WAYLAND_DISPLAY (or
// "wayland-0") in XDG_RUNTIME_DIR, or WAYLAND_DISPLAY itself when absolute.
bool SocketPath(std::string* path, std::string* error) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const std::string display = name && *name ? name : "wayland-0";
  if (display.front() == '/') {
    *path = display;
  } else {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime_dir || !*runtime_dir) {
      return Fail(error, "cannot connect to the Wayland compositor " + CompositorName() +
                             ": XDG_RUNTIME_DIR is not set");
    }
    *path = std::string(runtime_dir) + "/" + display;
  }
  if (path->size() >= sizeof(sockaddr_un::sun_path)) {
    return Fail(error, "cannot connect to the Wayland compositor " + CompositorName() +
                           ": the socket's path is too long");
  }
  return true;
}

wl_display* ConnectToSocket(std::int64_t deadline, std::string* error) {
  std::string path;
  if (!SocketPath(&path, error)) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    Fail(error, std::string("cannot make a socket: ") + std::strerror(errno));
    return nullptr;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const std::string failed = "cannot connect to the Wayland compositor " + CompositorName() + ": ";
  // A local socket either connects at once or, its backlog full, says
  // EAGAIN: it is tried again until the deadline.
  while (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int reason = errno;
    if (reason == EINTR) continue;
    if (reason == EAGAIN && Remaining(deadline) > 0) {
      poll(nullptr, 0, 20);
      // A signal meanwhile ends the start, untold.
      if (!linux_backend::QuitPending()) continue;
      close(fd);
      error->clear();
      return nullptr;
    }
    close(fd);
    if (reason == ENOENT) {
      Fail(error, failed + "no such socket (is one running and WAYLAND_DISPLAY set?)");
    } else if (reason == ECONNREFUSED) {
      Fail(error, failed + "nothing listens on its socket (is one running?)");
    } else if (reason == EAGAIN) {
      Fail(error, "the Wayland compositor " + CompositorName() + " did not accept the connection within " +
                      Seconds());
    } else {
      Fail(error, failed + std::strerror(reason));
    }
    return nullptr;
  }
  // libwayland sends and receives without waiting (MSG_DONTWAIT) and polls
  // itself; the descriptor is left in the blocking mode it expects.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  wl_display* display = wl_display_connect_to_fd(fd);
  if (!display) Fail(error, failed + std::strerror(errno));
  return display;
}

// Named once, before WAYLAND_SOCKET is taken out of the environment.
std::string compositor_name;

void OnSyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener{.done = OnSyncDone};

}  // namespace

std::string CompositorName() {
  if (!compositor_name.empty()) return compositor_name;
  const char* handed = std::getenv("WAYLAND_SOCKET");
  if (handed && *handed) return "on WAYLAND_SOCKET=" + Shown(handed);
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return Shown(name && *name ? name : "wayland-0");
}

wl_display* ConnectBy(std::int64_t deadline, std::string* error) {
  compositor_name.clear();
  compositor_name = CompositorName();
  // Empty, as the program's choice of window system reads it: not set.
  const char* handed = std::getenv("WAYLAND_SOCKET");
  if (handed && *handed) return ConnectToHandedDescriptor(handed, error);
  return ConnectToSocket(deadline, error);
}

std::string WhyFailed(wl_display* display) {
  const int error = wl_display_get_error(display);
  // A protocol error event: libwayland keeps its interface and code, and
  // gives the core errors on wl_display itself errno values of their own.
  const wl_interface* interface = nullptr;
  const std::uint32_t code = wl_display_get_protocol_error(display, &interface, nullptr);
  if (interface) {
    return "sent a protocol error (" + std::string(interface->name) + ", code " + std::to_string(code) + ")";
  }
  // What libwayland cannot read: a message too short for its header
  // (EINVAL), an event it cannot take apart (EFAULT), other faults (EPROTO).
  if (error == EPROTO || error == EINVAL || error == EFAULT) {
    return "sent a message that is not valid Wayland (protocol error)";
  }
  if (error == EPIPE || error == ECONNRESET || error == 0) return "closed the connection";
  return std::string("failed: ") + std::strerror(error);
}

bool RoundTripBy(wl_display* display, std::int64_t deadline, std::string* error) {
  const auto failed = [&] {
    return Fail(error, "the Wayland compositor " + CompositorName() + " " + WhyFailed(display));
  };
  bool answered = false;
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kSyncListener, &answered);
  while (!answered) {
    if (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) break;
      continue;
    }
    // What we asked may not all be sent yet: a full socket waits for POLLOUT.
    // A closed one is read on: a protocol error may wait there, which tells
    // more than the closing does.
    short wanted = POLLIN;
    if (wl_display_flush(display) < 0) {
      if (errno == EAGAIN) {
        wanted |= POLLOUT;
      } else if (errno != EPIPE) {
        wl_display_cancel_read(display);
        break;
      }
    }
    pollfd watched{wl_display_get_fd(display), wanted, 0};
    const int ready = poll(&watched, 1, static_cast<int>(Remaining(deadline)));
    const int reason = errno;
    if (ready <= 0) {
      wl_display_cancel_read(display);
      if (ready < 0 && reason == EINTR && !linux_backend::QuitPending()) continue;
      if (ready < 0 && reason == EINTR) {
        wl_callback_destroy(sync);
        return Fail(error, "");
      }
      if (ready == 0) {
        wl_callback_destroy(sync);
        return Fail(error,
                    "the Wayland compositor " + CompositorName() + " did not answer within " + Seconds());
      }
      break;
    }
    if (!(watched.revents & (POLLIN | POLLHUP | POLLERR))) {
      wl_display_cancel_read(display);
      continue;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) break;
  }
  wl_callback_destroy(sync);
  return answered || failed();
}

}  // namespace wayland
