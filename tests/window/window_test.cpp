// The real program in a real X session: Xvfb, openbox, fontconfig's fonts.
// Judged as a person would: the frame the window manager gives it, and the
// pixels of its client area.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>

#include "tests/window/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ZARNCPU_BINARY;
constexpr int kPolicyFifo = 1;

struct Box {
  int left, top, right, bottom;  // right and bottom exclusive
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
constexpr Box kReadingBox{162, 3, 236, 27};

// The reading's pure blue, where a glyph covers the whole pixel.
bool IsReadingBlue(const Rgb& p) { return p.b >= 200 && p.r < 90 && p.g < 90; }

int CountBlue(const Image& image, bool inside_reading_box) {
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (IsReadingBlue(image.At(x, y)) && kReadingBox.Contains(x, y) == inside_reading_box) ++count;
    }
  }
  return count;
}

// The lowest row of the reading box with any ink on the label's background.
int LowestInkRow(const Image& image) {
  const Rgb background = image.At(kReadingBox.right - 1, kReadingBox.bottom - 1);
  int lowest = -1;
  for (int y = kReadingBox.top; y < kReadingBox.bottom; ++y) {
    for (int x = kReadingBox.left; x < kReadingBox.right; ++x) {
      const Rgb& p = image.At(x, y);
      if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 60) {
        lowest = y;
      }
    }
  }
  return lowest;
}

// Captures until the reading shows; returns the capture and when it showed.
std::optional<std::pair<Image, Clock::duration>> WaitForReading(XSession& session, Window window,
                                                                const Child& child,
                                                                std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    Image image = session.Capture(window);
    if (CountBlue(image, true) > 20) return std::make_pair(std::move(image), Clock::now() - child.started);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(Window, OpensAsAFixedToolWindowBlankAtFirstThenShowsABlueReading) {
  XSession session;
  Child child = session.Launch({kProgram});
  const Window window = session.WaitForWindow(child.pid, 10s);
  ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);

  EXPECT_EQ(session.Utf8Property(window, "_NET_WM_NAME"), "Zarn CPU 1.00");
  EXPECT_EQ(session.WmClass(window), (std::pair<std::string, std::string>{"zarncpu", "zarncpu"}));
  EXPECT_EQ(session.ClientSize(window), (std::pair<int, int>{265, 32}));
  const auto actions = session.AtomListProperty(window, "_NET_WM_ALLOWED_ACTIONS");
  EXPECT_TRUE(Contains(actions, "_NET_WM_ACTION_CLOSE"));
  EXPECT_TRUE(Contains(actions, "_NET_WM_ACTION_MOVE"));
  EXPECT_FALSE(Contains(actions, "_NET_WM_ACTION_RESIZE"));
  EXPECT_FALSE(Contains(actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
  EXPECT_FALSE(Contains(actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));

  std::this_thread::sleep_until(child.started + 1500ms);
  const Image blank = session.Capture(window);
  blank.SavePpm("window_blank.ppm");
  EXPECT_EQ(CountBlue(blank, true) + CountBlue(blank, false), 0) << "no reading before the first tick";

  const auto reading = WaitForReading(session, window, child, 8s);
  ASSERT_TRUE(reading) << "no reading appeared";
  reading->first.SavePpm("window_reading.ppm");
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
  const auto deadline = child.started + 5s;
  bool seen_raised = false;
  while (Clock::now() < deadline && !seen_raised) {
    const auto scheduling = ReadScheduling(child.pid);
    seen_raised = scheduling && scheduling->policy == kPolicyFifo;
    if (!seen_raised) std::this_thread::sleep_for(1ms);
  }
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
  comma_reading->first.SavePpm("window_comma.ppm");
  // A comma reaches below the digits' baseline; a point does not.
  EXPECT_GT(LowestInkRow(comma_reading->first), LowestInkRow(point_reading->first));
  session.RequestClose(point_window);
  session.RequestClose(comma_window);
  EXPECT_EQ(WaitExit(point, 5s), 0);
  EXPECT_EQ(WaitExit(comma, 5s), 0);
}

// The caption's dark text.
bool IsDark(const Rgb& p) { return p.r < 80 && p.g < 80 && p.b < 80; }
bool Equals(const Rgb& p, int r, int g, int b) { return p.r == r && p.g == g && p.b == b; }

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
  image.SavePpm("face.ppm");
  ASSERT_EQ(image.width, 265);
  ASSERT_EQ(image.height, 32);

  // Stored as 0x00BBGGRR: a swapped byte order would show red 251, blue 83.
  const Rgb blue_panel{83, 141, 251}, pale{203, 219, 248};
  for (int y = 0; y < 32; ++y) {
    for (int x : {0, 1, 2, 3, 261, 262, 263, 264}) {
      EXPECT_TRUE(Equals(image.At(x, y), blue_panel.r, blue_panel.g, blue_panel.b)) << x << "," << y;
    }
    for (int x : {4, 260}) EXPECT_TRUE(Equals(image.At(x, y), 255, 255, 255)) << x << "," << y;
    for (int x : {5, 6, 7, 259}) EXPECT_TRUE(Equals(image.At(x, y), pale.r, pale.g, pale.b)) << x << "," << y;
  }
  // The bevel: shadow on the left and top, highlight on the right and bottom.
  for (int y = 3; y <= 29; ++y) EXPECT_TRUE(Equals(image.At(8, y), 128, 128, 128)) << "left edge " << y;
  for (int x = 8; x <= 257; ++x) EXPECT_TRUE(Equals(image.At(x, 2), 128, 128, 128)) << "top edge " << x;
  for (int y = 2; y <= 28; ++y) EXPECT_TRUE(Equals(image.At(258, y), 255, 255, 255)) << "right edge " << y;
  for (int x = 9; x <= 258; ++x) EXPECT_TRUE(Equals(image.At(x, 29), 255, 255, 255)) << "bottom edge " << x;
  // Inside the bevel, between the caption and the reading, the pale box.
  EXPECT_TRUE(Equals(image.At(158, 15), pale.r, pale.g, pale.b));

  // The caption's dark text lies in Label1's box, to the left of the reading.
  const InkBounds caption = BoundsOf(image, IsDark);
  EXPECT_GE(caption.left, 8);
  EXPECT_LT(caption.right, kReadingBox.left);
  EXPECT_GE(caption.top, 8);
  EXPECT_LE(caption.bottom, 8 + 14);
  EXPECT_GT(caption.right - caption.left, 120) << "the whole caption is there";
  // The reading's blue lies in Label2's box only.
  EXPECT_EQ(CountBlue(image, false), 0);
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
    image.SavePpm("face_" + std::to_string(dpi) + "dpi.ppm");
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
  XSession session(std::nullopt, false);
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

TEST(Faults, SigtermOrSigintEndTheProgramInOrder) {
  XSession session;
  for (const int signal_number : {SIGTERM, SIGINT}) {
    Child child = session.Launch({kProgram});
    ASSERT_NE(session.WaitForWindow(child.pid, 10s), 0u);
    kill(child.pid, signal_number);
    bool core = false;
    EXPECT_EQ(WaitExit(child, 3s, &core), 128 + signal_number);
    EXPECT_FALSE(core);
    EXPECT_EQ(ReadFile(child.stderr_path), "");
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
