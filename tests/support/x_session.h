// A private X session for window tests: Xvfb on a display number it picks
// itself, a real EWMH window manager (openbox, or the GNOME- and XFCE-family
// metacity and xfwm4), and helpers to start the
// program, find its window, read its properties and pixels, and close it as
// the window manager's close button does.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/image.h"
#include "tests/support/proc_status.h"
#include "tests/support/processes.h"

namespace window_test {

// A started program and its window (0 if none came: `failure` says why).
struct Started {
  Child child;
  Window window = 0;
  Clock::time_point window_seen;  // when the window was first found on the server
  std::string failure;
};

enum class WindowManager { kNone, kOpenbox, kMetacity, kXfwm4 };
const char* NameOf(WindowManager window_manager);

class XSession {
 public:
  // dpi: written to the root window's resources as Xft.dpi when given.
  // authority_file: where given, the server admits only the clients that
  // send a cookie from that file (Xvfb -auth), this session's own too.
  explicit XSession(std::optional<int> dpi = std::nullopt,
                    WindowManager window_manager = WindowManager::kOpenbox,
                    const std::string& authority_file = {});
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& DisplayName() const { return display_name_; }
  Display* Connection() const { return display_; }

  // Starts a program on this display with extra environment entries.
  Child Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  // Launches a program and waits for its window; gives up at once if the
  // program ends first.
  Started Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The top-level client window whose _NET_WM_PID is pid, once it is mapped.
  Window WaitForWindow(pid_t pid, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds poll = std::chrono::milliseconds(10));
  // A top-level client window larger than 1x1 whose title is exactly `title`.
  Window WaitForWindowTitled(const std::string& title, std::chrono::milliseconds timeout);

  std::string Utf8Property(Window window, const char* name);
  std::vector<std::string> AtomListProperty(Window window, const char* name);
  std::pair<std::string, std::string> WmClass(Window window);
  std::vector<long> CardinalListProperty(Window window, const char* name);
  std::pair<int, int> ClientSize(Window window);
  // The top-left corner of the window's frame (or of the window itself where
  // nothing frames it), in root coordinates.
  std::pair<int, int> FramePosition(Window window);
  Image Capture(Window window);
  // Keeps the window's contents readable after it is gone (through the
  // Composite extension): what it showed last, for CaptureRetained.
  Pixmap RetainContents(Window window);
  Image CaptureRetained(Pixmap contents, int width, int height);
  // The cell height (ascent + descent) of the face that fontconfig and Xft
  // pick for a family at a pixel size, as the program's X11 backend does.
  int FontCellHeight(const std::string& family, double pixels);
  // One line of text drawn by Xft in the face fontconfig picks for the
  // request, as the program's X11 backend draws it, on a background.
  struct TextFace {
    std::string family;
    double pixels;
    bool bold;
    std::string lang;
  };
  Image RenderText(const TextFace& face, const std::string& utf8, const Rgb& background, const Rgb& ink);
  // The same in the face a fontconfig match names, with its matrix and
  // hinting (it takes the match).
  Image RenderMatch(FcPattern* match, const std::string& utf8, const Rgb& background, const Rgb& ink);
  // Asks the window manager to close the window (EWMH _NET_CLOSE_WINDOW).
  void RequestClose(Window window);
  // For a window that must still be open: asks to close it and waits until it
  // is no longer viewable. False if it was not open, or stayed.
  bool CloseAndWaitUntilGone(Window window, std::chrono::milliseconds timeout);

  void StartWindowManager(WindowManager window_manager = WindowManager::kOpenbox);
  void KillWindowManager();
  void KillServer();
  // Stops the server (SIGSTOP), as a debugger or a stopped job does, or
  // lets it go on (SIGCONT).
  void PauseServer(bool paused);
  bool WindowManagerRunning();

 private:
  Image CaptureDrawable(Drawable drawable, int width, int height);
  Image RenderInFont(XftFont* font, const std::string& utf8, const Rgb& background, const Rgb& ink);
  Window WaitForViewableWindow(const std::function<bool(Window)>& wanted, std::chrono::milliseconds timeout,
                               std::chrono::milliseconds poll);

  pid_t server_pid_ = -1;
  pid_t wm_pid_ = -1;
  std::string display_name_;
  Display* display_ = nullptr;
};

// Whether a list of atom names holds the item.
bool Contains(const std::vector<std::string>& list, const std::string& item);

}  // namespace window_test
