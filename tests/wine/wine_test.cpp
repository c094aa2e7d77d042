// The Windows program under Wine, on Xvfb with openbox: its window, its face
// on real pixels, a reading, closing it; and the probe's priority calls.
//
// The program ships as a 32-bit executable and that is what runs here when
// the machine can run 32-bit code; where the kernel refuses 32-bit code
// (some virtual machines), the 64-bit build of the same source stands in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/face_checks.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kTitle = "Zarn CPU 1.00";

struct Wine {
  std::string loader;  // the wine executable for this architecture
  std::string dir;     // where zarncpu.exe and wintools.exe are
  std::string prefix;  // a Windows prefix of the tests' own
  // ZARNCPU_WINDOWS_EXE picks another copy (the one unpacked from the zip).
  std::string Exe() const {
    const char* chosen = std::getenv("ZARNCPU_WINDOWS_EXE");
    return chosen && *chosen ? chosen : dir + "/zarncpu.exe";
  }
  std::string Tools() const { return dir + "/wintools.exe"; }
  std::string FaultProgram() const { return dir + "/zarncpu_fault.exe"; }
};

bool Runs(const std::string& loader) {
  return access(loader.c_str(), X_OK) == 0 &&
         std::system((loader + " --version >/dev/null 2>&1").c_str()) == 0;
}

std::optional<Wine> PickWine() {
  const std::string dir32 = ZARNCPU_WINDOWS_32_DIR, dir64 = ZARNCPU_WINDOWS_64_DIR;
  if (!dir32.empty() && Runs("/usr/lib/wine/wine")) {
    return Wine{"/usr/lib/wine/wine", dir32, std::string(ZARNCPU_WINE_PREFIX) + "-32"};
  }
  if (!dir64.empty() && Runs("/usr/lib/wine/wine64")) {
    std::printf("note: this machine does not run 32-bit code; testing the 64-bit build of the same source\n");
    return Wine{"/usr/lib/wine/wine64", dir64, std::string(ZARNCPU_WINE_PREFIX) + "-64"};
  }
  return std::nullopt;
}

const std::optional<Wine>& TheWine() {
  static const std::optional<Wine> wine = PickWine();
  return wine;
}

// Wine's server leaves its socket folder in TMPDIR: one in the build tree
// keeps /tmp clean.
std::map<std::string, std::string> WineEnvironment(const Wine& wine) {
  return {{"WINEPREFIX", wine.prefix},
          {"WINEDEBUG", "-all"},
          {"WINEDLLOVERRIDES", "mscoree,mshtml="},
          {"TMPDIR", ZARNCPU_WINE_TEMP}};
}

// Runs a command under the shell with the prefix's environment; returns its
// standard output and sets its exit code.
std::string RunWine(const Wine& wine, const std::string& display, const std::string& arguments,
                    int* exit_code, bool through_loader = true) {
  std::string command;
  for (const auto& [key, value] : WineEnvironment(wine)) command += key + "='" + value + "' ";
  command +=
      "DISPLAY='" + display + "' " + (through_loader ? wine.loader + " " : "") + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

class WineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TheWine()) return;
    std::filesystem::create_directories(ZARNCPU_WINE_TEMP);
    // A new prefix takes Wine some seconds to lay out; later runs reuse it.
    int code = 0;
    RunWine(*TheWine(), "", "wineboot -i", &code);
  }
  void SetUp() override {
    if (!TheWine()) GTEST_FAIL() << "no Wine that runs here (the setup installs wine and wine64)";
  }
  void TearDown() override {
    if (!TheWine()) return;
    // Ends this prefix's own server, not anybody else's.
    int code = 0;
    RunWine(*TheWine(), "", "/usr/lib/wine/wineserver -k", &code, false);
  }
};

// Where the client area lies in the Wine window (from inside Windows), or
// nothing when the helper cannot find the window.
std::optional<Box> ClientArea(const Wine& wine, const XSession& session) {
  int code = 0;
  std::istringstream client(
      RunWine(wine, session.DisplayName(), wine.Tools() + " client '" + kTitle + "'", &code));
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

TEST_F(WineTest, ToolWindowShowsItsFaceAndAReadingAndClosesWithExitCodeZero) {
  const Wine& wine = *TheWine();
  XSession session;
  Child child = session.Launch({wine.loader, wine.Exe()}, WineEnvironment(wine));
  const Window window = session.WaitForWindowTitled(kTitle, 60s);
  ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);

  const auto client = ClientArea(wine, session);
  ASSERT_TRUE(client) << "wintools found no window titled " << kTitle;
  EXPECT_EQ(client->right - client->left, 265);
  EXPECT_EQ(client->bottom - client->top, 32);

  const Image face = WaitForClientReading(session, window, *client, 15s);
  face.SaveArtefact("wine_face.ppm");
  ASSERT_GT(CountBlue(face, true), 20) << "no reading appeared";
  ExpectFace(face, false);

  // The caption label is bold: its text ends where the bold rendering of its
  // stand-in face ends, not where the regular one does.
  int code = 0;
  std::string word;
  std::istringstream ink(RunWine(wine, session.DisplayName(), wine.Tools() + " ink", &code));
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
TEST_F(WineTest, TicksGoOnWhileAMessageBoxShowsAnEscapedException) {
  const Wine& wine = *TheWine();
  XSession session;
  Child child = session.Launch({wine.loader, wine.FaultProgram()}, WineEnvironment(wine));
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

TEST_F(WineTest, ProbeLeavesPriorityClassAndThreadPriorityAsItFoundThem) {
  const Wine& wine = *TheWine();
  int code = -1;
  const std::string output = RunWine(wine, "", wine.Tools() + " probe", &code);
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
  EXPECT_GE(elapsed, 510u);
  EXPECT_GT(reading, 100.0);
}

}  // namespace
}  // namespace window_test
