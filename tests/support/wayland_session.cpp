// The compositors of the Wayland tests, the program on them, and their
// screenshots.
#include "tests/support/wayland_session.h"

#include <cairo.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/face_checks.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a helper (a screenshot tool, swaymsg) to its end; false if it failed
// or hung.
bool Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  pid_t pid = Spawn(argv, EnvironmentWith(env));
  const auto deadline = Clock::now() + 20s;
  int status = 0;
  // waitpid gives 0 while the helper still runs. After 20 seconds it is stopped and counts as
  // failed, as does one ended by a signal.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      Stop(pid);
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// For paths pasted into an sh command line; the text must hold no single quote itself.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A socket's file appears at bind, before anyone listens. Only a connection that is accepted into
// the queue shows that the compositor is ready for clients.
bool Connectable(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the array holds leaves the last zero of the cleared address as the
  // terminator.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The index just past the value of `key` among the members of the object
// that opens at `open`, or npos.
std::size_t FindMember(const std::string& json, std::size_t open, const std::string& key) {
  // Depth 1 means directly inside the object at `open`. In {"rect": {"x": 5}, "x": 7} a search for
  // x passes the inner one at depth 2 and returns the index of the 7; the brace that brings the
  // depth back to 0 ends the search.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < json.size(); ++i) {
    const char c = json[i];
    // Text inside strings is skipped, so that a brace in a window title does not change the depth;
    // a backslash takes the next character with it, so an escaped quote does not end the string.
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (--depth == 0) return std::string::npos;
    }
    if (c != '"') continue;
    const std::string quoted = "\"" + key + "\":";
    // The colon is part of the comparison, so a string value that happens to equal the key is not
    // taken for it.
    if (depth == 1 && json.compare(i, quoted.size(), quoted) == 0) {
      std::size_t value = i + quoted.size();
      while (value < json.size() && json[value] == ' ') ++value;
      return value;
    }
    in_string = true;
  }
  return std::string::npos;
}

// Whether every folder from the root down to `path` lets others through.
bool SearchableByOthers(const fs::path& path) {
  // For a folder, the execute bit is the right to pass through it. A folder that cannot be
  // examined counts as closed. The root is its own parent, so the walk has to break there.
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    struct stat about{};
    if (stat(at.c_str(), &about) != 0 || (about.st_mode & S_IXOTH) == 0) return false;
    if (at == at.root_path()) break;
  }
  return true;
}

}  // namespace

const char* NameOf(Compositor compositor) {
  switch (compositor) {
    case Compositor::kWeston: return "weston";
    case Compositor::kSway: return "sway";
    case Compositor::kMutter: return "mutter";
    case Compositor::kKwin: return "kwin";
    case Compositor::kWestonOnX11: return "weston_x11";
  }
  return "?";
}

WaylandSession::WaylandSession(Compositor compositor, double scale) : compositor_(compositor), scale_(scale) {
  static int sessions = 0;
  const std::string base = std::string(ZARNCPU_TEST_HOME) + "/wayland";
  fs::create_directories(base);
  std::string pattern = base + "/session-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a session folder under " + base);
  dir_ = pattern;
  runtime_dir_ = dir_ + "/runtime";
  fs::create_directory(runtime_dir_);
  fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
  // The process id and the counter keep sessions apart, within one test program and between
  // several running at once: "zarn-wl-test-4321-1", then "zarn-wl-test-4321-2". Sway does not take
  // this name; WaitForSocket replaces it with the one it finds.
  socket_ = "zarn-wl-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  switch (compositor) {
    case Compositor::kWeston: StartWeston(false); break;
    case Compositor::kWestonOnX11: StartWeston(true); break;
    case Compositor::kSway: StartSway(); break;
    case Compositor::kMutter: StartMutter(); break;
    case Compositor::kKwin: StartKwin(); break;
  }
  if (!WaitForSocket(30s)) {
    const std::string log = ReadFile(dir_ + "/compositor.log");
    // No destructor runs for an object whose constructor throws, so the compositor's group is
    // ended here. The message carries the last 600 characters of its log: of 1000, those from
    // index 400 on.
    Stop(pid_, true);
    throw std::runtime_error(std::string(NameOf(compositor)) +
                             " did not start: " + log.substr(log.size() > 600 ? log.size() - 600 : 0));
  }
}

