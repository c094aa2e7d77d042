// The program beside peers that are broken or hostile, as anyone who can set
// an X property or own a name on the session bus could make them: a bus that
// never accepts, addresses that would run a program or send a file's bytes
// away, forged registry signals and calls with wrong arguments. Each peer is
// a socket made here or the small Gio client bus_peer.py; the buses and the
// registry are the real ones (tests/support/atspi_session.h).
#include <X11/Xatom.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/atspi_session.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);

// A value as a D-Bus address writes it: every byte but the plain ones as %xx.
std::string Escaped(const std::string& value) {
  std::string out;
  for (const unsigned char c : value) {
    if (std::isalnum(c) || std::strchr("-_/.\\*", c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    }
  }
  return out;
}

// A unix socket that listens but never accepts, its backlog already full: a
// blocking connect() to it waits for good.
class FullBacklog {
 public:
  // `name` is a path, or an abstract name where `abstract`.
  FullBacklog(const std::string& name, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t length = name.size();
    if (abstract) {
      name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
      length += 1;
    } else {
      name.copy(address.sun_path, sizeof address.sun_path - 1);
      length += 1;
    }
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 0) != 0)
      ADD_FAILURE() << "cannot listen on " << name;
    // Connects until the kernel turns one away for want of room.
    for (int i = 0; i < 8 && !full_; ++i) {
      const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      clients_.push_back(client);
      full_ = connect(client, reinterpret_cast<sockaddr*>(&address), size) != 0 && errno == EAGAIN;
    }
    address_ = (abstract ? "unix:abstract=" : "unix:path=") + Escaped(name);
  }
  ~FullBacklog() {
    for (const int client : clients_) close(client);
    close(listener_);
  }
  bool Full() const { return full_; }
  const std::string& Address() const { return address_; }

 private:
  int listener_ = -1;
  std::vector<int> clients_;
  bool full_ = false;
  std::string address_;
};

// A TCP listener on the loopback that never accepts: whatever reaches it
// waits in its queue.
class TcpListener {
 public:
  TcpListener() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "cannot listen on the loopback";
    port_ = ntohs(address.sin_port);
  }
  ~TcpListener() { close(listener_); }
  int Port() const { return port_; }
  // Whether anyone connected.
  bool Reached() const {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return false;
    close(client);
    return true;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
};

// Where the program is told of its accessibility bus.
enum class Source { kEnvironment, kDisplay, kSessionBus };

const char* NameOf(Source source) {
  switch (source) {
    case Source::kEnvironment: return "AT_SPI_BUS_ADDRESS";
    case Source::kDisplay: return "the display's AT_SPI_BUS";
    case Source::kSessionBus: return "the session bus's org.a11y.Bus";
  }
  return "";
}

// An X session and a session bus on which the tests give the program its
// accessibility bus's address in each of the three ways.
class Sources {
 public:
  Sources() : dir_(MakeTestFolder("bus-peers")) {}
  ~Sources() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::string& Folder() const { return dir_; }
  XSession& Session() { return session_; }

