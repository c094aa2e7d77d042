// The real program in a real X session: Xvfb, openbox, fontconfig's fonts.
// Judged as a person would: the frame the window manager gives it, and the
// pixels of its client area.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>

#include "tests/support/face_checks.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// An orderly end: the expected code, no core, nothing on stderr.
void ExpectOrderlyExit(Child& child, int code, std::chrono::milliseconds timeout) {
  bool core = false;
  EXPECT_EQ(WaitExit(child, timeout, &core), code);
  EXPECT_FALSE(core);
  EXPECT_EQ(ReadFile(child.stderr_path), "");
}

TEST(Window, OpensAsAFixedWindowBlankAtFirstThenShowsABlueReading) {
  XSession session;
  Child child = session.Launch({kProgram});
  const Window window = session.WaitForWindow(child.pid, 10s);
  ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);

  EXPECT_EQ(session.Utf8Property(window, "_NET_WM_NAME"), "Zarn CPU 1.00");
  EXPECT_EQ(session.WmClass(window), (std::pair<std::string, std::string>{"zarncpu", "zarncpu"}));
  // Docks tie the window to its desktop entry (and its icon) by this key.
  const std::string entry = ReadFile(ZARNCPU_DESKTOP_ENTRY);
  EXPECT_NE(entry.find("\nStartupWMClass=" + session.WmClass(window).second + "\n"), std::string::npos)
      << entry;
  EXPECT_EQ(session.ClientSize(window), (std::pair<int, int>{265, 32}));
  const auto actions = session.AtomListProperty(window, "_NET_WM_ALLOWED_ACTIONS");
  EXPECT_TRUE(Contains(actions, "_NET_WM_ACTION_CLOSE"));
  EXPECT_TRUE(Contains(actions, "_NET_WM_ACTION_MOVE"));
  EXPECT_FALSE(Contains(actions, "_NET_WM_ACTION_RESIZE"));
  EXPECT_FALSE(Contains(actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
  EXPECT_FALSE(Contains(actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));

  std::this_thread::sleep_until(child.started + 1500ms);
  const Image blank = session.Capture(window);
  blank.SaveArtefact("window_blank.ppm");
  EXPECT_EQ(CountBlue(blank, true) + CountBlue(blank, false), 0) << "no reading before the first tick";

  const auto reading = WaitForReading(session, window, child, 8s);
  ASSERT_TRUE(reading) << "no reading appeared";
  reading->first.SaveArtefact("window_reading.ppm");
  EXPECT_GE(reading->second, 2000ms) << "the first reading comes after one interval and one measurement";
  EXPECT_EQ(CountBlue(reading->first, false), 0) << "blue outside the reading label's box";

  session.RequestClose(window);
  EXPECT_EQ(WaitExit(child, 5s), 0);
}

TEST(Window, CloseDuringAMeasurementEndsTheProgramOnlyAfterIt) {
  XSession session;
  Child child = session.Launch({kProgram});
  const Window window = session.WaitForWindow(child.pid, 10s);
  ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);

  // A measurement shows as the raised scheduling policy; where the raise is
  // refused, aim at the first measurement by the clock instead.
  const bool seen_raised = WaitForMeasurement(child.pid, child.started + 5s);
  if (!seen_raised) std::this_thread::sleep_until(child.started + 2150ms);
  const auto closed_at = Clock::now();
  session.RequestClose(window);
  EXPECT_EQ(WaitExit(child, 5s), 0);
  if (seen_raised) {
    EXPECT_GE(Clock::now() - closed_at, 300ms) << "the close waited for the 510 ms measurement";
  } else {
    EXPECT_GE(Clock::now() - child.started, 2500ms);
  }
}

