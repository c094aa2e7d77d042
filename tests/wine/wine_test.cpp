// The Windows program under Wine, on Xvfb with openbox: its window, its face
// on real pixels, a reading, closing it; and the probe's priority calls.
//
// Every test runs twice: with the 32-bit executable that ships and with the
// 64-bit build of the same source. The 32-bit one runs under Wine's 32-bit
// loader: natively where the kernel runs 32-bit code, and elsewhere under
// qemu's user-mode emulation, through a binfmt_misc entry of the test's own
// that lives as long as the test (ZARNCPU_WINE_ROUTE=emulated takes that route
// on any machine). The entry is there before the prefix is laid out, so that
// Wine lays out its 32-bit system folder too; Wine's own services run
// natively as 64-bit programs in that 64-bit prefix.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"
#include "tests/wine/i386_emulation.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kTitle = "Zarn CPU 1.00";
const std::string kWine32 = "/usr/lib/wine/wine", kWine64 = "/usr/lib/wine/wine64";

enum class Build { k32, k64 };

// How a test's name in ctest shows the build it runs.
void PrintTo(Build build, std::ostream* out) { *out << (build == Build::k32 ? "i686" : "x86_64"); }

// How one build's programs run, and which Wine looks things up for the tests.
struct Wine {
  std::string route;                // for the log: native 32-bit, emulated 32-bit, 64-bit
  std::vector<std::string> loader;  // what runs the build's programs
  std::string dir;                  // where zarncpu.exe, wintools.exe and the fault program are
  std::string prefix;               // a Windows prefix of the tests' own
  std::map<std::string, std::string> environment;  // beyond the prefix's own
  // The window lookups and the font helper need not be the build under
  // test: under emulation they run as the 64-bit helper, natively.
  std::vector<std::string> helper_loader;
  std::string helper_dir;
  // ZARNCPU_WINDOWS_EXE picks another 32-bit copy (the one unpacked from the zip).
  std::string Exe(Build build) const {
    const char* chosen = std::getenv("ZARNCPU_WINDOWS_EXE");
    return build == Build::k32 && chosen && *chosen ? chosen : dir + "/zarncpu.exe";
  }
  std::string FaultProgram() const { return dir + "/zarncpu_fault.exe"; }
};

bool Runs(const std::string& loader) {
  return access(loader.c_str(), X_OK) == 0 &&
         std::system((loader + " --version >/dev/null 2>&1").c_str()) == 0;
}

// The 32-bit program runs in the same 64-bit prefix as the 64-bit build (a
// prefix takes over a gigabyte and half a minute to lay out), beside Wine's
// own 64-bit services, and the quicker 64-bit helper looks at its windows.
// Under qemu, Wine's 32-bit loader must not start again through its
// preloader, whose fixed mappings qemu cannot give it ("failed to map
// segment" part way through a run).
Wine Wine32(bool emulated, const std::string& dir32, const std::string& dir64, const std::string& prefix64,
            std::map<std::string, std::string> environment) {
  if (emulated) environment["WINELOADERNOEXEC"] = "1";
  return Wine{emulated ? "emulated 32-bit (qemu user mode)" : "native 32-bit",
              {kWine32},
              dir32,
              prefix64,
              environment,
              {kWine64},
              dir64};
}

// Where one build runs here, or why it cannot.
struct Route {
  std::optional<Wine> wine;
  std::string why_not;
  bool emulated = false;  // the 32-bit side runs under qemu (for the 64-bit build too: they share a prefix)
};

