// The X server and window manager of a test, the programs it starts on them
// and the waits for their windows.
#include "tests/support/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/processes.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

// Windows come and go while the tree is walked; their errors are expected.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

void CollectClients(Display* display, Window window, int depth, std::vector<Window>& out) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    out.push_back(children[i]);
    if (depth < 3) CollectClients(display, children[i], depth + 1, out);
  }
  if (children) XFree(children);
}

}  // namespace

const char* NameOf(WindowManager window_manager) {
  switch (window_manager) {
    case WindowManager::kOpenbox: return "openbox";
    case WindowManager::kMetacity: return "metacity";
    case WindowManager::kXfwm4: return "xfwm4";
    case WindowManager::kNone: break;
  }
  return "none";
}

XSession::XSession(std::optional<int> dpi, WindowManager window_manager, const std::string& authority_file) {
  XSetErrorHandler(IgnoreXErrors);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Xvfb picks a free display number itself and writes it to the pipe.
  std::vector<std::string> server = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                     "-screen",   "0",          "1280x800x24",
                                     "-nolisten", "tcp",        "-noreset"};
  if (!authority_file.empty()) server.insert(server.end(), {"-auth", authority_file});
  server_pid_ = Spawn(server, EnvironmentWith({}));
  close(fds[1]);
  pollfd wait{fds[0], POLLIN, 0};
  char buffer[32] = {};
  if (poll(&wait, 1, 20'000) <= 0 || read(fds[0], buffer, sizeof buffer - 1) <= 0) {
    close(fds[0]);
    Stop(server_pid_);
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
  }
  close(fds[0]);
  char name[32];
  std::snprintf(name, sizeof name, ":%d", std::atoi(buffer));
  display_name_ = name;
  if (!authority_file.empty()) {
    // Xlib reads the cookie from the file the variable names, while it opens.
    const char* before = std::getenv("XAUTHORITY");
    const std::string kept = before ? before : "";
    setenv("XAUTHORITY", authority_file.c_str(), 1);
    display_ = XOpenDisplay(display_name_.c_str());
    if (before) {
      setenv("XAUTHORITY", kept.c_str(), 1);
    } else {
      unsetenv("XAUTHORITY");
    }
  } else {
    display_ = XOpenDisplay(display_name_.c_str());
  }
  if (!display_) {
    Stop(server_pid_);
    throw std::runtime_error("cannot connect to " + display_name_);
  }
  if (dpi) {
    const std::string resources = "Xft.dpi:\t" + std::to_string(*dpi) + "\n";
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XSync(display_, False);
  }
  try {
    if (window_manager != WindowManager::kNone) StartWindowManager(window_manager);
  } catch (...) {
    // No destructor runs for a half-made session: end the server here.
    KillServer();
    throw;
  }
}

void XSession::PauseServer(bool paused) {
  if (server_pid_ > 0) kill(server_pid_, paused ? SIGSTOP : SIGCONT);
}

XSession::~XSession() {
  KillWindowManager();
  if (display_) XCloseDisplay(display_);
  Stop(server_pid_);
}

void XSession::StartWindowManager(WindowManager window_manager) {
  // A window manager announces itself on the root window before it handles
  // map requests; a window mapped in that gap may never be managed. openbox
  // runs its startup command once it does; the others are ready once they
  // own the manager selection and have set up their frames' atoms.
  const std::string ready = MakeTestFile("wm-ready");
  unlink(ready.c_str());
  const auto env = EnvironmentWith({{"DISPLAY", display_name_}, {"NO_AT_BRIDGE", "1"}});
  std::vector<std::string> argv;
  switch (window_manager) {
    case WindowManager::kOpenbox:
      argv = {"openbox", "--sm-disable", "--startup", std::string("touch ") + ready};
      break;
    case WindowManager::kMetacity: argv = {"metacity", "--sm-disable", "--replace"}; break;
    // xfwm4 reads its settings from xfconfd, over a session bus of its own.
    case WindowManager::kXfwm4:
      argv = {"dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable", "--replace"};
      break;
    case WindowManager::kNone: return;
  }
  wm_pid_ = Spawn(argv, env, "/dev/null", true);
  const Atom manager_selection = XInternAtom(display_, "WM_S0", False);
  // Ready once it has announced itself as the EWMH window manager and taken
  // the screen; tests then wait for it to manage their window.
  const auto is_ready = [&] {
    if (!WindowManagerRunning()) return false;
    if (window_manager == WindowManager::kOpenbox) return access(ready.c_str(), F_OK) == 0;
    return XGetSelectionOwner(display_, manager_selection) != None;
  };
  const auto deadline = Clock::now() + 20s;
  while (!is_ready()) {
    if (Clock::now() > deadline || waitpid(wm_pid_, nullptr, WNOHANG) == wm_pid_) {
      wm_pid_ = -1;
      throw std::runtime_error(std::string(NameOf(window_manager)) + " did not start (is it installed?)");
    }
    std::this_thread::sleep_for(20ms);
  }
  unlink(ready.c_str());
}