WaylandSession::~WaylandSession() {
  // The compositor goes before the X server that may be showing its output, and the folders go
  // last, when it no longer uses them.
  Stop(pid_, true);
  host_.reset();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
  if (!outside_dir_.empty()) fs::remove_all(outside_dir_, ignored);
}

void WaylandSession::StartWeston(bool on_x11) {
  std::ofstream(dir_ + "/weston.ini") << "[core]\nidle-time=0\n[shell]\npanel-position=none\n"
                                         "background-color=0xff303030\n";
  // --debug lets weston-screenshooter take the output. On X11 the output is
  // a window of 1000x700 device pixels at the Xvfb's top left, as mutter's.
  const std::string width = on_x11 ? std::to_string(std::lround(1000 / scale_)) : "800";
  // The given size is multiplied by the scale again on the output, so at scale 1.25 the window is
  // asked for as 800x560 to cover 1000x700 device pixels. The headless output keeps 800x600.
  const std::string height = on_x11 ? std::to_string(std::lround(700 / scale_)) : "600";
  // The X server has to be up before the spawn below, which reads its display name. It runs no
  // window manager, so nothing frames or moves the output that Screenshot cuts from the top left.
  if (on_x11) host_ = std::make_unique<XSession>(std::nullopt, WindowManager::kNone);
  pid_ = Spawn({"weston", on_x11 ? "--backend=x11-backend.so" : "--backend=headless-backend.so",
                "--use-pixman", "--socket=" + socket_, "--width=" + width, "--height=" + height,
                "--scale=" + ScaleText(), "--config=" + dir_ + "/weston.ini", "--debug"},
               EnvironmentWith({{"XDG_RUNTIME_DIR", runtime_dir_},
                                {"WAYLAND_DISPLAY", ""},
                                {"DISPLAY", on_x11 ? host_->DisplayName() : ""}}),
               dir_ + "/compositor.log", true);
}

void WaylandSession::StartSway() {
  // sway refuses root: it runs as nobody, in folders nobody owns, which
  // nobody must reach. Where the build tree lies beyond a folder closed to
  // others (a clone in root's home, mode 700), they are made in /tmp.
  std::string sway_dir = dir_;
  // The parent is what gets checked: mkdtemp made dir_ itself with mode 700, and that is opened
  // further down.
  if (!SearchableByOthers(fs::path(dir_).parent_path())) {
    std::string pattern = "/tmp/zarncpu-sway-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for sway in /tmp");
    // Only the configuration and the runtime folder move; logs and screenshots stay in dir_.
    // Setting outside_dir_ is what makes the destructor remove the second folder.
    sway_dir = outside_dir_ = pattern;
    runtime_dir_ = sway_dir + "/runtime";
    fs::create_directory(runtime_dir_);
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
  }
  // Nobody has to read sway.config in here, which mkdtemp's mode 700 would prevent.
  fs::permissions(sway_dir,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  // Giving a folder away takes root's rights, so without them a sway session ends here. The folder
  // keeps mode 700, now with nobody as its owner, so that sway can make its sockets in it.
  if (chown(runtime_dir_.c_str(), 65534, 65534) != 0)
    throw std::runtime_error("cannot give nobody the runtime folder");
  std::ofstream(sway_dir + "/sway.config")
      << "output HEADLESS-1 resolution 800x600 scale " << ScaleText() << "\nxwayland disable\n";
  // The log is opened in the child before setpriv changes the user, so sway can write to it even
  // where nobody could not reach dir_.
  pid_ = Spawn(AsNobody({"sway", "-c", sway_dir + "/sway.config"}),
               EnvironmentWith({{"XDG_RUNTIME_DIR", runtime_dir_},
                                {"HOME", runtime_dir_},
                                {"WLR_BACKENDS", "headless"},
                                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                {"WLR_RENDERER", "pixman"},
                                {"WAYLAND_DISPLAY", ""},
                                {"DISPLAY", ""}}),
               dir_ + "/compositor.log", true);
}