Route PickRoute(Build build) {
  const std::string dir32 = ZARNCPU_WINDOWS_32_DIR, dir64 = ZARNCPU_WINDOWS_64_DIR;
  // ZARNCPU_WINE_PREFIX gives a run a prefix of its own (two runs at a time).
  const char* chosen_prefix = std::getenv("ZARNCPU_WINE_PREFIX");
  const std::string prefix = chosen_prefix && *chosen_prefix ? chosen_prefix : ZARNCPU_WINE_PREFIX;
  const char* forced = std::getenv("ZARNCPU_WINE_ROUTE");
  std::filesystem::create_directories(ZARNCPU_WINE_TEMP);
  const bool emulated =
      (forced && std::string(forced) == "emulated") || !KernelRunsI386Code(ZARNCPU_WINE_TEMP);
  // Under qemu, Wine maps its shared data into the address space that qemu
  // reserves: at this size the window comes within seconds (at 0x80000000
  // Wine cannot map its shared data, much above 0x88000000 it takes minutes).
  std::map<std::string, std::string> environment;
  if (emulated) environment["QEMU_RESERVED_VA"] = "0x81000000";
  if (build == Build::k64) {
    if (dir64.empty()) return {std::nullopt, "no 64-bit build (x86_64-w64-mingw32-g++ is missing)"};
    if (!Runs(kWine64)) return {std::nullopt, "wine64 does not run here"};
    return {Wine{"64-bit", {kWine64}, dir64, prefix + "-64", environment, {kWine64}, dir64}, "", emulated};
  }
  if (dir32.empty()) return {std::nullopt, "no 32-bit build (i686-w64-mingw32-g++ is missing)"};
  if (dir64.empty() || !Runs(kWine64))
    return {std::nullopt, "the 32-bit program runs beside a working wine64"};
  if (access(kWine32.c_str(), R_OK) != 0) return {std::nullopt, "wine32:i386 is not installed"};
  return {Wine32(emulated, dir32, dir64, prefix + "-64", environment), "", emulated};
}

const Route& TheRoute(Build build) {
  static const Route routes[2] = {PickRoute(Build::k32), PickRoute(Build::k64)};
  return routes[build == Build::k32 ? 0 : 1];
}

