// Where the X display's name sends the start's check: the sockets and hosts
// libxcb tries for it, in its order, and the names it refuses.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "classlib/x11/x11_address.h"

namespace {

// Each endpoint as "@abstract", "path" or "tcp host:port"; empty where the
// name is refused.
std::vector<std::string> Endpoints(const std::string& name, std::string* number = nullptr) {
  x11::DisplayAddress address;
  if (!x11::ParseDisplayName(name, &address)) return {};
  if (number) *number = address.number;
  std::vector<std::string> shown;
  for (const x11::Endpoint& endpoint : address.endpoints) {
    if (endpoint.tcp) {
      shown.push_back("tcp " + endpoint.host + ":" + std::to_string(endpoint.port));
    } else if (endpoint.local.sun_path[0] == '\0') {
      const std::size_t header = offsetof(sockaddr_un, sun_path) + 1;
      shown.push_back("@" + std::string(endpoint.local.sun_path + 1, endpoint.local_length - header));
    } else {
      shown.push_back(endpoint.local.sun_path);
    }
  }
  return shown;
}

TEST(DisplayAddress, NamesAreReadAsLibxcbReadsThem) {
  // A socket of the test's own, for the path forms.
  const std::string socket_path = testing::TempDir() + "display-address-" + std::to_string(getpid());
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un bound{};
  bound.sun_family = AF_UNIX;
  socket_path.copy(bound.sun_path, sizeof bound.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  const std::vector<std::string> local5 = {"@/tmp/.X11-unix/X5", "/tmp/.X11-unix/X5"};
  std::vector<std::string> fallback5 = local5;
  fallback5.push_back("tcp localhost:6005");
  const struct {
    std::string name;
    std::vector<std::string> endpoints;
    std::string number;
  } cases[] = {
      {":5", fallback5, "5"},
      {":5.1", fallback5, "5"},
      {"unix:5", local5, "5"},
      {"unix/:5.0", local5, "5"},
      {"box.example:3", {"tcp box.example:6003"}, "3"},
      {"tcp/[::1]:3.2", {"tcp ::1:6003"}, "3"},
      {socket_path, {socket_path}, "0"},
      {socket_path + ".2", {socket_path}, "0"},
      {"unix:" + socket_path, {socket_path}, "0"},
      // Refused: no number, a screen that is no number, a protocol that
      // names no host or is unknown, a socket that is not there.
      {"", {}, ""},
      {"box", {}, ""},
      {":", {}, ""},
      {":5.x", {}, ""},
      {":x", {}, ""},
      {"tcp/:5", {}, ""},
      {"decnet/box:5", {}, ""},
      {socket_path + "-missing", {}, ""},
      {socket_path + ".0", {}, ""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    std::string number;
    EXPECT_EQ(Endpoints(each.name, &number), each.endpoints);
    EXPECT_EQ(number, each.number);
  }
  close(listener);
  std::filesystem::remove(socket_path);
}

}  // namespace