TEST(Window, ReadingUsesTheLocalesDecimalSeparator) {
  ASSERT_EQ(std::system("locale -a | grep -qix 'de_DE.utf8'"), 0) << "the setup generates de_DE.UTF-8";
  XSession session;
  Child point = session.Launch({kProgram}, {{"LC_ALL", "C.UTF-8"}});
  Child comma = session.Launch({kProgram}, {{"LC_ALL", "de_DE.UTF-8"}});
  const Window point_window = session.WaitForWindow(point.pid, 10s);
  const Window comma_window = session.WaitForWindow(comma.pid, 10s);
  ASSERT_NE(point_window, 0u) << ReadFile(point.stderr_path);
  ASSERT_NE(comma_window, 0u) << ReadFile(comma.stderr_path);
  const auto point_reading = WaitForReading(session, point_window, point, 8s);
  const auto comma_reading = WaitForReading(session, comma_window, comma, 8s);
  ASSERT_TRUE(point_reading && comma_reading);
  comma_reading->first.SaveArtefact("window_comma.ppm");
  // A comma reaches below the digits' baseline; a point does not.
  EXPECT_GT(LowestInkRow(comma_reading->first), LowestInkRow(point_reading->first));
  session.RequestClose(point_window);
  session.RequestClose(comma_window);
  EXPECT_EQ(WaitExit(point, 5s), 0);
  EXPECT_EQ(WaitExit(comma, 5s), 0);
}

struct InkBounds {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // right and bottom exclusive
  int Height() const { return bottom - top; }
};

template <class Predicate>
InkBounds BoundsOf(const Image& image, Predicate is_ink) {
  InkBounds bounds;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!is_ink(image.At(x, y))) continue;
      bounds.left = std::min(bounds.left, x), bounds.top = std::min(bounds.top, y);
      bounds.right = std::max(bounds.right, x + 1), bounds.bottom = std::max(bounds.bottom, y + 1);
    }
  }
  return bounds;
}

TEST(Face, PanelFrameBevelCaptionAndReadingOnTheirPixels) {
  XSession session;
  Child child = session.Launch({kProgram});
  const Window window = session.WaitForWindow(child.pid, 10s);
  ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);
  const auto reading = WaitForReading(session, window, child, 8s);
  ASSERT_TRUE(reading);
  const Image& image = reading->first;
  image.SaveArtefact("face.ppm");
  ExpectFace(image, true);
  // Nothing of the window's own desktop colour shows.
  EXPECT_EQ(BoundsOf(image, [](const Rgb& p) { return Equals(p, 58, 110, 165); }).right, -1);

  session.RequestClose(window);
  EXPECT_EQ(WaitExit(child, 5s), 0);
}

TEST(Face, ScalesWithTheDesktopsDensity) {
  struct Measured {
    int width, height, caption_height;
  };
  std::map<int, Measured> measured;
  for (const int dpi : {96, 120, 144}) {
    XSession session(dpi);
    Child child = session.Launch({kProgram});
    const Window window = session.WaitForWindow(child.pid, 10s);
    ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);
    const auto [width, height] = session.ClientSize(window);
    const Image image = session.Capture(window);
    image.SaveArtefact("face_" + std::to_string(dpi) + "dpi.ppm");
    measured[dpi] = Measured{width, height, BoundsOf(image, IsDark).Height()};
    std::cout << dpi << " dpi: client " << width << "x" << height << ", caption text "
              << measured[dpi].caption_height << " px high\n";
    session.RequestClose(window);
    EXPECT_EQ(WaitExit(child, 5s), 0);
  }
  EXPECT_EQ(measured[96].width, 265);
  EXPECT_EQ(measured[96].height, 32);
  for (const int dpi : {120, 144}) {
    const double expected = dpi / 96.0;
    EXPECT_NEAR(measured[dpi].width / 265.0, expected, 0.12) << dpi;
    EXPECT_NEAR(measured[dpi].height / 32.0, expected, 0.12) << dpi;
    EXPECT_GT(measured[dpi].caption_height, measured[96].caption_height) << dpi;
  }
}