// Wine's server leaves its socket folder in TMPDIR: one in the build tree
// keeps /tmp clean. A program that faults ends with its code rather than
// waiting on Wine's debugger (which under qemu never ends).
std::map<std::string, std::string> WineEnvironment(const Wine& wine) {
  std::map<std::string, std::string> environment = {
      {"WINEPREFIX", wine.prefix},
      {"WINEDEBUG", "-all"},
      {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"},
      {"TMPDIR", ZARNCPU_WINE_TEMP}};
  environment.insert(wine.environment.begin(), wine.environment.end());
  return environment;
}

// A shell command line that runs the command with the prefix's environment,
// its output into a file (with its errors, or those dropped). Not a pipe: a
// Wine server or service that the command starts may keep the pipe open long
// after the command has ended, and a read to its end would never end.
std::string CommandLine(const Wine& wine, const std::string& display, const std::vector<std::string>& command,
                        const std::string& output_path, bool with_stderr) {
  std::string line;
  for (const auto& [key, value] : WineEnvironment(wine)) line += key + "='" + value + "' ";
  line += "DISPLAY='" + display + "'";
  for (const std::string& word : command) line += " '" + word + "'";
  return line + " >'" + output_path + "'" + (with_stderr ? " 2>&1" : " 2>/dev/null");
}

// Where a command's output goes: a new file in the tests' Wine folder.
std::string OutputPath(const std::string& name) {
  static int count = 0;
  return std::string(ZARNCPU_WINE_TEMP) + "/" + name + "-" + std::to_string(getpid()) + "-" +
         std::to_string(++count) + ".txt";
}

// Runs a command with the prefix's environment; returns its output and sets
// its exit code.
std::string RunIn(const Wine& wine, const std::string& display, const std::vector<std::string>& command,
                  int* exit_code, bool with_stderr = false) {
  const std::string path = OutputPath("output");
  const int status = std::system(CommandLine(wine, display, command, path, with_stderr).c_str());
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string output = ReadFile(path);
  std::filesystem::remove(path);
  return output;
}

// The helper of the build under test (for what it measures itself), or the
// quicker one that looks at windows and fonts.
std::string RunTools(const Wine& wine, const std::string& display, const std::vector<std::string>& arguments,
                     int* exit_code, bool own_build = false) {
  std::vector<std::string> command = own_build ? wine.loader : wine.helper_loader;
  command.push_back((own_build ? wine.dir : wine.helper_dir) + "/wintools.exe");
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunIn(wine, display, command, exit_code);
}

// A helper that runs while the test goes on, its output into a file.
class RunningHelper {
 public:
  RunningHelper(const Wine& wine, const std::string& display, const std::vector<std::string>& command,
                const std::string& name)
      : path_(OutputPath(name)) {
    shell_ = popen(CommandLine(wine, display, command, path_, false).c_str(), "r");
  }
  ~RunningHelper() {
    Finish();
    std::filesystem::remove(path_);
  }
  RunningHelper(const RunningHelper&) = delete;
  RunningHelper& operator=(const RunningHelper&) = delete;
  bool Started() const { return shell_ != nullptr; }
  // Whether the helper says `word` within the time (a 32-bit helper under
  // qemu takes half a minute to start on a busy machine).
  bool WaitFor(const std::string& word, std::chrono::seconds timeout) const {
    return WaitUntil([&] { return Output().find(word) != std::string::npos; }, timeout);
  }
  // Waits for the helper to end (it gives up by itself); its exit status.
  int Finish() {
    const int status = shell_ ? pclose(shell_) : -1;
    shell_ = nullptr;
    return status;
  }
  std::string Output() const { return ReadFile(path_); }

 private:
  std::string path_;
  FILE* shell_ = nullptr;
};

// The machine an executable is built for, from its PE header (0x14c: i386).
int PeMachine(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[0x40] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  const std::uint32_t pe = header[0x3c] | header[0x3d] << 8 | header[0x3e] << 16 | header[0x3f] << 24;
  unsigned char signature[6] = {};
  file.seekg(pe);
  file.read(reinterpret_cast<char*>(signature), sizeof signature);
  if (!file || signature[0] != 'P' || signature[1] != 'E') return -1;
  return signature[4] | signature[5] << 8;
}

class WineTest : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    const Route& route = TheRoute(GetParam());
    if (!route.wine) {
      if (GetParam() == Build::k32) GTEST_SKIP() << "the 32-bit program cannot run here: " << route.why_not;
      GTEST_FAIL() << route.why_not << " (the setup installs wine64 and mingw-w64)";
    }
    std::printf("route: %s\n", route.wine->route.c_str());
    RecordProperty("route", route.wine->route);
    // Where the 32-bit side is emulated, both builds' tests register qemu
    // before Wine lays out (or updates) the prefix they share: without it
    // Wine leaves out the prefix's 32-bit system folder.
    if (route.emulated) {
      std::string why_not;
      emulation_ = I386Emulation::Register(&why_not);
      if (!emulation_ && GetParam() == Build::k32) {
        GTEST_SKIP() << "the 32-bit program cannot run here: this kernel runs no 32-bit code, and qemu "
                        "cannot be registered to run it ("
                     << why_not << ")";
      }
    }
    const std::filesystem::path prefix = route.wine->prefix;
    int code = 0;
    if (emulation_ && std::filesystem::exists(prefix / "system.reg") && !HasSystemFolder32(prefix)) {
      // Laid out without the emulator: made afresh, once.
      RunIn(*route.wine, "", {"/usr/lib/wine/wineserver", "-k"}, &code);
      std::filesystem::remove_all(prefix);
    }
    // A new prefix takes Wine half a minute to lay out (over a minute with
    // its 32-bit side emulated); later runs reuse it. The 64-bit Wine makes
    // it, so that the 32-bit program finds a 64-bit prefix ready.
    std::vector<std::string> boot = {"env", "WINEARCH=win64"};
    boot.insert(boot.end(), route.wine->helper_loader.begin(), route.wine->helper_loader.end());
    boot.push_back("wineboot");
    boot.push_back("-i");
    RunIn(*route.wine, "", boot, &code);
    if (GetParam() == Build::k32) {
      ASSERT_TRUE(HasSystemFolder32(prefix)) << "Wine laid out no 32-bit system folder in " << prefix;
    }
    // Debian 12's Wine never reads the fonts of fonts-wine where that package
    // puts them (a +font trace shows it), so it draws its frame's glyphs with
    // a stand-in: the close button shows an "r". From the prefix's own Fonts
    // folder it loads Marlett, and the frame looks as a user's does.
    const std::filesystem::path marlett = "/usr/share/wine/fonts/marlett.ttf";
    const std::filesystem::path fonts = std::filesystem::path(route.wine->prefix) / "drive_c/windows/Fonts";
    std::error_code ignored;
    if (std::filesystem::exists(marlett) && std::filesystem::is_directory(fonts)) {
      std::filesystem::copy_file(marlett, fonts / "marlett.ttf", std::filesystem::copy_options::skip_existing,
                                 ignored);
    }
  }
  void TearDown() override {
    const Route& route = TheRoute(GetParam());
    if (!route.wine) return;
    // Ends this prefix's own server, not anybody else's, and then (with
    // none of its programs left) the emulator's entry.
    int code = 0;
    RunIn(*route.wine, "", {"/usr/lib/wine/wineserver", "-k"}, &code);
    emulation_.reset();
  }
  const Wine& wine() const { return *TheRoute(GetParam()).wine; }
  std::string Exe() const { return wine().Exe(GetParam()); }
  std::vector<std::string> Command(const std::string& program) const {
    std::vector<std::string> command = wine().loader;
    command.push_back(program);
    return command;
  }

 private:
  static bool HasSystemFolder32(const std::filesystem::path& prefix) {
    return std::filesystem::exists(prefix / "drive_c/windows/syswow64/kernel32.dll");
  }
  std::unique_ptr<I386Emulation> emulation_;
};

