/*
 * Runs a private dbus-daemon whose service files name the real portal and its GTK backend, so that
 * the first call to either name starts it. The constructor writes the bus configuration and the
 * environment before it spawns the daemon, then waits for its socket. SetStyle and EndPortal work
 * through commands launched on the WaylandSession with that environment, and judge the portal by
 * the text of its answers. The session is held by reference and has to outlive this object.
 */
#include "tests/support/portal_bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "tests/support/atspi_session.h"
#include "tests/support/processes.h"
#include "tests/support/waits.h"
#include "tests/support/wayland_session.h"

namespace window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

PortalBus::PortalBus(WaylandSession& session) : session_(session), dir_(MakeTestFolder("portal")) {
  fs::create_directories(dir_ + "/services");
  fs::create_directories(dir_ + "/config");
  fs::create_directories(dir_ + "/home");
  for (const auto& [name, program] :
       {std::pair{"org.freedesktop.portal.Desktop", "xdg-desktop-portal"},
        std::pair{"org.freedesktop.impl.portal.desktop.gtk", "xdg-desktop-portal-gtk"}}) {
    std::ofstream(dir_ + "/services/" + name + ".service")
        << "[D-BUS Service]\nName=" << name << "\nExec=/usr/libexec/" << program << "\n";
  }
  address_ = "unix:path=" + dir_ + "/bus";
  std::string config = SessionBusConfig(address_);
  // The folder has to stand inside the configuration's root element, so it goes in just before the
  // first policy; without a policy in the text, insert would throw.
  config.insert(config.find("<policy"), "<servicedir>" + dir_ + "/services</servicedir>");
  std::ofstream(dir_ + "/bus.conf") << config;
  // What the portal is started with, and what gsettings writes to.
  env_ = session_.ClientEnvironment();
  env_.insert({{"DBUS_SESSION_BUS_ADDRESS", address_},
               {"XDG_CURRENT_DESKTOP", "GNOME"},
               {"GSETTINGS_BACKEND", "keyfile"},
               {"XDG_CONFIG_HOME", dir_ + "/config"},
               {"HOME", dir_ + "/home"},
               {"GDK_BACKEND", "wayland"},
               {"NO_AT_BRIDGE", "1"}});
  // insert leaves a key that is already there alone, and ClientEnvironment sets this one to an
  // empty string, so the bus address has to be assigned.
  env_["DBUS_SESSION_BUS_ADDRESS"] = address_;
  // Its own process group takes in the portal it starts, so that Stop ends them all.
  pid_ = Spawn({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + dir_ + "/bus.conf"},
               EnvironmentWith(env_), dir_ + "/bus.log", true);
  if (!WaitUntil([&] { return fs::exists(dir_ + "/bus"); }, 20s))
    ADD_FAILURE() << "the session bus did not start: " << ReadFile(dir_ + "/bus.log");
}

PortalBus::~PortalBus() {
  Stop(pid_, true);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void PortalBus::SetStyle(const std::string& style) {
  Child set =
      session_.Launch({"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", style}, env_);
  ASSERT_EQ(WaitExit(set, 20s), 0) << "gsettings failed: " << set.Stderr();
  const std::string expected = style == "prefer-dark" ? "uint32 1" : "uint32 0";
  std::string said;
  const bool told = WaitUntil(
      [&] {
        said = Call(
            "org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop "
            "org.freedesktop.portal.Settings.Read org.freedesktop.appearance color-scheme");
        return said.find(expected) != std::string::npos;
      },
      30s);
  ASSERT_TRUE(told) << "the portal does not tell " << style << ": " << said << ReadFile(dir_ + "/bus.log");
}

void PortalBus::EndPortal() {
  const std::string said = Call(
      "org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
      "org.freedesktop.portal.Desktop");
  // "(uint32 PID,)"
  const std::size_t number = said.find("uint32 ");
  ASSERT_NE(number, std::string::npos) << "the portal has no process: " << said;
  // For "(uint32 4321,)" the digits start 7 characters after the match, and stoi stops at the
  // comma: 4321.
  pid_t portal = std::stoi(said.substr(number + 7));
  // The daemon leads its own process group and what it activates stays in it, so a portal from any
  // other bus fails here before it could be stopped.
  ASSERT_EQ(getpgid(portal), pid_) << "the portal was not started by this bus";
  Stop(portal);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Call(
                   "org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                   "org.freedesktop.portal.Desktop")
                   .find("false") != std::string::npos;
      },
      20s))
      << "the portal's name stayed owned";
}

std::string PortalBus::Call(const std::string& call) {
  // The shell splits the call at its blanks: the first three words become destination, path and
  // method, and shift 3 leaves the method's arguments in "$@". The text is parsed as shell code,
  // so an argument with blanks needs quotes of its own.
  Child gdbus = session_.Launch(
      {"sh", "-c",
       "set -- " + call +
           "; dest=$1 path=$2 method=$3; shift 3; exec gdbus call --session --dest \"$dest\" --object-path "
           "\"$path\" --method \"$method\" \"$@\" >'" +
           dir_ + "/answer.txt'"},
      env_);
  WaitExit(gdbus, 30s);
  return ReadFile(dir_ + "/answer.txt") + gdbus.Stderr();
}

}  // namespace window_test
