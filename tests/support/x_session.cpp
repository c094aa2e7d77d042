#include "tests/support/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace window_test {
namespace {

using namespace std::chrono_literals;

// Windows come and go while the tree is walked; their errors are expected.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string line = *entry;
    const std::string key = line.substr(0, line.find('='));
    if (!changes.contains(key)) env.push_back(line);
  }
  for (const auto& [key, value] : changes) env.push_back(key + "=" + value);
  return env;
}

// own_group: the child leads a process group of its own, which takes in the
// helpers it starts (a session bus, a settings daemon), so that Stop ends them
// all.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& stderr_path = "/dev/null", bool own_group = false) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

void Stop(pid_t& pid, bool group = false) {
  if (pid <= 0) return;
  const pid_t target = group ? -pid : pid;
  kill(target, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(target, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

std::vector<unsigned char> RawProperty(Display* display, Window window, const char* name, Atom* type,
                                       int* format, unsigned long* count) {
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  *count = 0;
  const Atom property = XInternAtom(display, name, False);
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType, type, format, count,
                         &remaining, &data) != Success ||
      !data) {
    return {};
  }
  const std::size_t unit = *format == 32 ? sizeof(long) : static_cast<std::size_t>(*format / 8);
  std::vector<unsigned char> bytes(data, data + unit * *count);
  XFree(data);
  return bytes;
}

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

void Image::SaveArtefact(const std::string& name) const {
  std::filesystem::create_directories(ZARNCPU_TEST_ARTEFACTS);
  std::ofstream out(std::string(ZARNCPU_TEST_ARTEFACTS) + "/" + name, std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  for (const Rgb& p : pixels)
    out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
}

Image Image::Crop(int left, int top, int crop_width, int crop_height) const {
  Image part;
  part.width = crop_width;
  part.height = crop_height;
  for (int y = top; y < top + crop_height; ++y) {
    for (int x = left; x < left + crop_width; ++x) part.pixels.push_back(At(x, y));
  }
  return part;
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (!stderr_path.empty()) unlink(stderr_path.c_str());
    pid = std::exchange(other.pid, -1);
    stderr_path = std::exchange(other.stderr_path, {});
    started = other.started;
    exit_code = other.exit_code;
  }
  return *this;
}

Child::~Child() {
  if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
  if (!stderr_path.empty()) unlink(stderr_path.c_str());
}

std::string Child::Stderr() const { return ReadFile(stderr_path); }

const char* NameOf(WindowManager window_manager) {
  switch (window_manager) {
    case WindowManager::kOpenbox: return "openbox";
    case WindowManager::kMetacity: return "metacity";
    case WindowManager::kXfwm4: return "xfwm4";
    case WindowManager::kNone: break;
  }
  return "none";
}

XSession::XSession(std::optional<int> dpi, WindowManager window_manager) {
  XSetErrorHandler(IgnoreXErrors);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Xvfb picks a free display number itself and writes it to the pipe.
  server_pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                       "-nolisten", "tcp", "-noreset"},
                      EnvironmentWith({}));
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
  display_ = XOpenDisplay(display_name_.c_str());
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

XSession::~XSession() {
  KillWindowManager();
  if (display_) XCloseDisplay(display_);
  Stop(server_pid_);
}

bool XSession::WindowManagerRunning() {
  Atom type;
  int format;
  unsigned long count;
  const auto check =
      RawProperty(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", &type, &format, &count);
  if (count != 1) return false;
  Window wm_window = 0;
  std::memcpy(&wm_window, check.data(), sizeof(long));
  XWindowAttributes attributes;
  return wm_window != 0 && XGetWindowAttributes(display_, wm_window, &attributes);
}

void XSession::StartWindowManager(WindowManager window_manager) {
  // A window manager announces itself on the root window before it handles
  // map requests; a window mapped in that gap may never be managed. openbox
  // runs its startup command once it does; the others are ready once they
  // own the manager selection and have set up their frames' atoms.
  char ready[] = "/tmp/zarncpu-wm-ready-XXXXXX";
  const int fd = mkstemp(ready);
  if (fd >= 0) close(fd);
  unlink(ready);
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
  const auto is_ready = [&] {
    if (!WindowManagerRunning()) return false;
    if (window_manager == WindowManager::kOpenbox) return access(ready, F_OK) == 0;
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
  if (window_manager != WindowManager::kOpenbox) std::this_thread::sleep_for(300ms);
  unlink(ready);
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
  char path[] = "/tmp/zarncpu-stderr-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  Child child;
  child.stderr_path = path;
  child.started = Clock::now();
  child.pid = Spawn(argv, EnvironmentWith(changes), path);
  return child;
}

Started XSession::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                        std::chrono::milliseconds timeout) {
  Started started;
  started.child = Launch(argv, env);
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    started.window = WaitForWindow(started.child.pid, 100ms);
    if (started.window) return started;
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
    Atom type;
    int format;
    unsigned long count;
    const auto data = RawProperty(display_, window, "_NET_WM_PID", &type, &format, &count);
    long value = 0;
    if (count == 1) std::memcpy(&value, data.data(), sizeof value);
    return count == 1 && value == pid;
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

std::string XSession::Utf8Property(Window window, const char* name) {
  Atom type;
  int format;
  unsigned long count;
  const auto data = RawProperty(display_, window, name, &type, &format, &count);
  return std::string(data.begin(), data.end());
}

std::vector<std::string> XSession::AtomListProperty(Window window, const char* name) {
  Atom type;
  int format;
  unsigned long count;
  const auto data = RawProperty(display_, window, name, &type, &format, &count);
  std::vector<std::string> names;
  for (unsigned long i = 0; i < count; ++i) {
    Atom atom = 0;
    std::memcpy(&atom, data.data() + i * sizeof(long), sizeof(long));
    char* atom_name = XGetAtomName(display_, atom);
    if (atom_name) names.emplace_back(atom_name), XFree(atom_name);
  }
  return names;
}

std::pair<std::string, std::string> XSession::WmClass(Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display_, window, &hint)) return {};
  std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                            hint.res_class ? hint.res_class : ""};
  XFree(hint.res_name);
  XFree(hint.res_class);
  return names;
}