void WaylandSession::StartMutter() {
  host_ = std::make_unique<XSession>(std::nullopt, WindowManager::kNone);
  // dbus-run-session gives mutter a session bus of its own. The id kept is that of this wrapper,
  // so mutter itself is reached only by signalling the whole group.
  pid_ = Spawn(
      {"dbus-run-session", "--", "mutter", "--nested", "--wayland", "--no-x11", "--wayland-display", socket_},
      EnvironmentWith({{"DISPLAY", host_->DisplayName()},
                       {"XDG_RUNTIME_DIR", runtime_dir_},
                       {"WAYLAND_DISPLAY", ""},
                       {"MUTTER_DEBUG_DUMMY_MODE_SPECS", "1000x700"},
                       {"MUTTER_DEBUG_DUMMY_MONITOR_SCALES", ScaleText()}}),
      dir_ + "/compositor.log", true);
}

void WaylandSession::StartKwin() {
  // A copy of kwin_wayland without the capability its file carries: where
  // root lacks CAP_SYS_RESOURCE the kernel refuses to run the original.
  const std::string kwin = dir_ + "/kwin_wayland";
  // File capabilities live in an extended attribute, which copy_file does not carry over; the
  // contents and the permission bits, including execute, do come along.
  fs::copy_file("/usr/bin/kwin_wayland", kwin);
  // KWin 5 takes the nested output's scale from --scale; KWin 6 from the
  // output settings that Plasma's display settings write, which it reads at
  // start from its own config folder (its nested output is X11-0; KWin 5
  // reads no such file).
  fs::create_directories(dir_ + "/.config");
  std::ofstream(dir_ + "/.config/kwinoutputconfig.json")
      << R"([{"name": "outputs", "data": [{"connectorName": "X11-0", "scale": )" << ScaleText()
      << R"(}]}, {"name": "setups", "data": [{"lidClosed": false, "outputs": [{"enabled": true, )"
      << R"("outputIndex": 0, "position": {"x": 0, "y": 0}, "priority": 0}]}]}])";
  host_ = std::make_unique<XSession>(std::nullopt, WindowManager::kNone);
  // XDG_CONFIG_HOME is replaced along with HOME because the test process already has one set, and
  // KWin would look there for the output settings instead.
  pid_ = Spawn({"dbus-run-session", "--", kwin, "--x11-display", host_->DisplayName(), "--scale", ScaleText(),
                "--width", "800", "--height", "500", "--socket", socket_},
               EnvironmentWith({{"DISPLAY", host_->DisplayName()},
                                {"XDG_RUNTIME_DIR", runtime_dir_},
                                {"HOME", dir_},
                                {"XDG_CONFIG_HOME", dir_ + "/.config"},
                                {"WAYLAND_DISPLAY", ""},
                                {"QT_QPA_PLATFORM", "offscreen"}}),
               dir_ + "/compositor.log", true);
}

std::string WaylandSession::ScaleText() const {
  std::ostringstream text;
  // The stream writes 2.0 as "2" and 1.25 as "1.25", without the trailing zeros of std::to_string.
  text << scale_;
  return text.str();
}