void XSession::KillWindowManager() {
  Stop(wm_pid_, true);
  if (display_) {
    XDeleteProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(display_, False);
  }
}

void XSession::KillServer() {
  if (display_) XCloseDisplay(display_);
  display_ = nullptr;
  if (wm_pid_ > 0) kill(-wm_pid_, SIGKILL), waitpid(wm_pid_, nullptr, 0), wm_pid_ = -1;
  if (server_pid_ > 0) kill(server_pid_, SIGKILL), waitpid(server_pid_, nullptr, 0), server_pid_ = -1;
}

Child XSession::Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> changes = env;
  if (!changes.contains("DISPLAY")) changes["DISPLAY"] = display_name_;
  // On X11 alone, even when the tests run inside a Wayland session.
  if (!changes.contains("WAYLAND_DISPLAY")) changes["WAYLAND_DISPLAY"] = "";
  Child child;
  child.stderr_path = MakeTestFile("stderr");
  child.started = Clock::now();
  child.pid = Spawn(argv, EnvironmentWith(changes), child.stderr_path);
  return child;
}

Started XSession::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                        std::chrono::milliseconds timeout) {
  Started started;
  started.child = Launch(argv, env);
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    started.window = WaitForWindow(started.child.pid, 100ms);
    if (started.window) {
      started.window_seen = Clock::now();
      return started;
    }
    int status = 0;
    if (waitpid(started.child.pid, &status, WNOHANG) == started.child.pid) {
      started.child.pid = -1;
      started.child.exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      started.failure = argv[0] + " ended with " + std::to_string(*started.child.exit_code) +
                        " before its window showed: " + started.child.Stderr();
      return started;
    }
  }
  started.failure = "no window from " + argv[0] + " within " + std::to_string(timeout.count()) +
                    " ms: " + started.child.Stderr();
  return started;
}

Window XSession::WaitForViewableWindow(const std::function<bool(Window)>& wanted,
                                       std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
  const auto deadline = Clock::now() + timeout;
  do {
    std::vector<Window> windows;
    CollectClients(display_, DefaultRootWindow(display_), 0, windows);
    for (Window window : windows) {
      XWindowAttributes attributes;
      if (wanted(window) && XGetWindowAttributes(display_, window, &attributes) &&
          attributes.map_state == IsViewable) {
        return window;
      }
    }
    std::this_thread::sleep_for(poll);
  } while (Clock::now() < deadline);
  return 0;
}

Window XSession::WaitForWindow(pid_t pid, std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
  const auto has_pid = [this, pid](Window window) {
    const auto pids = CardinalListProperty(window, "_NET_WM_PID");
    return pids.size() == 1 && pids[0] == pid;
  };
  return WaitForViewableWindow(has_pid, timeout, poll);
}

Window XSession::WaitForWindowTitled(const std::string& title, std::chrono::milliseconds timeout) {
  // Windows' hidden application window turns into a 1x1 window under Wine:
  // not a window anybody sees.
  const auto visible_and_titled = [&](Window window) {
    const auto [width, height] = ClientSize(window);
    return width > 1 && height > 1 && Utf8Property(window, "_NET_WM_NAME") == title;
  };
  return WaitForViewableWindow(visible_and_titled, timeout, 20ms);
}

void XSession::RequestClose(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager or the user's own tools
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(display_);
}

bool XSession::CloseAndWaitUntilGone(Window window, std::chrono::milliseconds timeout) {
  const auto viewable = [&] {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  };
  if (!viewable()) return false;
  RequestClose(window);
  const auto deadline = Clock::now() + timeout;
  while (viewable()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace window_test
