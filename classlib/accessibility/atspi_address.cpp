// D-Bus addresses: `kind:key=value,key=value` entries separated by `;`, each
// value with %xx escapes for the bytes that are not plain.
#include "classlib/accessibility/atspi_address.h"

#include <cstddef>
#include <cstring>
#include <optional>

namespace atspi {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes an address may hold unescaped; every other one must be written
// as %xx (as libdbus insists, too).
bool Plain(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c != '\0' && std::strchr("-_/.\\*", c) != nullptr);
}

// The value with its escapes undone; nothing for a broken escape.
std::optional<std::string> Unescaped(const std::string& value) {
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      if (!Plain(value[i])) return std::nullopt;
      bytes += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = HexDigit(value[i + 1]), low = HexDigit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return bytes;
}

// One `unix:` entry's socket; nothing where it names none, or more than one.
std::optional<LocalSocket> UnixSocket(const std::string& entry) {
  constexpr const char* kKind = "unix:";
  if (entry.compare(0, std::strlen(kKind), kKind) != 0) return std::nullopt;
  std::optional<std::string> path, abstract;
  std::size_t start = std::strlen(kKind);
  while (start <= entry.size()) {
    std::size_t end = entry.find(',', start);
    if (end == std::string::npos) end = entry.size();
    const std::string pair = entry.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) return std::nullopt;
    const std::string key = pair.substr(0, equals);
    const auto value = Unescaped(pair.substr(equals + 1));
    if (!value || value->empty() || value->find('\0') != std::string::npos) return std::nullopt;
    if (key == "path" && !path && !abstract) {
      path = value;
    } else if (key == "abstract" && !path && !abstract) {
      abstract = value;
    } else if (key != "guid") {
      // tmpdir=, dir= and runtime= only make sense to a server; anything
      // else is not an address we understand.
      return std::nullopt;
    }
  }
  LocalSocket socket;
  socket.address.sun_family = AF_UNIX;
  const std::size_t room = sizeof socket.address.sun_path;
  if (path) {
    if (path->size() >= room) return std::nullopt;
    std::memcpy(socket.address.sun_path, path->data(), path->size());
    socket.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path->size() + 1);
  } else if (abstract) {
    if (abstract->size() + 1 > room) return std::nullopt;
    std::memcpy(socket.address.sun_path + 1, abstract->data(), abstract->size());
    socket.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract->size());
  } else {
    return std::nullopt;
  }
  return socket;
}

}  // namespace

std::vector<LocalSocket> LocalSockets(const std::string& address) {
  std::vector<LocalSocket> sockets;
  std::size_t start = 0;
  while (start < address.size()) {
    std::size_t end = address.find(';', start);
    if (end == std::string::npos) end = address.size();
    if (const auto socket = UnixSocket(address.substr(start, end - start))) sockets.push_back(*socket);
    start = end + 1;
  }
  return sockets;
}

}  // namespace atspi