bool WaylandSession::WaitForSocket(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // A compositor that has already ended is noticed at once instead of after the whole time-out.
    // It is reaped by this call, so pid_ is cleared and the constructor's Stop has nothing left to
    // signal.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    // sway names its socket itself: the first wayland-N in its folder.
    if (compositor_ == Compositor::kSway) {
      for (const auto& entry : fs::directory_iterator(runtime_dir_)) {
        const std::string name = entry.path().filename();
        // Beside "wayland-1" lies its lock file "wayland-1.lock", which is no socket. Until the
        // socket appears, the generated name stays in place and the connection below simply fails.
        if (name.starts_with("wayland-") && !name.ends_with(".lock")) socket_ = name;
      }
    }
    if (Connectable(runtime_dir_ + "/" + socket_)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::map<std::string, std::string> WaylandSession::ClientEnvironment() const {
  // No session bus: the desktop's settings published there (its dark style)
  // would change the program's frame.
  return {{"XDG_RUNTIME_DIR", runtime_dir_},
          {"WAYLAND_DISPLAY", socket_},
          {"DISPLAY", ""},
          {"DBUS_SESSION_BUS_ADDRESS", ""}};
}

Child WaylandSession::Launch(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> changes = ClientEnvironment();
  // The caller's entries win over the client environment; PortalBus relies on this to put its bus
  // address in place of the empty one.
  for (const auto& [key, value] : env) changes[key] = value;
  Child child;
  // The counter is shared with Screenshot, so numbers are skipped in either series but no name is
  // used twice.
  child.stderr_path = dir_ + "/stderr-" + std::to_string(++shots_);
  // Taken before the spawn, so that times counted from it include starting the process.
  child.started = Clock::now();
  child.pid = Spawn(argv, EnvironmentWith(changes), child.stderr_path);
  return child;
}

Image WaylandSession::Screenshot() {
  const std::string shot = dir_ + "/shot-" + std::to_string(++shots_);
  switch (compositor_) {
    case Compositor::kWeston: {
      // weston-screenshooter writes a PNG named by the time into its folder.
      fs::create_directory(shot);
      if (!Run({"sh", "-c", "cd " + Quoted(shot) + " && exec weston-screenshooter"}, ClientEnvironment()))
        break;
      // The folder was made for this one shot, so its first entry is the picture.
      for (const auto& entry : fs::directory_iterator(shot)) return ReadPng(entry.path().string());
      break;
    }
    case Compositor::kSway:
      if (Run({"grim", "-t", "ppm", shot + ".ppm"}, ClientEnvironment())) return ReadPpm(shot + ".ppm");
      break;
    case Compositor::kMutter:
    case Compositor::kWestonOnX11: {
      // mutter's or weston's nested output: the top-left 1000x700 of its Xvfb.
      const Image screen = host_->Capture(DefaultRootWindow(host_->Connection()));
      return screen.Crop(0, 0, 1000, 700);
    }
    case Compositor::kKwin:
      // KWin's nested output, at the top left of its Xvfb; the rest is black.
      return host_->Capture(DefaultRootWindow(host_->Connection()));
  }
  // A tool that failed leads here, and the empty image lets WaitForFace simply try again.
  return {};
}

std::optional<FaceOnScreen> WaylandSession::WaitForFace(bool with_reading,
                                                        std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The deadline is looked at only between screenshots, so one that takes long can carry the wait
  // past it.
  while (Clock::now() < deadline) {
    std::optional<FaceOnScreen> found = FindFace(Screenshot());
    if (found && (!with_reading || CountBlue(found->face, true, scale_) > 20)) return found;
    std::this_thread::sleep_for(100ms);  // each look is a screenshot of the whole output
  }
  return std::nullopt;
}

std::string WaylandSession::SwayTree() {
  const std::string out = dir_ + "/tree.json";
  std::string swaysock;
  for (const auto& entry : fs::directory_iterator(runtime_dir_)) {
    // Sway makes up the name of its control socket itself, so it is looked for by its prefix;
    // swaymsg gets the path through SWAYSOCK.
    if (entry.path().filename().string().starts_with("sway-ipc.")) swaysock = entry.path();
  }
  // Spawn sends a helper's standard output to /dev/null, so the shell has to redirect swaymsg's
  // answer into a file.
  Run({"sh", "-c", "swaymsg -r -t get_tree > " + Quoted(out)}, {{"SWAYSOCK", swaysock}});
  return ReadFile(out);
}

void WaylandSession::SwayCommand(const std::string& command) {
  std::string swaysock;
  for (const auto& entry : fs::directory_iterator(runtime_dir_)) {
    if (entry.path().filename().string().starts_with("sway-ipc.")) swaysock = entry.path();
  }
  Run({"swaymsg", command}, {{"SWAYSOCK", swaysock}});
}

// For the id "demo" sway gets [app_id="demo"] kill, which asks the matching windows to close and
// sends their process no signal.
void WaylandSession::SwayKill(const std::string& app_id) { SwayCommand("[app_id=\"" + app_id + "\"] kill"); }

void WaylandSession::KillCompositor() {
  if (pid_ <= 0) return;
  // SIGKILL to the whole group leaves the compositor no chance to take leave of its clients: they
  // just lose the connection. Clearing pid_ keeps the destructor from signalling the group again.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// The message box's client area on the output: the rows and columns of its
// face colour in runs longer than any frame button's.
std::optional<FaceOnScreen> FindMessageBox(const Image& screen) {
  FaceOnScreen box{INT_MAX, INT_MAX, 0, 0, {}};
  int right = -1, bottom = -1;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0, run = 0; x < screen.width; ++x) {
      // The run counts matching pixels up to and including x. One that starts at column 50 reaches
      // 100 at x = 149, and 149 - 100 + 1 gives back 50 as the left edge; shorter runs never touch
      // the box.
      run = Equals(screen.At(x, y), 212, 208, 200) ? run + 1 : 0;
      if (run < 100) continue;
      box.left = std::min(box.left, x - run + 1), box.top = std::min(box.top, y);
      right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
    }
  }
  if (right < 0) return std::nullopt;
  box.width = right - box.left, box.height = bottom - box.top;
  return box;
}

std::optional<FaceOnScreen> FindFace(const Image& screen) {
  // The result is the smallest rectangle around all pixels of this one colour, whether or not they
  // touch. Right and bottom lie one past the last match: columns 10 to 19 give right 20 and width
  // 10.
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (!Equals(screen.At(x, y), 83, 141, 251)) continue;
      left = std::min(left, x), top = std::min(top, y);
      right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
    }
  }
  if (right < 0) return std::nullopt;
  FaceOnScreen found{left, top, right - left, bottom - top, {}};
  found.face = screen.Crop(left, top, found.width, found.height);
  return found;
}

