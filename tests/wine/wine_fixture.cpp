// What the Wine tests share: where each build runs, its prefix, running
// programs and the helper inside it, and the fixture that lays them out.
#include "tests/wine/wine_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "tests/support/waits.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kWine32 = "/usr/lib/wine/wine", kWine64 = "/usr/lib/wine/wine64";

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
Route PickRoute(Build build) {
  // Every Wine program the tests start inherits this environment.
  unsetenv("TMPDIR");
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

}  // namespace

const Route& TheRoute(Build build) {
  static const Route routes[2] = {PickRoute(Build::k32), PickRoute(Build::k64)};
  return routes[build == Build::k32 ? 0 : 1];
}

// A program that faults ends with its code rather than waiting on Wine's
// debugger (which under qemu never ends). No TMPDIR: Debian 13's Wine 10
// ends at once ("free(): invalid pointer") wherever one is set, so the
// tests take it out of their own environment (see PickRoute), and each test
// removes its server's folder in /tmp after it (see TearDown).
std::map<std::string, std::string> WineEnvironment(const Wine& wine) {
  std::map<std::string, std::string> environment = {
      {"WINEPREFIX", wine.prefix},
      {"WINEDEBUG", "-all"},
      {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"}};
  environment.insert(wine.environment.begin(), wine.environment.end());
  return environment;
}

namespace {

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

// Wine's server keeps its socket and lock in a folder of /tmp named after
// the prefix's device and inode: server-<dev>-<inode>, in .wine-<uid> or
// (Debian's) wine-XXXXXX. The server is gone: its folder goes, and the one
// that held it where that is now empty.
void RemoveServerFolder(const std::filesystem::path& prefix) {
  struct stat about{};
  if (stat(prefix.c_str(), &about) != 0) return;
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(about.st_dev),
                static_cast<unsigned long long>(about.st_ino));
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
    const std::string folder = entry.path().filename();
    if (!folder.starts_with("wine-") && !folder.starts_with(".wine-")) continue;
    struct stat owner{};
    if (lstat(entry.path().c_str(), &owner) != 0 || !S_ISDIR(owner.st_mode) || owner.st_uid != geteuid())
      continue;
    if (std::filesystem::remove_all(entry.path() / name, ignored) > 0)
      std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace

std::string RunIn(const Wine& wine, const std::string& display, const std::vector<std::string>& command,
                  int* exit_code, bool with_stderr) {
  const std::string path = OutputPath("output");
  const int status = std::system(CommandLine(wine, display, command, path, with_stderr).c_str());
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string output = ReadFile(path);
  std::filesystem::remove(path);
  return output;
}

std::string RunTools(const Wine& wine, const std::string& display, const std::vector<std::string>& arguments,
                     int* exit_code, bool own_build) {
  std::vector<std::string> command = own_build ? wine.loader : wine.helper_loader;
  command.push_back((own_build ? wine.dir : wine.helper_dir) + "/wintools.exe");
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunIn(wine, display, command, exit_code);
}
RunningHelper::RunningHelper(const Wine& wine, const std::string& display,
                             const std::vector<std::string>& command, const std::string& name)
    : path_(OutputPath(name)) {
  shell_ = popen(CommandLine(wine, display, command, path_, false).c_str(), "r");
}

void WineTest::SetUp() {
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
  // The boot leaves its server and a desktop without a display running for
  // some seconds after it returns. A program started meanwhile joins that
  // server, and its window goes to that desktop, never to the test's X
  // display: the test's first program waits for the boot's server to end.
  RunIn(*route.wine, "", {"timeout", "120", "/usr/lib/wine/wineserver", "-w"}, &code);
  ASSERT_EQ(code, 0) << "the server of Wine's boot of " << prefix << " did not end within 120 s";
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

void WineTest::TearDown() {
  const Route& route = TheRoute(GetParam());
  if (!route.wine) return;
  // Ends this prefix's own server, not anybody else's, and then (with
  // none of its programs left) the emulator's entry.
  int code = 0;
  RunIn(*route.wine, "", {"/usr/lib/wine/wineserver", "-k"}, &code);
  RemoveServerFolder(route.wine->prefix);
  emulation_.reset();
}

std::optional<Box> ClientArea(const Wine& wine, const XSession& session) {
  int code = 0;
  std::istringstream client(RunTools(wine, session.DisplayName(), {"client", kTitle}, &code));
  std::string word;
  int left = 0, top = 0, width = 0, height = 0;
  client >> word >> left >> top >> width >> height;
  if (word != "client") return std::nullopt;
  return Box{left, top, left + width, top + height};
}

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

}  // namespace window_test
