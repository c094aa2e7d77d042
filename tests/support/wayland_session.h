// A private Wayland session for window tests: a real compositor started
// headless (weston, or sway as the user nobody) or nested on a private Xvfb
// (GNOME's mutter, KDE's KWin, whose output takes a fractional scale, and
// weston again, which there has a seat: a pointer and a keyboard that xdotool
// drives), with its own XDG_RUNTIME_DIR in the build tree (sway's in /tmp
// where nobody cannot reach the build tree), at an output scale of the test's
// choosing; and helpers to start the program on it alone, screenshot the
// output, and find the program's face there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/image.h"
#include "tests/support/processes.h"
#include "tests/support/x_session.h"

namespace window_test {

enum class Compositor { kWeston, kSway, kMutter, kKwin, kWestonOnX11 };
const char* NameOf(Compositor compositor);

// Where the face lies in a screenshot, in device pixels.
struct FaceOnScreen {
  int left = 0, top = 0, width = 0, height = 0;
  Image face;  // the client area's pixels
};

class WaylandSession {
 public:
  // Starts the compositor; throws when it does not come up (naming why).
  // scale: integer for weston, sway and mutter; KWin takes fractions too.
  WaylandSession(Compositor compositor, double scale);
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  Compositor Kind() const { return compositor_; }
  double Scale() const { return scale_; }
  const std::string& SocketName() const { return socket_; }
  // The Xvfb that mutter, KWin or weston on X11 runs nested on; null for
  // the others.
  XSession* Host() const { return host_.get(); }

  // Starts a program connected to this compositor, with no X display in
  // reach unless env names one.
  Child Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  // The whole output as the compositor shows it, in device pixels.
  Image Screenshot();
  // Waits until the face shows on the output (with a reading if asked).
  std::optional<FaceOnScreen> WaitForFace(bool with_reading, std::chrono::milliseconds timeout);
  // sway's view of its windows (swaymsg -t get_tree), as JSON text.
  std::string SwayTree();
  // Runs a command of sway's (swaymsg), as its user would.
  void SwayCommand(const std::string& command);
  // Asks sway to close the program's window, as its kill binding does.
  void SwayKill(const std::string& app_id);
  // Ends the compositor, as a crash would.
  void KillCompositor();
  // What a client of this compositor is started with: its XDG_RUNTIME_DIR
  // and WAYLAND_DISPLAY, and neither an X display nor a session bus.
  std::map<std::string, std::string> ClientEnvironment() const;

 private:
  void StartWeston(bool on_x11);
  void StartSway();
  void StartMutter();
  void StartKwin();
  std::string ScaleText() const;
  bool WaitForSocket(std::chrono::milliseconds timeout);

  Compositor compositor_;
  double scale_;
  std::string dir_;          // the session's folder in the build tree
  std::string runtime_dir_;  // its XDG_RUNTIME_DIR, mode 0700
  std::string outside_dir_;  // sway's folder in /tmp, where nobody cannot reach dir_
  std::string socket_;
  pid_t pid_ = -1;
  std::unique_ptr<XSession> host_;
  int shots_ = 0;
};

// The face in a screenshot: the bounding box of the panel's own blue, which
// nothing else on the output shows.
std::optional<FaceOnScreen> FindFace(const Image& screen);

// The message box's client area in a screenshot: where its face colour runs
// longer than any frame button's.
std::optional<FaceOnScreen> FindMessageBox(const Image& screen);

// A value of the first object in sway's tree whose "app_id" is app_id, e.g.
// "name" or "geometry"'s "width"; empty if none.
std::string SwayField(const std::string& tree, const std::string& app_id, const std::string& path);

// Reads a binary PPM (P6) file.
Image ReadPpm(const std::string& path);
// Reads an opaque PNG file (weston's screenshots).
Image ReadPng(const std::string& path);

}  // namespace window_test