// Where the client area lies in the Wine window (from inside Windows), or
// nothing when the helper cannot find the window.
std::optional<Box> ClientArea(const Wine& wine, const XSession& session) {
  int code = 0;
  std::istringstream client(RunTools(wine, session.DisplayName(), {"client", kTitle}, &code));
  std::string word;
  int left = 0, top = 0, width = 0, height = 0;
  client >> word >> left >> top >> width >> height;
  if (word != "client") return std::nullopt;
  return Box{left, top, left + width, top + height};
}

// The client area, captured until the reading shows or the time is up.
Image WaitForClientReading(XSession& session, Window window, const Box& client,
                           std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Image face;
  while (Clock::now() < deadline) {
    face = session.Capture(window).Crop(client.left, client.top, client.right - client.left,
                                        client.bottom - client.top);
    if (CountBlue(face, true) > 20) break;
    std::this_thread::sleep_for(50ms);
  }
  return face;
}

TEST_P(WineTest, ToolWindowShowsItsFaceAndAReadingAndClosesWithExitCodeZero) {
  const Wine& wine = this->wine();
  EXPECT_EQ(PeMachine(Exe()), GetParam() == Build::k32 ? 0x14c : 0x8664) << Exe();
  XSession session;
  Child child = session.Launch(Command(Exe()), WineEnvironment(wine));
  const Window window = session.WaitForWindowTitled(kTitle, 60s);
  ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);

  const auto client = ClientArea(wine, session);
  ASSERT_TRUE(client) << "wintools found no window titled " << kTitle;
  EXPECT_EQ(client->right - client->left, 265);
  EXPECT_EQ(client->bottom - client->top, 32);

  const Image face = WaitForClientReading(session, window, *client, 15s);
  face.SaveArtefact("wine_face.ppm");
  session.Capture(window).SaveArtefact("wine_frame.ppm");  // with the frame Wine draws, for a person
  ASSERT_GT(CountBlue(face, true), 20) << "no reading appeared";
  ExpectFace(face, false);

  // The caption label is bold: its text ends where the bold rendering of its
  // stand-in face ends, not where the regular one does.
  int code = 0;
  std::string word;
  std::istringstream ink(RunTools(wine, session.DisplayName(), {"ink"}, &code));
  int regular = 0, bold = 0;
  ink >> word >> regular >> word >> bold;
  ASSERT_GT(bold, regular) << "the helper drew no bold face";
  int caption_right = -1;  // Label1 starts at x = 8; the reading at 162
  for (int y = 8; y < 24; ++y) {
    for (int x = 9; x < 160; ++x) {
      const Rgb& p = face.At(x, y);
      if (203 + 219 + 248 - (p.r + p.g + p.b) > 60) {  // darker than the pale fill, as the helper counts
        caption_right = std::max(caption_right, x - 8);
      }
    }
  }
  std::printf("caption ends at %d; Liberation Sans regular %d, bold %d\n", caption_right, regular, bold);
  EXPECT_GT(caption_right, (regular + bold) / 2) << "the caption label is not bold";

  session.RequestClose(window);
  EXPECT_EQ(WaitExit(child, 15s), 0);
}