TEST(Faults, WithoutADisplayTheProgramSaysSoInOneLineAndFails) {
  XSession session(std::nullopt, WindowManager::kNone);
  Child child = session.Launch({kProgram}, {{"DISPLAY", ":65000"}});
  bool core = false;
  const auto code = WaitExit(child, 5s, &core);
  ASSERT_TRUE(code) << "hung without a display";
  EXPECT_EQ(*code, 1);
  EXPECT_FALSE(core);
  const std::string error = ReadFile(child.stderr_path);
  EXPECT_NE(error.find("cannot open display \":65000\""), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

TEST(Faults, SignalDuringAMeasurementEndsTheProgramInOrderAfterIt) {
  if (geteuid() != 0) GTEST_SKIP() << "a measurement shows only where the raise is granted (root)";
  XSession session;
  for (const int signal_number : {SIGTERM, SIGINT}) {
    Child child = session.Launch({kProgram});
    ASSERT_NE(session.WaitForWindow(child.pid, 10s), 0u);
    ASSERT_TRUE(WaitForMeasurement(child.pid, child.started + 5s))
        << "no measurement seen (the test runs as root)";
    kill(child.pid, signal_number);
    ExpectOrderlyExit(child, 128 + signal_number, 3s);
  }
}

TEST(Faults, WindowSurvivesWithoutAWindowManagerAndWhenOneRestarts) {
  XSession session(std::nullopt, WindowManager::kNone);
  Child child = session.Launch({kProgram});
  const Window window = session.WaitForWindow(child.pid, 10s);
  ASSERT_NE(window, 0u) << "no window without a window manager";
  EXPECT_EQ(session.ClientSize(window), (std::pair<int, int>{265, 32}));
  ASSERT_TRUE(WaitForReading(session, window, child, 8s));

  session.StartWindowManager();
  std::this_thread::sleep_for(2500ms);
  session.KillWindowManager();
  std::this_thread::sleep_for(500ms);
  session.StartWindowManager();
  // Still there, still ticking: a measurement raises the priority again.
  const bool measured = WaitForMeasurement(child.pid, Clock::now() + 3s);
  EXPECT_TRUE(measured || geteuid() != 0) << "no tick after the window manager came back";
  EXPECT_GT(CountBlue(session.Capture(window), true), 20);
  EXPECT_EQ(session.ClientSize(window), (std::pair<int, int>{265, 32}));
  session.RequestClose(window);
  EXPECT_EQ(WaitExit(child, 5s), 0) << "closed through the restarted window manager";
}

TEST(Faults, AWindowDestroyedByAnotherClientEndsTheProgramInOrder) {
  XSession session;
  Child child = session.Launch({kProgram});
  const Window window = session.WaitForWindow(child.pid, 10s);
  ASSERT_NE(window, 0u);
  XDestroyWindow(session.Connection(), window);
  XFlush(session.Connection());
  ExpectOrderlyExit(child, 0, 5s);
}

TEST(Faults, SigtermOrSigintEndTheProgramInOrder) {
  XSession session;
  for (const int signal_number : {SIGTERM, SIGINT}) {
    Child child = session.Launch({kProgram});
    ASSERT_NE(session.WaitForWindow(child.pid, 10s), 0u);
    kill(child.pid, signal_number);
    ExpectOrderlyExit(child, 128 + signal_number, 3s);
  }
}

TEST(Faults, ALostServerEndsTheProgramWithOneLine) {
  XSession session;
  Child child = session.Launch({kProgram});
  ASSERT_NE(session.WaitForWindow(child.pid, 10s), 0u);
  session.KillServer();
  bool core = false;
  const auto code = WaitExit(child, 5s, &core);
  ASSERT_TRUE(code) << "hung after the server went away";
  EXPECT_EQ(*code, 1);
  EXPECT_FALSE(core);
  const std::string error = ReadFile(child.stderr_path);
  EXPECT_EQ(error, "zarncpu: lost the connection to the X server\n");
}

}  // namespace
}  // namespace window_test