std::vector<long> XSession::CardinalListProperty(Window window, const char* name) {
  Atom type;
  int format;
  unsigned long count;
  const auto data = RawProperty(display_, window, name, &type, &format, &count);
  std::vector<long> values(count);
  if (count) std::memcpy(values.data(), data.data(), count * sizeof(long));
  return values;
}

std::pair<int, int> XSession::FramePosition(Window window) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  // left, right, top, bottom
  const auto extents = CardinalListProperty(window, "_NET_FRAME_EXTENTS");
  if (extents.size() == 4) x -= static_cast<int>(extents[0]), y -= static_cast<int>(extents[2]);
  return {x, y};
}

std::pair<int, int> XSession::ClientSize(Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  return {attributes.width, attributes.height};
}

Pixmap XSession::RetainContents(Window window) {
  XCompositeRedirectWindow(display_, window, CompositeRedirectAutomatic);
  const Pixmap contents = XCompositeNameWindowPixmap(display_, window);
  XSync(display_, False);
  return contents;
}

Image XSession::CaptureRetained(Pixmap contents, int width, int height) {
  return CaptureDrawable(contents, width, height);
}

Image XSession::Capture(Window window) {
  const auto [width, height] = ClientSize(window);
  return CaptureDrawable(window, width, height);
}

Image XSession::CaptureDrawable(Drawable drawable, int width, int height) {
  Image image;
  XImage* x = XGetImage(display_, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                        AllPlanes, ZPixmap);
  if (!x) return image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int col = 0; col < width; ++col) {
      const unsigned long p = XGetPixel(x, col, y);
      image.pixels.push_back(Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                 static_cast<int>(p & 0xFF)});
    }
  }
  XDestroyImage(x);
  return image;
}

int XSession::FontCellHeight(const std::string& family, double pixels) {
  XftFont* font = XftFontOpen(display_, DefaultScreen(display_), XFT_FAMILY, XftTypeString, family.c_str(),
                              XFT_PIXEL_SIZE, XftTypeDouble, pixels, XFT_WEIGHT, XftTypeInteger,
                              XFT_WEIGHT_MEDIUM, nullptr);
  if (!font) return 0;
  const int height = font->ascent + font->descent;
  XftFontClose(display_, font);
  return height;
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

std::optional<int> WaitExit(Child& child, std::chrono::milliseconds timeout, bool* core_dumped) {
  if (child.pid <= 0) return child.exit_code;
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (waitpid(child.pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      child.pid = -1;
      return std::nullopt;
    }
    std::this_thread::sleep_for(2ms);
  }
  child.pid = -1;
  if (core_dumped) *core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
  child.exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return child.exit_code;
}

std::string ProgramUnderTest(const std::string& built) {
  const char* chosen = std::getenv("ZARNCPU_PROGRAM");
  return chosen && *chosen ? chosen : built;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string ProcStatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) != 0) continue;
    const auto begin = line.find_first_not_of(" \t", field.size() + 1);
    return begin == std::string::npos ? "" : line.substr(begin);
  }
  return "";
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::optional<Scheduling> ReadScheduling(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::vector<std::string> values;
  for (std::string field; fields >> field;) values.push_back(field);
  // values[0] is field 3 (state); nice is field 19, rt_priority 40, policy 41.
  if (values.size() < 39) return std::nullopt;
  return Scheduling{std::stoi(values[16]), std::stoi(values[38]), std::stoi(values[37])};
}

}  // namespace window_test