// MessageBox runs a loop of its own; the timer's ticks must come through it.
TEST_P(WineTest, TicksGoOnWhileAMessageBoxShowsAnEscapedException) {
  const Wine& wine = this->wine();
  XSession session;
  Child child = session.Launch(Command(wine.FaultProgram()), WineEnvironment(wine));
  const Window window = session.WaitForWindowTitled(kTitle, 60s);
  ASSERT_NE(window, 0u) << child.Stderr();
  // The fault comes a second after start, before the first reading.
  const Window box = session.WaitForWindowTitled("zarncpu_fault", 20s);
  ASSERT_NE(box, 0u) << "no message box captioned with the application title";
  const Image box_image = session.Capture(box);
  box_image.SaveArtefact("wine_message_box.ppm");

  const auto client = ClientArea(wine, session);
  ASSERT_TRUE(client) << "wintools found no window titled " << kTitle;
  const Image face = WaitForClientReading(session, window, *client, 15s);
  EXPECT_GT(CountBlue(face, true), 20) << "no reading while the message box was open";
  EXPECT_TRUE(session.CloseAndWaitUntilGone(box, 5s)) << "the box closed by itself, or would not close";
  session.RequestClose(window);
  EXPECT_EQ(WaitExit(child, 15s), 0);
}

// What `wintools messagebox` found: its plain lines by their first word, and
// the box's elements.
struct BoxReading {
  struct Element {
    std::string path;
    long role = -1;
    unsigned long state = 0;
    std::string window_class, action, name;
  };
  std::map<std::string, std::vector<std::string>> lines;  // "main" -> {"enabled 0", "enabled 1"}, in order
  std::vector<Element> elements;
  std::string First(const std::string& word) const {
    const auto found = lines.find(word);
    return found == lines.end() || found->second.empty() ? "" : found->second.front();
  }
  // The rest of the line "word when ...": ("reading", "during") -> "2096.04".
  std::string When(const std::string& word, const std::string& when) const {
    const auto found = lines.find(word);
    if (found == lines.end()) return "";
    for (const std::string& rest : found->second) {
      if (rest.rfind(when + " ", 0) == 0) return rest.substr(when.size() + 1);
    }
    return "";
  }
  // The box's element named `name` in a window of that class, as a reader
  // finds it.
  const Element* Find(const std::string& name, const std::string& window_class) const {
    for (const Element& element : elements) {
      if (element.name == name && element.window_class == window_class) return &element;
    }
    return nullptr;
  }
};

BoxReading ParseBoxReading(const std::string& output) {
  BoxReading seen;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::istringstream tabbed(line);
    for (std::string field; std::getline(tabbed, field, '\t');) fields.push_back(field);
    if (fields.size() >= 6 && fields[0] == "node") {
      fields.resize(7);
      seen.elements.push_back({fields[1], std::strtol(fields[2].c_str(), nullptr, 10),
                               std::strtoul(fields[3].c_str(), nullptr, 16), fields[4], fields[5],
                               fields[6]});
      continue;
    }
    const auto space = line.find(' ');
    if (space != std::string::npos) seen.lines[line.substr(0, space)].push_back(line.substr(space + 1));
  }
  return seen;
}

