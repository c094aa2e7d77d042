// Reading a D-Bus address as the program accepts it: only a socket on this
// machine (unix:path= or unix:abstract=). Every other kind is left out,
// because an address can come from anyone who can set an X property or own a
// name on the session bus: unixexec: would run a program, nonce-tcp: would
// send a file's bytes, tcp: reaches another host, autolaunch: starts a bus.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>
#include <vector>

namespace atspi {

struct LocalSocket {
  sockaddr_un address{};
  socklen_t length = 0;  // what connect() is given: abstract names count exactly
};

// The local sockets an address names, in its order (`;` separates
// alternatives); entries of any other kind, or malformed ones, are skipped.
std::vector<LocalSocket> LocalSockets(const std::string& address);

}  // namespace atspi
