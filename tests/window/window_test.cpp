// The real program in a real X session: Xvfb, openbox, fontconfig's fonts.
// Judged as a person would: the frame the window manager gives it, and the
// pixels of its client area.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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

// An orderly end: the expected code, no core, nothing on stderr.
void ExpectOrderlyExit(Child& child, int code, std::chrono::milliseconds timeout) {
  bool core = false;
  EXPECT_EQ(WaitExit(child, timeout, &core), code);
  EXPECT_FALSE(core);
  EXPECT_EQ(child.Stderr(), "");
}

TEST(Window, OpensAsAFixedWindowBlankAtFirstThenShowsABlueReading) {
  XSession session;
  Started program = session.Start({kProgram});
  ASSERT_NE(program.window, 0u) << program.failure;
  const Window window = program.window;
  ASSERT_TRUE(WaitUntilManaged(session, window, 20s)) << "openbox never managed the window";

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

  std::this_thread::sleep_until(program.child.started + 1500ms);
  const Image blank = session.Capture(window);
  blank.SaveArtefact("window_blank.ppm");
  EXPECT_EQ(CountBlue(blank, true) + CountBlue(blank, false), 0) << "no reading before the first tick";

  // The first tick comes 2000 ms after the timer was armed (during start-up,
  // so before the window exists), and its reading after the 510 ms
  // measurement. The upper
  // bound counts from the window's appearance and leaves a busy machine a
  // second beyond that: a 4 s interval (4,510 ms) still fails it.
  const auto reading = WaitForReading(session, window, program.child, 20s);
  ASSERT_TRUE(reading) << "no reading appeared";
  reading->first.SaveArtefact("window_reading.ppm");
  EXPECT_GE(reading->second, 2500ms) << "the reading came before one interval and one measurement";
  const auto after_window = program.child.started + reading->second - program.window_seen;
  EXPECT_LE(after_window, 4000ms) << "the first reading came late";
  EXPECT_EQ(CountBlue(reading->first, false), 0) << "blue outside the reading label's box";

  session.RequestClose(window);
  EXPECT_EQ(WaitExit(program.child, 5s), 0);
}

// A close from the window manager or a signal that arrives during a
// measurement ends the program only after it, with its reading on screen.
TEST(Window, CloseOrSignalDuringAMeasurementEndsTheProgramAfterItsReadingIsShown) {
  if (geteuid() != 0) GTEST_SKIP() << "a measurement shows only where the raise is granted (root)";
  struct Ending {
    const char* how;
    int signal_number;  // 0: the window manager's close
    int exit_code;
  };
  const Ending endings[] = {
      {"close", 0, 0}, {"SIGTERM", SIGTERM, 128 + SIGTERM}, {"SIGINT", SIGINT, 128 + SIGINT}};
  XSession session;
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.how);
    Started program = session.Start({kProgram});
    ASSERT_NE(program.window, 0u) << program.failure;
    const Pixmap contents = session.RetainContents(program.window);
    // The first measurement: the label is still blank while it runs.
    ASSERT_TRUE(WaitForMeasurement(program.child.pid, program.child.started + 5s)) << "no measurement seen";
    if (ending.signal_number) {
      kill(program.child.pid, ending.signal_number);
    } else {
      session.RequestClose(program.window);
    }
    ExpectOrderlyExit(program.child, ending.exit_code, 5s);
    // The label is blank until the first measurement ends: a reading in the
    // last frame shows that the program finished it before it ended.
    const Image last = session.CaptureRetained(contents, 265, 32);
    last.SaveArtefact(std::string("last_frame_") + ending.how + ".ppm");
    EXPECT_GT(CountBlue(last, true), 20) << "the measurement's reading was not shown before the end";
  }
}

TEST(Window, ReadingUsesTheLocalesDecimalSeparator) {
  ASSERT_EQ(std::system("locale -a | grep -qix 'de_DE.utf8'"), 0) << "the setup generates de_DE.UTF-8";
  XSession session;
  Started point = session.Start({kProgram}, {{"LC_ALL", "C.UTF-8"}});
  Started comma = session.Start({kProgram}, {{"LC_ALL", "de_DE.UTF-8"}});
  ASSERT_NE(point.window, 0u) << point.failure;
  ASSERT_NE(comma.window, 0u) << comma.failure;
  const auto point_reading = WaitForReading(session, point.window, point.child, 8s);
  const auto comma_reading = WaitForReading(session, comma.window, comma.child, 8s);
  ASSERT_TRUE(point_reading && comma_reading);
  comma_reading->first.SaveArtefact("window_comma.ppm");
  // A comma reaches below the digits' baseline; a point does not.
  EXPECT_GT(LowestInkRow(comma_reading->first), LowestInkRow(point_reading->first));
  session.RequestClose(point.window);
  session.RequestClose(comma.window);
  EXPECT_EQ(WaitExit(point.child, 5s), 0);
  EXPECT_EQ(WaitExit(comma.child, 5s), 0);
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
  Started program = session.Start({kProgram});
  ASSERT_NE(program.window, 0u) << program.failure;
  const auto reading = WaitForReading(session, program.window, program.child, 8s);
  ASSERT_TRUE(reading);
  const Image& image = reading->first;
  image.SaveArtefact("face.ppm");
  ExpectFace(image, true);
  // Nothing of the window's own desktop colour shows.
  EXPECT_EQ(BoundsOf(image, [](const Rgb& p) { return Equals(p, 58, 110, 165); }).right, -1);

  session.RequestClose(program.window);
  EXPECT_EQ(WaitExit(program.child, 5s), 0);
}