// On Windows the message box is the system's, and screen readers read it as
// they read any dialog: a reader finds it, with the foreground, owned by the
// window behind it, its text and its button in its objects; the button's
// default action (or, where the reader has none, Enter) closes it. Meanwhile
// the main window's own object still answers from inside the box's loop and
// the probe goes on measuring.
TEST_P(WineTest, ScreenReadersReadTheMessageBoxWhileTheWindowReadsOn) {
  const Wine& wine = this->wine();
  // The reader is of the program's own build, as in the test above, and for
  // the same reason as there, under qemu the quicker 64-bit one reads the
  // 32-bit program's box and leaves the window's own object alone: the box's
  // objects are Wine's, made in the reader, and read dependably; but once a
  // reader has read our object of the emulated program, that program ends
  // with SIGSEGV (139) when closed, which it never does unread nor as the
  // 64-bit build.
  const bool box_only = GetParam() == Build::k32 && TheRoute(GetParam()).emulated;
  XSession session;
  Child child = session.Launch(Command(wine.FaultProgram()), WineEnvironment(wine));
  ASSERT_NE(session.WaitForWindowTitled(kTitle, 60s), 0u) << child.Stderr();
  std::vector<std::string> read = box_only ? wine.helper_loader : wine.loader;
  read.insert(read.end(), {(box_only ? wine.helper_dir : wine.dir) + "/wintools.exe", "messagebox", kTitle});
  if (box_only) read.push_back("box-only");
  RunningHelper reader(wine, session.DisplayName(), read, "messagebox");
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(reader.WaitFor("closed ", 240s)) << "the reader found no box: " << reader.Output();
  if (reader.Output().find("closed 0") != std::string::npos) {
    // The user's Enter, through the X server, to the box that has the focus.
    Child typist = session.Launch({"xdotool", "key", "Return"});
    EXPECT_EQ(WaitExit(typist, 30s), 0);
  }
  const int status = reader.Finish();
  const std::string output = reader.Output();
  std::printf("%s", output.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader found no box: " << output;
  const BoxReading seen = ParseBoxReading(output);

  // A dialog of the system's, captioned with the application title (the
  // fault program's file name), with the foreground.
  EXPECT_EQ(seen.First("box"), "#32770 zarncpu_fault");
  EXPECT_EQ(seen.First("foreground").substr(0, 1), "1") << seen.First("foreground");
  // Owned by the main window, which takes no input meanwhile: the user who
  // comes back to the program comes back to the box.
  EXPECT_EQ(seen.First("owner"), "main");
  EXPECT_EQ(seen.First("main"), "enabled 0");

  // Its text and its button among its objects. Windows' oleacc calls them
  // static text and push button; Wine 8's calls every control's client
  // object a client (ROLE_SYSTEM_CLIENT), and has no default action for it.
  const long kStaticText = 41, kText = 42, kPushButton = 43, kClient = 10;
  const BoxReading::Element* text = seen.Find("A handler failed on purpose.", "Static");
  ASSERT_NE(text, nullptr) << "no object names the message";
  EXPECT_TRUE(text->role == kStaticText || text->role == kText || text->role == kClient) << text->role;
  const BoxReading::Element* button = seen.Find("OK", "Button");
  ASSERT_NE(button, nullptr) << "no object names the button";
  EXPECT_TRUE(button->role == kPushButton || button->role == kClient) << button->role;
  EXPECT_NE(button->state & 0x100000, 0u) << "STATE_SYSTEM_FOCUSABLE";

  // The reader's press: a push button's default action closes the box;
  // where the reader has none, Enter does.
  unsigned long pressed = 0;
  long pressed_role = -1;
  ASSERT_EQ(std::sscanf(seen.First("press").c_str(), "%ld 0x%lx", &pressed_role, &pressed), 2) << output;
  EXPECT_EQ(pressed_role, button->role) << "pressed another element than the button";
  if (pressed_role == kPushButton) {
    EXPECT_EQ(pressed, 0u) << "the push button's default action failed";
    EXPECT_EQ(seen.First("closed"), "1") << "its default action left the box open";
  } else {
    std::printf("no default action here (hr 0x%08lx); closed with Enter\n", pressed);
  }
  EXPECT_TRUE(seen.First("closed") == "1" || seen.First("gone") == "1") << "the box did not close";

  // Meanwhile the main window read on, and the probe measured on; and once
  // the box has gone, the program goes on.
  const auto is_reading = [](const std::string& shown) {
    return IsReadingText(shown, '.') || IsReadingText(shown, ',');
  };
  EXPECT_EQ(seen.When("measurements", "during"), "2");
  ASSERT_EQ(seen.lines.count("main"), 1u);
  EXPECT_EQ(seen.lines.at("main").back(), "enabled 1") << "the main window stayed disabled";
  EXPECT_EQ(seen.When("measurements", "after"), "1");
  if (box_only) {
    std::printf("the window's own object is not read on this route\n");
  } else {
    EXPECT_TRUE(is_reading(seen.When("reading", "during"))) << output;
    EXPECT_TRUE(is_reading(seen.When("reading", "after"))) << output;
  }
  session.RequestClose(session.WaitForWindowTitled(kTitle, 5s));
  EXPECT_EQ(WaitExit(child, 15s), 0);
}

TEST_P(WineTest, ProbeLeavesPriorityClassAndThreadPriorityAsItFoundThem) {
  const Wine& wine = this->wine();
  int code = -1;
  const std::string output = RunTools(wine, "", {"probe"}, &code, true);
  std::istringstream fields(output);
  std::string word;
  unsigned long class_before = 0, class_after = 0, elapsed = 0;
  int thread_before = 0, thread_after = 0;
  double reading = 0;
  fields >> word >> class_before >> class_after >> word >> thread_before >> thread_after >> word >> elapsed >>
      word >> reading;
  std::printf("%s", output.c_str());
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(class_after, class_before);
  EXPECT_EQ(thread_after, thread_before);
  EXPECT_GE(elapsed, 510'000u) << "microseconds";
  EXPECT_GT(reading, 100.0);
}

// One object (or simple element) as `wintools tree` describes it.
struct Accessible {
  std::string what;  // client, parent, child 1, child 2
  long role = -1;
  unsigned long state = 0;
  Box box{};  // on the screen
  long children = 0;
  std::string name;
};

std::vector<Accessible> ParseTree(const std::string& output) {
  std::vector<Accessible> objects;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto role_at = line.find(" role="), name_at = line.find(" name=");
    if (role_at == std::string::npos || name_at == std::string::npos) continue;
    Accessible object;
    object.what = line.substr(0, role_at);
    object.name = line.substr(name_at + 6);
    int left = 0, top = 0, width = 0, height = 0;
    if (std::sscanf(line.c_str() + role_at, " role=%ld state=0x%lx at %d %d %d %d children=%ld", &object.role,
                    &object.state, &left, &top, &width, &height, &object.children) == 7) {
      object.box = Box{left, top, left + width, top + height};
      objects.push_back(object);
    }
  }
  return objects;
}

bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
}