  // Starts the program with the address given from `source` (and the
  // session bus at `session_bus` where that is not the source), and checks
  // that its window shows a reading and closes as ever, saying nothing; the
  // window with its reading is kept as `artefact` where one is named.
  void ExpectReadingWith(Source source, const std::string& address, const std::string& session_bus = "",
                         const std::string& artefact = "") {
    SCOPED_TRACE(std::string(NameOf(source)) + ": " + address);
    Display* display = session_.Connection();
    const Atom property = XInternAtom(display, "AT_SPI_BUS", False);
    std::map<std::string, std::string> env = {{"AT_SPI_BUS_ADDRESS", ""},
                                              {"DBUS_SESSION_BUS_ADDRESS", session_bus},
                                              {"HOME", dir_ + "/home"},
                                              {"XDG_RUNTIME_DIR", dir_ + "/runtime"}};
    fs::create_directories(dir_ + "/home");
    fs::create_directories(dir_ + "/runtime");
    fs::permissions(dir_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::unique_ptr<AtspiClient> launcher;
    switch (source) {
      case Source::kEnvironment: env["AT_SPI_BUS_ADDRESS"] = address; break;
      case Source::kDisplay:
        XChangeProperty(display, DefaultRootWindow(display), property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(address.data()),
                        static_cast<int>(address.size()));
        XSync(display, False);
        break;
      case Source::kSessionBus: {
        env["DBUS_SESSION_BUS_ADDRESS"] = buses_.Environment()["DBUS_SESSION_BUS_ADDRESS"];
        launcher = std::make_unique<AtspiClient>(
            ZARNCPU_BUS_PEER,
            std::map<std::string, std::string>{{"PEER_BUS", env["DBUS_SESSION_BUS_ADDRESS"]}});
        const auto owned = launcher->Ask("own " + address, 20s);
        ASSERT_EQ(owned.size(), 1u) << launcher->Errors();
        ASSERT_EQ(owned[0].kind, "ok") << "org.a11y.Bus is taken";
        break;
      }
    }
    Started program = session_.Start({kProgram}, env);
    if (source == Source::kDisplay) {
      XDeleteProperty(display, DefaultRootWindow(display), property);
      XSync(display, False);
    }
    ASSERT_NE(program.window, 0u) << program.failure;
    const auto reading = WaitForReading(session_, program.window, program.child, 10s);
    EXPECT_TRUE(reading) << "no reading appeared";
    if (reading && !artefact.empty()) reading->first.SaveArtefact(artefact);
    session_.RequestClose(program.window);
    EXPECT_EQ(WaitExit(program.child, 10s), 0);
    EXPECT_EQ(program.child.Stderr(), "");
  }

 private:
  std::string dir_;
  XSession session_;
  AccessibilityBuses buses_;  // for its session bus
};

constexpr Source kSources[] = {Source::kEnvironment, Source::kDisplay, Source::kSessionBus};

// A bus whose backlog is full, from wherever its address comes: the window
// shows its readings as if there were no bus (the connect is given up after
// a few seconds), instead of never appearing or freezing after its first
// paint.
TEST(BusPeers, ABusThatNeverAcceptsFreezesNothing) {
  Sources sources;
  const FullBacklog by_path(sources.Folder() + "/full.socket", false);
  const FullBacklog by_name(sources.Folder() + "/full-abstract", true);
  ASSERT_TRUE(by_path.Full() && by_name.Full()) << "the backlog never filled";
  for (const Source source : kSources) {
    sources.ExpectReadingWith(source, by_path.Address(), "",
                              "bus_full_backlog_" + std::to_string(static_cast<int>(source)) + ".ppm");
  }
  sources.ExpectReadingWith(Source::kEnvironment, by_name.Address());
}

// Addresses that would run a program, send a file's first bytes to a host,
// or connect to a host at all, from each source (and as the session bus's
// own address): nothing runs, nothing arrives, and the window works.
TEST(BusPeers, AddressesThatRunOrSendSomethingAreIgnored) {
  Sources sources;
  const TcpListener listener;
  const std::string ran = sources.Folder() + "/ran", nonce = sources.Folder() + "/nonce";
  std::ofstream(nonce) << "0123456789abcdef";
  const std::string port = std::to_string(listener.Port());
  const std::string run = "unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=" + Escaped("touch " + ran);
  const std::string addresses[] = {
      run,
      "nonce-tcp:host=127.0.0.1,port=" + port + ",noncefile=" + Escaped(nonce),
      "tcp:host=127.0.0.1,port=" + port,
      // Where nothing listens, the next entry would be tried.
      "unix:path=" + Escaped(sources.Folder() + "/nothing") + ";" + run,
  };
  for (const Source source : kSources) {
    for (const std::string& address : addresses) {
      sources.ExpectReadingWith(source, address);
      EXPECT_FALSE(fs::exists(ran)) << NameOf(source) << ": a program ran for " << address;
      EXPECT_FALSE(listener.Reached()) << NameOf(source) << ": a connection reached " << address;
    }
  }
  sources.ExpectReadingWith(Source::kEnvironment, "", run);
  EXPECT_FALSE(fs::exists(ran)) << "a program ran for the session bus's address";
}

// The program on a real accessibility bus with the real registry, and a peer
// on that bus.
struct OnTheBus {
  AccessibilityBuses buses;
  XSession session;
  std::map<std::string, std::string> env = buses.Environment();
  AtspiClient client{ZARNCPU_ATSPI_CLIENT, env};
  Started program = session.Start({kProgram}, env);
  AtspiClient peer{ZARNCPU_BUS_PEER, {{"PEER_BUS", env["AT_SPI_BUS_ADDRESS"]}}};
  std::string pid = std::to_string(program.child.pid);

