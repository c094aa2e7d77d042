// Which accessibility bus addresses the program will connect to: a socket on
// this machine, and nothing that runs a program, reads a file or reaches
// another host, however the address is spelt.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/accessibility/atspi_address.h"

namespace {

// Each socket as "path" or "@abstract", checking the length connect() gets.
std::vector<std::string> Names(const std::string& address) {
  std::vector<std::string> names;
  for (const atspi::LocalSocket& socket : atspi::LocalSockets(address)) {
    const char* name = socket.address.sun_path;
    const std::size_t header = offsetof(sockaddr_un, sun_path);
    if (name[0] == '\0') {
      const std::string abstract(name + 1, socket.length - header - 1);
      names.push_back("@" + abstract);
    } else {
      EXPECT_EQ(socket.length, header + std::strlen(name) + 1) << name;
      names.push_back(name);
    }
  }
  return names;
}

TEST(BusAddress, OnlyLocalSocketsAreTaken) {
  // Room for a path and its NUL, or a NUL and an abstract name.
  const std::string fits(sizeof(sockaddr_un::sun_path) - 1, 'p'), too_long = fits + "p";
  const struct {
    std::string address;
    std::vector<std::string> sockets;
  } cases[] = {
      {"unix:path=/run/user/1000/at-spi/bus_0,guid=0f1e2d3c", {"/run/user/1000/at-spi/bus_0"}},
      {"unix:abstract=/tmp/dbus-Ab12", {"@/tmp/dbus-Ab12"}},
      {"unix:path=/a;unix:abstract=b", {"/a", "@b"}},
      // What would run a program, send a file's bytes, reach another host or
      // start a bus, alone or among others.
      {"unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=true", {}},
      {"nonce-tcp:host=127.0.0.1,port=4,noncefile=/etc/passwd", {}},
      {"tcp:host=example.org,port=4", {}},
      {"autolaunch:", {}},
      {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", {}},
      {"systemd:", {}},
      {"unixexec:path=/bin/sh;tcp:host=h,port=1;unix:path=/ok", {"/ok"}},
      {"UNIX:path=/a", {}},
      // Keys a server listens with, or none we know.
      {"unix:tmpdir=/tmp", {}},
      {"unix:runtime=yes", {}},
      {"unix:path=/a,argv0=sh", {}},
      {"unix:path=/a,abstract=b", {}},
      {"unix:path=/a,path=/b", {}},
      {"unix:", {}},
      {"unix:guid=0f1e", {}},
      // Escapes: undone in the value, never a separator; broken ones and
      // bytes that must be escaped spoil the entry alone.
      {"unix:path=/a%3bunixexec%3apath%3d/bin/sh", {"/a;unixexec:path=/bin/sh"}},
      {"unix:path=/a%3bunixexec:path=/bin/sh", {}},
      {"unix:path=/a;unixexec:path=/bin/sh", {"/a"}},
      {"unix:path=/a%2Cb%3D", {"/a,b="}},
      {"unix:path=/a%2;unix:path=/b", {"/b"}},
      {"unix:path=/a%zz", {}},
      {"unix:path=/a b", {}},
      {"unix:path=/a%00b", {}},
      {"unix:path=", {}},
      {"unix:abstract=", {}},
      {";;unix:path=/a;", {"/a"}},
      // What fits the socket address, and what does not.
      {"unix:path=" + fits, {fits}},
      {"unix:path=" + too_long, {}},
      {"unix:abstract=" + fits, {"@" + fits}},
      {"unix:abstract=" + too_long, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.address), c.sockets) << c.address;
}

}  // namespace