// What `wintools namechanges` saw: the announcements, each with the name read
// back at once and when it came, and the changes it saw by asking.
struct NameChanges {
  std::vector<std::pair<long, std::string>> events;
  int changes = -1;
  std::string last;  // the last reading seen by asking
};

NameChanges ParseNameChanges(const std::string& output) {
  NameChanges seen;
  std::istringstream lines(output);
  std::string line;
  int events = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a Windows program's text output
    const auto name_at = line.find("name=");
    const auto names_at = line.find("names=");
    long at = 0;
    if (std::sscanf(line.c_str(), "event %ld", &at) == 1 && name_at != std::string::npos) {
      seen.events.emplace_back(at, line.substr(name_at + 5));
    } else if (names_at != std::string::npos &&
               (line.rfind("from ", 0) == 0 || line.rfind("change ", 0) == 0)) {
      // "caption|reading|"
      const std::string names = line.substr(names_at + 6);
      const auto bar = names.find('|');
      seen.last = bar == std::string::npos ? "" : names.substr(bar + 1, names.size() - bar - 2);
    } else if (std::sscanf(line.c_str(), "events %d changes %d", &events, &seen.changes) == 2) {
      if (events != static_cast<int>(seen.events.size())) seen.changes = -1;
    }
  }
  return seen;
}