  // How often the registry lists the program, once it has handled all that
  // was sent to it before; -1 where the peer could not say.
  int Listed() {
    const auto answer = peer.Ask("listed " + pid, 30s);
    if (answer.size() != 1 || answer[0].kind != "listed") return -1;
    return std::stoi(answer[0]["count"]);
  }
  void Close() {
    session.RequestClose(program.window);
    EXPECT_EQ(WaitExit(program.child, 10s), 0);
    EXPECT_EQ(program.child.Stderr(), "");
  }
};

// Registered once: with the registry started on demand by its own Embed
// (which announces itself with Available as it starts), after 50 Available
// signals forged by another client, and again once when a new registry
// takes over.
TEST(BusPeers, TheRegistryListsTheProgramOnce) {
  OnTheBus bus;
  ASSERT_NE(bus.program.window, 0u) << bus.program.failure;
  const auto registered = bus.client.Ask("apps " + bus.pid, 30s);
  ASSERT_EQ(registered.size(), 1u) << bus.client.Errors();
  ASSERT_EQ(registered[0].kind, "ok") << "the program never showed up on the accessibility bus";
  EXPECT_EQ(bus.Listed(), 1) << bus.peer.Errors();
  const auto forged = bus.peer.Ask("forge 50", 30s);
  ASSERT_EQ(forged.size(), 1u) << bus.peer.Errors();
  EXPECT_EQ(bus.Listed(), 1) << "forged signals made it embed again";

  // The registry ends and the bus starts another, which announces itself.
  const auto restarted = bus.peer.Ask("new-registry", 30s);
  ASSERT_EQ(restarted.size(), 1u) << bus.peer.Errors();
  ASSERT_EQ(restarted[0].kind, "ok") << restarted[0]["value"];
  EXPECT_TRUE(WaitUntil([&] { return bus.Listed() == 1; }, 20s)) << "the new registry never got it";
  bus.peer.Ask("forge 50", 30s);
  EXPECT_EQ(bus.Listed(), 1);
  bus.Close();
}

// Wrong arguments get InvalidArgs, not a default answer; paths are read as
// written; only the registry sets the application's id.
TEST(BusPeers, WrongArgumentsAreRefused) {
  OnTheBus bus;
  ASSERT_NE(bus.program.window, 0u) << bus.program.failure;
  const auto registered = bus.client.Ask("apps " + bus.pid, 30s);
  ASSERT_EQ(registered.size(), 1u) << bus.client.Errors();
  const auto named = bus.peer.Ask("name " + bus.pid, 20s);
  ASSERT_EQ(named.size(), 1u) << bus.peer.Errors();
  const std::string program = named[0]["value"];
  const std::string root = "/org/a11y/atspi/accessible/root", objects = "/org/a11y/atspi/accessible/";
  const std::string frame = objects + "w1_0";
  const std::string invalid = "org.freedesktop.DBus.Error.InvalidArgs";
  const struct {
    std::string path, interface, member, args, answer;  // answer: an error's name, or "ok"
  } calls[] = {
      {frame, "org.a11y.atspi.Component", "GetExtents", "(uint32 0,)", "ok"},
      {frame, "org.a11y.atspi.Component", "GetExtents", "", invalid},
      {frame, "org.a11y.atspi.Component", "GetExtents", "(0,)", invalid},
      {frame, "org.a11y.atspi.Component", "GetExtents", "(uint32 3,)", invalid},
      {frame, "org.a11y.atspi.Component", "GetPosition", "(uint32 4294967295,)", invalid},
      {frame, "org.a11y.atspi.Component", "Contains", "(1, 1)", invalid},
      {frame, "org.a11y.atspi.Component", "GetAccessibleAtPoint", "(1, 1, uint32 3)", invalid},
      {frame, "org.a11y.atspi.Component", "GetSize", "(uint32 0,)", invalid},
      {frame, "org.a11y.atspi.Accessible", "GetChildAtIndex", "(0,)", "ok"},
      {frame, "org.a11y.atspi.Accessible", "GetChildAtIndex", "('s',)", invalid},
      {frame, "org.a11y.atspi.Accessible", "GetChildAtIndex", "", invalid},
      {frame, "org.a11y.atspi.Accessible", "GetRole", "(0,)", invalid},
      // Only a part that can be pressed has an action.
      {frame, "org.a11y.atspi.Action", "DoAction", "(0,)", "org.freedesktop.DBus.Error.UnknownMethod"},
      {frame, "org.freedesktop.DBus.Properties", "Get", "('org.a11y.atspi.Action', 'NActions')",
       "org.freedesktop.DBus.Error.UnknownProperty"},
      {root, "org.a11y.atspi.Application", "GetLocale", "(uint32 6,)", invalid},
      {root, "org.a11y.atspi.Application", "GetLocale", "(0,)", invalid},
      {root, "org.freedesktop.DBus.Properties", "Get", "('org.a11y.atspi.Accessible',)", invalid},
      {root, "org.freedesktop.DBus.Properties", "GetAll", "(0,)", invalid},
      {root, "org.freedesktop.DBus.Properties", "Set", "('org.a11y.atspi.Application', 'Id')", invalid},
      {root, "org.freedesktop.DBus.Properties", "Set", "('org.a11y.atspi.Application', 'Id', <7>)",
       "org.freedesktop.DBus.Error.AccessDenied"},
      {root, "org.freedesktop.DBus.Properties", "Set", "('org.a11y.atspi.Accessible', 'Name', <'x'>)",
       "org.freedesktop.DBus.Error.PropertyReadOnly"},
      {frame, "org.a11y.atspi.Accessible", "GetRole", "", "ok"},
      {objects + "w4294967297_0", "org.a11y.atspi.Accessible", "GetRole", "",
       "org.freedesktop.DBus.Error.UnknownObject"},
      {objects + "w01_000", "org.a11y.atspi.Accessible", "GetRole", "",
       "org.freedesktop.DBus.Error.UnknownObject"},
  };
  auto application_id = [&] {
    const auto id =
        bus.peer.Ask("call " + program + " " + root +
                         " org.freedesktop.DBus.Properties Get ('org.a11y.atspi.Application', 'Id')",
                     20s);
    EXPECT_EQ(id.size(), 1u) << bus.peer.Errors();
    return id.empty() ? std::string() : id[0].kind + " " + id[0]["value"];
  };
  const std::string id = application_id();
  EXPECT_NE(id.find("ok (<"), std::string::npos) << id;
  for (const auto& call : calls) {
    SCOPED_TRACE(call.path + " " + call.member + call.args);
    const auto answer = bus.peer.Ask(
        "call " + program + " " + call.path + " " + call.interface + " " + call.member + " " + call.args,
        20s);
    ASSERT_EQ(answer.size(), 1u) << bus.peer.Errors();
    EXPECT_EQ(answer[0].kind == "ok" ? "ok" : answer[0]["value"], call.answer) << answer[0]["value"];
  }
  EXPECT_EQ(application_id(), id) << "the registry's id was not kept";
  bus.Close();
}

}  // namespace
}  // namespace window_test