// The rule: the window font scales by the ratio of the densities; then the
// client size and every part scale by the new text height over 13, the
// window font's cell at 96 dpi. Plain dpi/96 scaling (331x40 at 120 dpi)
// would not do.
TEST(Face, ScalesWithTheDesktopsDensityByTheWindowFontsNewHeight) {
  int caption_height_at_96 = 0;
  for (const int dpi : {96, 120, 144}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    XSession session(dpi);
    Started program = session.Start({kProgram});
    ASSERT_NE(program.window, 0u) << program.failure;
    const int design_cell = session.FontCellHeight("MS Sans Serif", 11);
    const int scaled_cell = session.FontCellHeight("MS Sans Serif", std::round(11.0 * dpi / 96));
    ASSERT_GT(design_cell, 0) << "no stand-in face for the window font";
    const int text_height = static_cast<int>(std::lround(13.0 * scaled_cell / design_cell));
    const auto size = session.ClientSize(program.window);
    // The caption's ink, once the window has been painted.
    Image image;
    ASSERT_TRUE(WaitUntil(
        [&] {
          image = session.Capture(program.window);
          return BoundsOf(image, IsDark).Height() > 0;
        },
        20s))
        << "the caption was never painted";
    image.SaveArtefact("face_" + std::to_string(dpi) + "dpi.ppm");
    const int caption_height = BoundsOf(image, IsDark).Height();
    std::cout << dpi << " dpi: text height " << text_height << ", client " << size.first << "x" << size.second
              << ", caption ink " << caption_height << " px high\n";
    // Edges scale, rounded half away from zero.
    const auto scaled = [&](int design) {
      return static_cast<int>(std::lround(design * text_height / 13.0));
    };
    EXPECT_EQ(size, (std::pair<int, int>{scaled(265), scaled(32)}));
    if (dpi == 96) {
      EXPECT_EQ(size, (std::pair<int, int>{265, 32}));
      caption_height_at_96 = caption_height;
    } else {
      EXPECT_GT(caption_height, caption_height_at_96);
    }
    session.RequestClose(program.window);
    EXPECT_EQ(WaitExit(program.child, 5s), 0);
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
  const std::string error = child.Stderr();
  EXPECT_NE(error.find("cannot open display \":65000\""), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

TEST(Faults, WindowSurvivesWithoutAWindowManagerAndWhenOneRestarts) {
  XSession session(std::nullopt, WindowManager::kNone);
  Started program = session.Start({kProgram});
  ASSERT_NE(program.window, 0u) << "no window without a window manager: " << program.failure;
  EXPECT_EQ(session.ClientSize(program.window), (std::pair<int, int>{265, 32}));
  ASSERT_TRUE(WaitForReading(session, program.window, program.child, 8s));

  session.StartWindowManager();
  ASSERT_TRUE(WaitUntilManaged(session, program.window, 20s)) << "the window manager did not take the window";
  session.KillWindowManager();
  session.StartWindowManager();
  ASSERT_TRUE(WaitUntilManaged(session, program.window, 20s)) << "the restarted one did not take it";
  // Still there, still ticking: a measurement raises the priority again, and
  // the reading shows once it has repainted in its new frame.
  const bool measured = WaitForMeasurement(program.child.pid, Clock::now() + 10s);
  EXPECT_TRUE(measured || geteuid() != 0) << "no tick after the window manager came back";
  EXPECT_TRUE(WaitForReading(session, program.window, program.child, 10s)) << "no reading after the restart";
  EXPECT_EQ(session.ClientSize(program.window), (std::pair<int, int>{265, 32}));
  session.RequestClose(program.window);
  EXPECT_EQ(WaitExit(program.child, 5s), 0) << "closed through the restarted window manager";
}

TEST(Faults, AWindowDestroyedByAnotherClientEndsTheProgramInOrder) {
  XSession session;
  Started program = session.Start({kProgram});
  ASSERT_NE(program.window, 0u) << program.failure;
  XDestroyWindow(session.Connection(), program.window);
  XFlush(session.Connection());
  ExpectOrderlyExit(program.child, 0, 5s);
}

TEST(Faults, SigtermOrSigintBetweenMeasurementsEndTheProgramInOrder) {
  XSession session;
  for (const int signal_number : {SIGTERM, SIGINT}) {
    Started program = session.Start({kProgram});
    ASSERT_NE(program.window, 0u) << program.failure;
    kill(program.child.pid, signal_number);
    ExpectOrderlyExit(program.child, 128 + signal_number, 3s);
  }
}

// Started under nohup (SIGHUP ignored), a hang-up changes nothing: the
// program goes on and a close ends it as usual.
TEST(Faults, ASignalIgnoredWhenTheProgramStartedStaysIgnored) {
  XSession session;
  Started program = session.Start({"nohup", kProgram});
  ASSERT_NE(program.window, 0u) << program.failure;
  kill(program.child.pid, SIGHUP);
  session.RequestClose(program.window);
  ExpectOrderlyExit(program.child, 0, 5s);
}

TEST(Faults, ALostServerEndsTheProgramWithOneLine) {
  XSession session;
  Started program = session.Start({kProgram});
  ASSERT_NE(program.window, 0u) << program.failure;
  session.KillServer();
  bool core = false;
  const auto code = WaitExit(program.child, 5s, &core);
  ASSERT_TRUE(code) << "hung after the server went away";
  EXPECT_EQ(*code, 1);
  EXPECT_FALSE(core);
  EXPECT_EQ(program.child.Stderr(), "zarncpu: lost the connection to the X server\n");
}

}  // namespace
}  // namespace window_test
