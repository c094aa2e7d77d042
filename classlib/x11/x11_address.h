// Where the X display's name (DISPLAY) says its server listens, read as
// libxcb reads it, so that the start's check reaches the same server that
// Xlib then opens: ":N" and ":N.S" (the abstract socket
// "@/tmp/.X11-unix/XN", then that path, then TCP on this machine), "unix:N"
// and "unix/:N" (the sockets only), "/path/to/socket[.S]" (that socket
// alone), "host:N" and "tcp/host:N" (TCP port 6000 + N).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>
#include <vector>

namespace x11 {

struct Endpoint {
  bool tcp = false;
  sockaddr_un local{};  // a local socket: a path, or an abstract name (sun_path[0] == 0)
  socklen_t local_length = 0;
  std::string host;  // TCP: the host and the port
  std::uint16_t port = 0;
};

struct DisplayAddress {
  std::vector<Endpoint> endpoints;  // tried in order
  std::string number;               // the display number, as authority entries name it
};

// False where libxcb would not parse the name either.
bool ParseDisplayName(const std::string& name, DisplayAddress* address);

}  // namespace x11
