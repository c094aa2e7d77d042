// A session bus of a test's own beside its compositor, on which the real
// desktop portal (xdg-desktop-portal) and its GTK backend start when first
// called (bus activation), with GNOME's settings in a key file of the
// test's own: what a program on it (ours, or a libadwaita one) reads as the
// desktop's light or dark style.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace window_test {

class WaylandSession;

class PortalBus {
 public:
  explicit PortalBus(WaylandSession& session);
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  const std::string& Address() const { return address_; }
  const std::string& Folder() const { return dir_; }
  // What a program on this bus is started with: the compositor's client
  // environment, the bus, GNOME's desktop and the settings file.
  const std::map<std::string, std::string>& Environment() const { return env_; }

  // Sets GNOME's style ("prefer-dark", "default") as its settings would, and
  // waits until the portal (started by the question where it is not yet
  // running) tells it: 1 for dark, 0 for none.
  void SetStyle(const std::string& style);

  // Ends the portal (started by this bus, so ours to end) and waits until
  // the bus says its name has no owner.
  void EndPortal();

 private:
  // gdbus's answer to a call: "DEST PATH INTERFACE.METHOD [ARGS...]", its
  // error where it fails.
  std::string Call(const std::string& call);

  WaylandSession& session_;
  std::string dir_, address_;
  std::map<std::string, std::string> env_;
  pid_t pid_ = -1;
};

}  // namespace window_test
