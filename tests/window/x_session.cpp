/*
 * Runs a private X server with an optional window manager, launches programs inside it, and reads
 * their windows back over its own connection. Construction starts Xvfb, connects, publishes the
 * density and only then starts openbox, since each step needs the one before. Launch points a
 * child at that display, and the waiting functions rescan the window tree until a matching window
 * is viewable. The property readers go through one raw reader and share its rule about item size.
 * Process ids become -1 once reaped, which lets teardown run after an earlier kill.
 */
#include "tests/window/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace window_test {
namespace {

using namespace std::chrono_literals;

// Windows come and go while the tree is walked; their errors are expected.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// Inherited entries whose key is in the changes are dropped before the changes are appended, so a
// changed key appears once and the new value wins. An empty map passes the environment on as it
// is.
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

// The pointer arrays borrow the characters of argv and env, so both must outlive the posix_spawnp
// call. That call searches PATH and returns its error number directly, which is why errno is not
// consulted. The child's standard output is discarded.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& stderr_path = "/dev/null") {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

// Asks with SIGTERM, polls 200 times at 10 ms (about 2 s), then forces the end with SIGKILL and a
// blocking wait. The guard matters because kill with 0 or -1 would signal a whole group of
// processes instead of one.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Returns the property's bytes in whatever type it has. A missing property or a vanished window
// gives an empty vector and a count of 0, so callers test the count before they copy from the
// result.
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
  // Xlib delivers format 32 items as C longs, not as 4-byte values. Where long has 8 bytes, a
  // count of 2 means 16 bytes to copy.
  const std::size_t unit = *format == 32 ? sizeof(long) : static_cast<std::size_t>(*format / 8);
  std::vector<unsigned char> bytes(data, data + unit * *count);
  XFree(data);
  return bytes;
}

// Lists a window before its descendants. Started at depth 0 on the root, it goes four levels down,
// because a window manager puts client windows inside its own frames. A window that vanished
// during the walk is skipped.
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

void Image::SavePpm(const std::string& path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  for (const Rgb& p : pixels)
    out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
}

// Pixels are appended row by row from the top, the order in which Capture fills an image and
// SavePpm writes it.
Image Image::Crop(int left, int top, int crop_width, int crop_height) const {
  Image part;
  part.width = crop_width;
  part.height = crop_height;
  for (int y = top; y < top + crop_height; ++y) {
    for (int x = left; x < left + crop_width; ++x) part.pixels.push_back(At(x, y));
  }
  return part;
}

XSession::XSession(std::optional<int> dpi, bool with_window_manager) {
  // The handler applies to the whole process. Xlib's default one would end the test run at the
  // first request on a window that has just gone.
  XSetErrorHandler(IgnoreXErrors);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Xvfb picks a free display number itself and writes it to the pipe.
  server_pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                       "-nolisten", "tcp", "-noreset"},
                      EnvironmentWith({}));
  // Once this copy of the write end is closed, Xvfb holds the last one. If it dies early, poll
  // wakes and read returns 0, so the failure shows at once instead of after 20 s.
  close(fds[1]);
  pollfd wait{fds[0], POLLIN, 0};
  char buffer[32] = {};
  if (poll(&wait, 1, 20'000) <= 0 || read(fds[0], buffer, sizeof buffer - 1) <= 0) {
    close(fds[0]);
    Stop(server_pid_);
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
  }
  close(fds[0]);
  // The number arrives as text with a newline, at which atoi stops: "99\n" becomes ":99". The
  // zeroed buffer, read one byte short, keeps the text terminated.
  display_name_ = ":" + std::to_string(std::atoi(buffer));
  display_ = XOpenDisplay(display_name_.c_str());
  if (!display_) throw std::runtime_error("cannot connect to " + display_name_);
  if (dpi) {
    // Toolkits read the density from this root window resource when they start, so it is set and
    // synced before the window manager or a program is launched.
    const std::string resources = "Xft.dpi:\t" + std::to_string(*dpi) + "\n";
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XSync(display_, False);
  }
  if (with_window_manager) StartWindowManager();
}

// The window manager goes first because its cleanup still needs the connection, and the server
// goes last. After KillServer each of these steps finds nothing left to do.
XSession::~XSession() {
  KillWindowManager();
  if (display_) XCloseDisplay(display_);
  Stop(server_pid_);
}

// The property alone is no proof, since it can outlast the manager that set it. The window it
// names must still exist as well.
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

void XSession::StartWindowManager() {
  // openbox announces itself on the root window before it handles map
  // requests; its startup command runs only once it does.
  char ready[] = "/tmp/zarncpu-wm-ready-XXXXXX";
  // mkstemp serves only to obtain a unique name. The file is removed at once, so that its
  // reappearance, made by openbox's startup command, is the signal.
  const int fd = mkstemp(ready);
  if (fd >= 0) close(fd);
  unlink(ready);
  wm_pid_ = Spawn({"openbox", "--sm-disable", "--startup", std::string("touch ") + ready},
                  EnvironmentWith({{"DISPLAY", display_name_}}));
  const auto deadline = Clock::now() + 20s;
  // Both signs are required: the startup command has run and the announced window exists.
  while (access(ready, F_OK) != 0 || !WindowManagerRunning()) {
    if (Clock::now() > deadline) throw std::runtime_error("openbox did not start (is it installed?)");
    std::this_thread::sleep_for(20ms);
  }
  unlink(ready);
}