// What a screen reader finds: the client area under the window's caption,
// the two labels as read-only static text inside it, and one announcement for
// each new reading (the first one included), none for a reading that did not
// change.
TEST_P(WineTest, ScreenReadersReadTheLabelsAndHearEachNewReadingOnce) {
  const Wine& wine = this->wine();
  XSession session;
  // The helper listens before the program starts, and counts from when its
  // window appears until five seconds after the first reading: about seven
  // seconds in all, with the first three ticks well inside.
  // The reader is of the program's own build, as the one Windows build of a
  // screen reader reads that build's programs here.
  // Under qemu neither reader is dependable for the 32-bit program: the
  // emulated one stalls for minutes, and the 64-bit one now and then gets no
  // answer at all from the emulated program's objects (every property empty,
  // the window's box garbage), which says nothing of the program itself.
  if (GetParam() == Build::k32 && TheRoute(GetParam()).emulated)
    GTEST_SKIP() << "screen readers cannot read the 32-bit program dependably under qemu";
  std::vector<std::string> listen = wine.loader;
  listen.insert(listen.end(), {wine.dir + "/wintools.exe", "namechanges", kTitle, "5000"});
  RunningHelper reader(wine, session.DisplayName(), listen, "namechanges");
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(reader.WaitFor("hooked", 120s)) << "the helper did not start: " << reader.Output();
  Child child = session.Launch(Command(Exe()), WineEnvironment(wine));
  const int status = reader.Finish();
  const std::string output = reader.Output();
  std::printf("%s", output.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper found no window: " << output;

  const NameChanges seen = ParseNameChanges(output);
  ASSERT_EQ(static_cast<int>(seen.events.size()), seen.changes)
      << "announcements and the readings seen differ";
  EXPECT_GE(seen.events.size(), 1u) << "the first reading was not announced";
  EXPECT_LE(seen.events.size(), 4u);
  std::string before;  // the reading label is empty until the first reading
  long before_at = -2000;
  for (const auto& [at, name] : seen.events) {
    EXPECT_TRUE(IsReadingText(name, '.') || IsReadingText(name, ',')) << name;
    EXPECT_NE(name, before) << "announced a reading that had not changed";
    EXPECT_GE(at - before_at, 1000) << "two announcements in one tick";
    before = name;
    before_at = at;
  }

  const std::vector<Accessible> tree = ParseTree(output);
  Box window{};
  const auto window_at = output.find("window at ");
  ASSERT_NE(window_at, std::string::npos) << output;
  std::sscanf(output.c_str() + window_at, "window at %d %d %d %d", &window.left, &window.top, &window.right,
              &window.bottom);
  window.right += window.left;
  window.bottom += window.top;
  ASSERT_EQ(tree.size(), 4u) << output;
  const Accessible& client = tree[0];
  EXPECT_EQ(client.what, "client");
  EXPECT_EQ(client.role, 10) << "ROLE_SYSTEM_CLIENT";
  EXPECT_EQ(client.name, kTitle);
  EXPECT_EQ(client.children, 2);
  EXPECT_EQ(client.box.right - client.box.left, 265);
  EXPECT_EQ(client.box.bottom - client.box.top, 32);
  EXPECT_TRUE(Inside(client.box, window));
  // The system's object for the whole window; Wine 8's answers no property.
  EXPECT_EQ(tree[1].what, "parent");
  if (tree[1].role != -1) {
    EXPECT_EQ(tree[1].role, 9) << "ROLE_SYSTEM_WINDOW";
  }
  const std::string names[] = {"Скорость процессора MHz", seen.last};
  for (int i = 0; i < 2; ++i) {
    const Accessible& label = tree[2 + i];
    EXPECT_EQ(label.what, "child " + std::to_string(i + 1));
    EXPECT_EQ(label.role, 41) << "ROLE_SYSTEM_STATICTEXT";
    EXPECT_EQ(label.state & 0x40, 0x40u) << "STATE_SYSTEM_READONLY";
    EXPECT_EQ(label.state & 0x100000, 0u) << "STATE_SYSTEM_FOCUSABLE";
    EXPECT_TRUE(Inside(label.box, client.box)) << label.what;
    EXPECT_EQ(label.name, names[i]);
  }
  EXPECT_EQ(seen.last, before) << "the reading shown last is not the one announced last";
  EXPECT_LT(tree[2].box.right, tree[3].box.right) << "the reading stands right of its caption";
  // A pointer on each label finds it; first, next, next (none), previous, last.
  EXPECT_NE(output.find("\nhit 1 2"), std::string::npos) << output;
  EXPECT_NE(output.find("\nnavigate 1 2 -1 1 2"), std::string::npos) << output;

  // A screen reader may hold the object while the window goes: the program
  // still ends at once, and cleanly, and the holder is told the object is
  // gone.
  std::vector<std::string> hold = wine.loader;
  hold.insert(hold.end(), {wine.dir + "/wintools.exe", "hold", kTitle});
  RunningHelper holder(wine, session.DisplayName(), hold, "hold");
  ASSERT_TRUE(holder.Started());
  ASSERT_TRUE(holder.WaitFor("holding", 120s)) << holder.Output();
  session.RequestClose(session.WaitForWindowTitled(kTitle, 5s));
  const auto ended = WaitExit(child, 15s);
  ASSERT_TRUE(ended) << "the program did not end while its object was held";
  EXPECT_EQ(*ended, 0);
  holder.Finish();
  const std::string held = holder.Output();
  std::printf("%s", held.c_str());
  unsigned long asked = 0;
  const auto after = held.find("after hr=");
  ASSERT_NE(after, std::string::npos) << held;
  std::sscanf(held.c_str() + after, "after hr=0x%lx", &asked);
  EXPECT_NE(asked & 0x80000000u, 0u) << "the object answered after its window was gone";
}

INSTANTIATE_TEST_SUITE_P(Windows, WineTest, ::testing::Values(Build::k32, Build::k64),
                         [](const ::testing::TestParamInfo<Build>& built) {
                           return std::string(built.param == Build::k32 ? "i686" : "x86_64");
                         });

}  // namespace
}  // namespace window_test