std::string SwayField(const std::string& tree, const std::string& app_id, const std::string& path) {
  const std::size_t mark = tree.find("\"app_id\": \"" + app_id + "\"");
  if (mark == std::string::npos) return "";
  // The object that holds the mark: back to the brace that opens it.
  std::size_t open = mark;
  // Walking backwards, each closing brace opens a nested object to be skipped and its opening
  // brace ends it; the first opening brace met at depth 0 belongs to the object around the mark.
  for (int depth = 0; open-- > 0;) {
    if (tree[open] == '}') ++depth;
    if (tree[open] == '{' && depth-- == 0) break;
  }
  std::size_t at = open;
  std::size_t start = 0;
  // Each part of the path is looked up in the value the previous one led to. With {"rect": {"x":
  // 5}, "app_id": "demo"} the path "rect.x" goes first to rect's brace, then to the 5. After the
  // last part, from is path.size() + 1, which ends the loop.
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t dot = std::min(path.find('.', from), path.size());
    at = FindMember(tree, at, path.substr(from, dot - from));
    if (at == std::string::npos) return "";
    start = at;
    from = dot + 1;
  }
  // A string comes back without its quotes; anything else is the raw text up to a comma, closing
  // brace or line end, so a null gives "null", while a window or member not found gives "".
  if (tree[start] == '"') return tree.substr(start + 1, tree.find('"', start + 1) - start - 1);
  return tree.substr(start, tree.find_first_of(",}\n", start) - start);
}

Image ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Image image;
  int maximum = 0;
  in >> magic >> image.width >> image.height >> maximum;
  // Exactly one blank separates the header from the pixels. Skipping more would swallow pixel
  // bytes that happen to have the value of a blank.
  in.get();
  if (magic != "P6" || maximum != 255) return {};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  std::vector<unsigned char> bytes(image.pixels.size() * 3);
  // A file cut short gives an empty image rather than a partly filled one.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return {};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = Rgb{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  }
  return image;
}

Image ReadPng(const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  Image image;
  // On failure cairo returns a surface in an error state, not a null pointer, so the status has to
  // be asked before the data is used, and the surface is destroyed either way.
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    // Either format cairo reads a PNG into holds a pixel as a native 0xAARRGGBB.
    image = Image::FromXrgbRows(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                                cairo_image_surface_get_height(surface),
                                static_cast<std::size_t>(cairo_image_surface_get_stride(surface)));
  }
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace window_test