// Deleting the announcement keeps a later StartWindowManager from taking the old manager's mark
// for the new one's. With no manager running, Stop returns immediately.
void XSession::KillWindowManager() {
  Stop(wm_pid_);
  if (display_) {
    XDeleteProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(display_, False);
  }
}

// The test's own connection is closed before the server dies, because Xlib ends a process that
// finds its connection broken. The launched programs are left to meet that loss. Calls that need
// the display cannot be used afterwards.
void XSession::KillServer() {
  if (display_) XCloseDisplay(display_);
  display_ = nullptr;
  wm_pid_ > 0 ? (void)kill(wm_pid_, SIGKILL) : (void)0;
  if (wm_pid_ > 0) waitpid(wm_pid_, nullptr, 0), wm_pid_ = -1;
  if (server_pid_ > 0) kill(server_pid_, SIGKILL), waitpid(server_pid_, nullptr, 0), server_pid_ = -1;
}

Child XSession::Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> changes = env;
  // A caller's own DISPLAY wins, which lets a test aim a program at a server that does not exist.
  if (!changes.contains("DISPLAY")) changes["DISPLAY"] = display_name_;
  char path[] = "/tmp/zarncpu-stderr-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  Child child;
  child.stderr_path = path;
  // Taken just before the spawn, so times measured from it include the program's start-up.
  child.started = Clock::now();
  child.pid = Spawn(argv, EnvironmentWith(changes), path);
  return child;
}

// Scans at least once, even with a zero timeout, and returns 0 when time runs out. A mapped window
// inside an unmapped parent is not viewable and so does not count yet.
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
    // The process id is a format 32 item, so it is copied as a whole long.
    long value = 0;
    if (count == 1) std::memcpy(&value, data.data(), sizeof value);
    return count == 1 && value == pid;
  };
  return WaitForViewableWindow(has_pid, timeout, poll);
}

Window XSession::WaitForWindowTitled(const std::string& title, std::chrono::milliseconds timeout) {
  return WaitForViewableWindow([&](Window window) { return Utf8Property(window, "_NET_WM_NAME") == title; },
                               timeout, 20ms);
}

std::string XSession::Utf8Property(Window window, const char* name) {
  Atom type;
  int format;
  unsigned long count;
  const auto data = RawProperty(display_, window, name, &type, &format, &count);
  return std::string(data.begin(), data.end());
}

// Keeps the property's order. Each atom fills a long-sized slot, so with 8-byte longs the third
// one starts at byte 16. Atoms without a name are left out.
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

// Gives the instance name, then the class name, or two empty strings if the property is missing.
// Xlib allocates both strings, so they are copied before being freed.
std::pair<std::string, std::string> XSession::WmClass(Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display_, window, &hint)) return {};
  std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                            hint.res_class ? hint.res_class : ""};
  XFree(hint.res_name);
  XFree(hint.res_class);
  return names;
}

// The attributes start at zero, so a window that has gone reports 0x0.
std::pair<int, int> XSession::ClientSize(Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  return {attributes.width, attributes.height};
}

// Returns an empty image if the server refuses, as it does for a window that is not viewable or
// lies partly off the screen.
Image XSession::Capture(Window window) {
  const auto [width, height] = ClientSize(window);
  Image image;
  XImage* x = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                        AllPlanes, ZPixmap);
  if (!x) return image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int col = 0; col < width; ++col) {
      // The server runs at depth 24 with red in the high byte: 0x3A6EA5 unpacks to 58, 110, 165.
      const unsigned long p = XGetPixel(x, col, y);
      image.pixels.push_back(Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                 static_cast<int>(p & 0xFF)});
    }
  }
  XDestroyImage(x);
  return image;
}

// The message goes to the root window with the substructure masks, which is how a window manager
// receives it. The manager then closes the window, so one must be running. The flush is needed
// because no reply is awaited.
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

// A child killed by a signal reports 128 plus its number, so SIGKILL (9) gives 137. On timeout the
// child is killed and reaped, the result is empty and core_dumped is left untouched. Either way
// the pid is cleared, so call this once per child.
std::optional<int> WaitExit(Child& child, std::chrono::milliseconds timeout, bool* core_dumped) {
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
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::optional<Scheduling> ReadScheduling(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself contain spaces or a closing one, so the
  // last one marks its end. A process that has gone gives empty text and ends here.
  const auto end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  // Skipping the parenthesis and the space starts the list at field 3, so a field's index is its
  // number less 3: nice, field 19, is values[16]. The highest index used is 38, hence the minimum
  // of 39 values.
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::vector<std::string> values;
  for (std::string field; fields >> field;) values.push_back(field);
  // values[0] is field 3 (state); nice is field 19, rt_priority 40, policy 41.
  if (values.size() < 39) return std::nullopt;
  return Scheduling{std::stoi(values[16]), std::stoi(values[38]), std::stoi(values[37])};
}

}  // namespace window_test
