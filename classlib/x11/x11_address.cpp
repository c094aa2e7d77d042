/*
 * Turns a display name into the list of endpoints to try and the display number that goes with
 * them. A name that is a socket path is looked up on disk and gives one endpoint; any other is
 * split at its last slash, last colon and first dot after that, and its parts alone decide between
 * TCP and local sockets. Nothing here connects, and a false result may leave the address partly
 * changed.
 */
#include "classlib/x11/x11_address.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>

namespace x11 {
namespace {

constexpr const char* kSocketFolder = "/tmp/.X11-unix/X";
constexpr int kFirstTcpPort = 6000;

// Digits only, as a display or screen number; false for anything else.
bool ParseNumber(const std::string& text, unsigned* number) {
  // Nine digits at most, so 999999999 still fits a 32-bit unsigned. The end check below refuses
  // "1a", where the conversion stops early.
  if (text.empty() || text.size() > 9) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return error == std::errc() && end == text.data() + text.size();
}

bool LocalEndpoint(const std::string& path, bool abstract, Endpoint* endpoint) {
  const std::size_t first = abstract ? 1 : 0;
  // Keeps one byte spare: a path needs it for its closing zero, an abstract name for its leading
  // one. Both zeros come from Endpoint's initializer, so the endpoint must be passed in fresh.
  if (first + path.size() >= sizeof endpoint->local.sun_path) return false;
  endpoint->local.sun_family = AF_UNIX;
  std::memcpy(endpoint->local.sun_path + first, path.data(), path.size());
  // An abstract name counts to its last byte; a path ends at its zero.
  endpoint->local_length = static_cast<socklen_t>(abstract ? offsetof(sockaddr_un, sun_path) + 1 + path.size()
                                                           : sizeof endpoint->local);
  return true;
}

// "/path/to/socket" or "/path/to/socket.S": the socket itself when it
// exists, else the name without a screen number.
bool ParsePathToSocket(const std::string& name, DisplayAddress* address) {
  std::string path = name;
  struct stat status{};
  if (stat(path.c_str(), &status) != 0) {
    // Only a missing file lets the suffix be tried; other errors, such as denied access, end the
    // parse.
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const std::size_t dot = path.rfind('.');
    unsigned screen = 0;
    // The suffix must start with 1 to 9: "/tmp/s.1" falls back to "/tmp/s", while "/tmp/s.0" is
    // refused unless that very file exists.
    if (dot == std::string::npos || dot + 1 >= path.size() || path[dot + 1] < '1' || path[dot + 1] > '9' ||
        !ParseNumber(path.substr(dot + 1), &screen)) {
      return false;
    }
    path.resize(dot);
    if (stat(path.c_str(), &status) != 0) return false;
  }
  Endpoint endpoint;
  if (!LocalEndpoint(path, false, &endpoint)) return false;
  address->endpoints = {endpoint};
  address->number = "0";
  return true;
}

}  // namespace

bool ParseDisplayName(const std::string& whole, DisplayAddress* address) {
  if (whole.empty()) return false;
  if (whole.front() == '/') return ParsePathToSocket(whole, address);
  if (whole.rfind("unix:", 0) == 0 && whole.size() > 5 && whole[5] == '/') {
    return ParsePathToSocket(whole.substr(5), address);
  }
  std::string name = whole, protocol;
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) {
    protocol = name.substr(0, slash);
    name = name.substr(slash + 1);
  }
  // The last colon, so that "[::1]:0" splits into host "[::1]" and number "0".
  const std::size_t colon = name.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = name.substr(0, colon);
  std::string numbers = name.substr(colon + 1);
  unsigned display = 0, screen = 0;
  if (const std::size_t dot = numbers.find('.'); dot != std::string::npos) {
    if (!ParseNumber(numbers.substr(dot + 1), &screen)) return false;
    numbers.resize(dot);
  }
  if (!ParseNumber(numbers, &display)) return false;
  const bool any_protocol = protocol.empty();
  const bool tcp_protocol = protocol == "tcp" || protocol == "inet" || protocol == "inet6";
  if (!any_protocol && !tcp_protocol && protocol != "unix") return false;
  // Rebuilt from the parsed value, which drops leading zeros: ":007" gives "7", for the socket
  // path too.
  address->number = std::to_string(display);
  address->endpoints.clear();
  Endpoint tcp;
  tcp.tcp = true;
  tcp.port = static_cast<std::uint16_t>(kFirstTcpPort + display);
  if (protocol != "unix" && !host.empty() && host != "unix") {
    // "[::1]": an IPv6 address in brackets, as libxcb takes it.
    tcp.host =
        host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
    address->endpoints.push_back(tcp);
    return true;
  }
  if (tcp_protocol) return false;  // "tcp/:N" names no host to reach
  const std::string path = kSocketFolder + address->number;
  Endpoint abstract, file;
  if (!LocalEndpoint(path, true, &abstract) || !LocalEndpoint(path, false, &file)) return false;
  // ":0" gets three endpoints, "unix:0" and "unix/:0" these two.
  address->endpoints = {abstract, file};
  // Only a name without protocol or host falls back on TCP to this machine.
  if (any_protocol && host.empty()) {
    tcp.host = "localhost";
    address->endpoints.push_back(tcp);
  }
  return true;
}

}  // namespace x11
