// The real program on real Wayland compositors, headless or nested, with no X
// server in reach: weston (no frames from the compositor: our own title bar),
// sway (server-side frames) and GNOME's mutter (our own title bar), at output
// scales 1 and 2, and KDE's KWin at fractional scales. Judged on the
// compositor's own screenshots, and on what the program asked of the
// compositor (libwayland's log of its requests and the compositor's events).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/face_checks.h"
#include "tests/support/waits.h"
#include "tests/support/wayland_log.h"
#include "tests/support/wayland_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);
const std::string kFaultProgram = ZARNCPU_FAULT_BINARY;
// libwayland writes every request and event of the program to its stderr.
const std::map<std::string, std::string> kLogRequests{{"WAYLAND_DEBUG", "client"}};
// The own frame: a 46-pixel bar above the face, and a shadow outside the
// window's geometry, 48 pixels to its sides, 42 above and 54 below; the close
// button's middle, from the geometry's top left, in logical pixels.
constexpr int kBar = 46, kOwnFrameWidth = 265, kOwnFrameHeight = 32 + kBar;
constexpr int kShadowSide = 48, kShadowTop = 42, kShadowBottom = 54;
constexpr int kCloseButtonX = 265 - 23, kCloseButtonY = 23;

// The requests that fit the surface (width x height logical pixels) to its
// output's scale, by the route the compositor offers: where it offers
// fractional scales (wp_fractional_scale_v1 with wp_viewporter: KWin, and at
// every scale mutter 48 and sway 1.10) it names the scale, and the program
// shows its buffer of the device size at the logical size through the
// viewport; elsewhere the program gives the buffer's scale.
void ExpectFittedToScale(const std::string& log, double scale, int width, int height) {
  if (Logged(log, "\"wp_fractional_scale_manager_v1\"") && Logged(log, "\"wp_viewporter\"")) {
    EXPECT_TRUE(Logged(log, ".preferred_scale(" + std::to_string(std::lround(scale * 120)) + ")"))
        << "the compositor named another scale";
    EXPECT_TRUE(
        Logged(log, ".set_destination(" + std::to_string(width) + ", " + std::to_string(height) + ")"))
        << "the buffer not shown at the logical size";
  } else {
    EXPECT_TRUE(Logged(log, ".set_buffer_scale(" + std::to_string(std::lround(scale)) + ")"));
  }
}

// Clicks a point of the nested output (mutter's, on its Xvfb).
void Click(WaylandSession& session, int x, int y) {
  const std::string display = session.Host()->DisplayName();
  Child xdotool = session.Launch({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"},
                                 {{"DISPLAY", display}});
  WaitExit(xdotool, 10s);
}

struct Case {
  Compositor compositor;
  int scale;
};

void PrintTo(const Case& each, std::ostream* out) {
  *out << NameOf(each.compositor) << " at scale " << each.scale;
}

class OnEachCompositor : public testing::TestWithParam<Case> {};

TEST_P(OnEachCompositor, OpensNativelyFramedShowsASharpFaceAndClosesWithExitCode0) {
  const auto [compositor, scale] = GetParam();
  WaylandSession session(compositor, scale);
  Child program = session.Launch({kProgram}, kLogRequests);
  const auto shown = session.WaitForFace(true, 30s);
  ASSERT_TRUE(shown) << "no face with a reading on the output";
  const std::string name = std::string(NameOf(compositor)) + "_scale" + std::to_string(scale);
  ExpectFace(shown->face, true, scale);
  if (scale > 1) ExpectTextAtDeviceResolution(shown->face, scale);

  const std::string log = program.Stderr();
  EXPECT_TRUE(Logged(log, "xdg_toplevel@")) << "not a native Wayland window";
  EXPECT_TRUE(Logged(log, ".set_title(\"Zarn CPU 1.00\")"));
  EXPECT_TRUE(Logged(log, ".set_app_id(\"zarncpu\")")) << "the desktop entry's name";
  // The window geometry goes with the first buffer: before it the surface
  // has no size for the geometry to lie in (mutter calls it invalid).
  const std::size_t first_geometry = log.find(".set_window_geometry("), first_buffer = log.find(".attach(");
  ASSERT_NE(first_geometry, std::string::npos) << "no window geometry";
  EXPECT_GT(first_geometry, first_buffer) << "the window geometry came before the first buffer";
  // sway draws the frame; weston and mutter offer none, so the surface holds
  // our own around the 265x32 client area.
  const bool server_frame = compositor == Compositor::kSway;
  const int width = server_frame ? 265 : kOwnFrameWidth, height = server_frame ? 32 : kOwnFrameHeight;
  const std::string size = std::to_string(width) + ", " + std::to_string(height);
  EXPECT_TRUE(Logged(log, ".set_min_size(" + size + ")") && Logged(log, ".set_max_size(" + size + ")"));
  const int shadow_width = server_frame ? 0 : 2 * kShadowSide;
  const int shadow_height = server_frame ? 0 : kShadowTop + kShadowBottom;
  ExpectFittedToScale(log, scale, width + shadow_width, height + shadow_height);
  const std::string buffer = ", 0, " + std::to_string((width + shadow_width) * scale) + ", " +
                             std::to_string((height + shadow_height) * scale) + ", ";
  EXPECT_TRUE(Logged(log, buffer)) << "no buffer of " << (width + shadow_width) * scale << "x"
                                   << (height + shadow_height) * scale;
  if (!server_frame) {
    EXPECT_TRUE(Logged(log, ".set_window_geometry(" + std::to_string(kShadowSide) + ", " +
                                std::to_string(kShadowTop) + ", " + size + ")"))
        << "the shadow inside the geometry";
  }

  // The frame as the compositor shows it, for a person to look at.
  const Image screen = session.Screenshot();
  const int frame_left = std::max(0, shown->left - kShadowSide * scale),
            frame_top = std::max(0, shown->top - (kBar + kShadowTop) * scale);
  screen
      .Crop(frame_left, frame_top, std::min(screen.width - frame_left, (265 + 2 * kShadowSide) * scale),
            std::min(screen.height - frame_top, (kShadowTop + kOwnFrameHeight + kShadowBottom) * scale))
      .SaveArtefact("wayland_" + name + ".ppm");
  // Our own bar right above the face: one grey from its top to the face
  // (right of its rounded corner)
  // beside the caption, and the close button's disc on it.
  const auto at = [&](int x, int y) { return screen.At(shown->left + x * scale, shown->top + y * scale); };
  const Rgb bar_colour = at(20, -kBar / 2);
  bool own_bar =
      std::abs(bar_colour.r - bar_colour.b) <= 6 &&
      !Equals(at(kCloseButtonX - 9, kCloseButtonY - kBar), bar_colour.r, bar_colour.g, bar_colour.b);
  for (int y = 2 - kBar; y < 0; ++y)
    own_bar = own_bar && Equals(at(20, y), bar_colour.r, bar_colour.g, bar_colour.b);
  EXPECT_EQ(own_bar, !server_frame) << "our own title bar where the compositor draws none";

  switch (compositor) {
    case Compositor::kSway:
      EXPECT_EQ(SwayField(session.SwayTree(), "zarncpu", "name"), "Zarn CPU 1.00");
      EXPECT_EQ(SwayField(session.SwayTree(), "zarncpu", "geometry.width"), "265");
      EXPECT_EQ(SwayField(session.SwayTree(), "zarncpu", "geometry.height"), "32");
      session.SwayKill("zarncpu");
      EXPECT_EQ(WaitExit(program, 10s), 0);
      break;
    case Compositor::kMutter:
      // Our close button, pressed and released.
      Click(session, shown->left + kCloseButtonX * scale, shown->top + (kCloseButtonY - kBar) * scale);
      EXPECT_EQ(WaitExit(program, 10s), 0);
      break;
    case Compositor::kKwin: break;         // in the table of fractional scales
    case Compositor::kWestonOnX11: break;  // in the frame's own tests
    case Compositor::kWeston:
      // Headless weston has no pointer to press our close button with.
      kill(program.pid, SIGTERM);
      EXPECT_EQ(WaitExit(program, 10s), 128 + SIGTERM);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Wayland, OnEachCompositor,
                         testing::Values(Case{Compositor::kWeston, 1}, Case{Compositor::kWeston, 2},
                                         Case{Compositor::kSway, 1}, Case{Compositor::kSway, 2},
                                         Case{Compositor::kMutter, 1}, Case{Compositor::kMutter, 2}),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(NameOf(param.param.compositor)) + "_scale" +
                                  std::to_string(param.param.scale);
                         });

// KWin offers fractional scales (wp_fractional_scale_v1 with wp_viewporter):
// a buffer of the fractional size shown at 265x32 logical pixels, its lines on
// whole device pixels.
TEST(Wayland, SharpAtFractionalScalesWhereTheCompositorOffersThem) {
  for (const double scale : {1.25, 1.5}) {
    SCOPED_TRACE(scale);
    WaylandSession session(Compositor::kKwin, scale);
    Child program = session.Launch({kProgram}, kLogRequests);
    const auto shown = session.WaitForFace(true, 30s);
    ASSERT_TRUE(shown) << "no face with a reading on the output";
    session.Screenshot()
        .Crop(std::max(0, shown->left - 20), std::max(0, shown->top - 20), shown->width + 40,
              shown->height + 40)
        .SaveArtefact("wayland_kwin_scale" + std::to_string(std::lround(scale * 100)) + ".ppm");
    // 265 x 1.5 is 397.5: where the compositor puts the surface decides
    // whether it covers 397 or 398 device pixels, and a buffer one pixel
    // wider than its place is resampled. Where the place and the buffer agree,
    // every line must be sharp.
    const long width = std::lround(265 * scale), height = std::lround(32 * scale);
    EXPECT_LE(std::abs(shown->width - width), 1);
    EXPECT_EQ(shown->height, height);
    if (shown->width == width) ExpectFace(shown->face, true, scale);
    const std::string log = program.Stderr();
    EXPECT_TRUE(Logged(log, ".preferred_scale(" + std::to_string(std::lround(scale * 120)) + ")"));
    EXPECT_TRUE(Logged(log, ".set_destination(265, 32)"));
    const std::string buffer = ", 0, " + std::to_string(std::lround(265 * scale)) + ", " +
                               std::to_string(std::lround(32 * scale)) + ", ";
    EXPECT_TRUE(Logged(log, buffer)) << "no buffer of the fractional size";
    kill(program.pid, SIGTERM);
    EXPECT_EQ(WaitExit(program, 10s), 128 + SIGTERM);
  }
}

// The user moves the output to another scale while the window is open: the
// next frame comes in a buffer of the new scale, sharp.
TEST(Wayland, RepaintedSharpWhenItsOutputChangesScale) {
  WaylandSession session(Compositor::kSway, 1);
  Child program = session.Launch({kProgram}, kLogRequests);
  const auto at_1 = session.WaitForFace(true, 30s);
  ASSERT_TRUE(at_1) << "no face with a reading on the output";
  EXPECT_EQ(at_1->width, 265);
  session.SwayCommand("output HEADLESS-1 scale 2");
  // sway keeps a floating window's place in logical pixels: back into view.
  session.SwayCommand("[app_id=\"zarncpu\"] move position center");
  std::optional<FaceOnScreen> at_2;
  ASSERT_TRUE(WaitUntil(
      [&] {
        at_2 = FindFace(session.Screenshot());
        // Until the program's new buffer comes, sway shows the old one stretched.
        return at_2 && at_2->width == 530 && CountBlue(at_2->face, true, 2) > 20 &&
               BlocksOfMixedColour(at_2->face, 2) > 200;
      },
      30s))
      << "the face never showed sharp at 530 device pixels wide";
  EXPECT_EQ(at_2->height, 64);
  ExpectFace(at_2->face, true, 2);
  ExpectTextAtDeviceResolution(at_2->face, 2);
  const std::string log = program.Stderr();
  ExpectFittedToScale(log, 2, 265, 32);
  EXPECT_TRUE(Logged(log, ", 0, 530, 64, ")) << "no buffer of 530x64";
  session.SwayKill("zarncpu");
  EXPECT_EQ(WaitExit(program, 10s), 0);
}

// The same renderer's output as X11's: fontconfig's face through FreeType,
// on the same rows and columns.
TEST(Wayland, FaceAtScale1IsTheX11FacePixelForPixel) {
  XSession x_session;
  Started on_x11 = x_session.Start({kProgram});
  ASSERT_NE(on_x11.window, 0u) << on_x11.failure;
  const Image x11 = x_session.Capture(on_x11.window);
  WaylandSession session(Compositor::kWeston, 1);
  Child on_wayland = session.Launch({kProgram});
  const auto shown = session.WaitForFace(false, 30s);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->face.width, x11.width);
  ASSERT_EQ(shown->face.height, x11.height);
  // The reading label's box is left out: the two readings may differ.
  int different = 0;
  for (int y = 0; y < x11.height; ++y) {
    for (int x = 0; x < x11.width; ++x) {
      const Rgb &a = x11.At(x, y), &b = shown->face.At(x, y);
      if (!kReadingBox.Contains(x, y) && !Equals(a, b.r, b.g, b.b) && ++different <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": X11 " << a.r << "," << a.g << "," << a.b
                      << ", Wayland " << b.r << "," << b.g << "," << b.b;
      }
    }
  }
  EXPECT_EQ(different, 0);
}

// Over our window the pointer shows the theme's arrow: mutter shows none for
// a surface that sets none.
TEST(Wayland, ThePointerShowsAnArrowOverTheWindow) {
  WaylandSession session(Compositor::kMutter, 1);
  Child program = session.Launch({kProgram});
  const auto shown = session.WaitForFace(false, 30s);
  ASSERT_TRUE(shown);
  // A blank stretch of the pale box, right of the reading label and left of
  // the bevel's edge.
  const int x = shown->left + 240, y = shown->top + 12;
  const Image before = session.Screenshot().Crop(x, y, 16, 16);
  ASSERT_EQ(std::count_if(before.pixels.begin(), before.pixels.end(), IsDark), 0);
  Child move = session.Launch({"xdotool", "mousemove", std::to_string(x + 1), std::to_string(y + 1)},
                              {{"DISPLAY", session.Host()->DisplayName()}});
  WaitExit(move, 10s);
  Image under;
  EXPECT_TRUE(WaitUntil(
      [&] {
        under = session.Screenshot().Crop(x, y, 16, 16);
        return std::count_if(under.pixels.begin(), under.pixels.end(), IsDark) > 10;
      },
      10s))
      << "no pointer drawn over the window";
  under.SaveArtefact("wayland_pointer.ppm");
}

// Where both answer, Wayland; ZARNCPU_BACKEND=x11 picks X11.
TEST(Wayland, ChosenWhereACompositorAnswersAndX11OnRequest) {
  WaylandSession session(Compositor::kMutter, 1);
  XSession& host = *session.Host();
  Child native = session.Launch({kProgram}, {{"DISPLAY", host.DisplayName()}});
  ASSERT_TRUE(session.WaitForFace(false, 30s)) << "not on the compositor";
  EXPECT_EQ(host.WaitForWindow(native.pid, 500ms), 0u) << "an X window as well";
  Child on_x11 = session.Launch({kProgram}, {{"DISPLAY", host.DisplayName()}, {"ZARNCPU_BACKEND", "x11"}});
  EXPECT_NE(host.WaitForWindow(on_x11.pid, 20s), 0u) << "no X window when asked for X11";
}

TEST(Wayland, MessageBoxIsAChildWindowTheTicksGoOnAndItClosesByKeyOrButton) {
  struct Dismissal {
    const char* how;
    std::vector<std::string> xdotool;  // empty: a click on the OK button
  };
  const Dismissal dismissals[] = {{"Escape", {"key", "Escape"}}, {"OK button", {}}};
  WaylandSession session(Compositor::kMutter, 1);
  for (const Dismissal& dismissal : dismissals) {
    SCOPED_TRACE(dismissal.how);
    Child program = session.Launch({kFaultProgram}, kLogRequests);
    // The fault comes a second after start: a second toplevel, owned by the first.
    ASSERT_TRUE(WaitUntil([&] { return Logged(program.Stderr(), ".set_title(\"zarncpu_fault\")"); }, 20s))
        << "no message box captioned with the application title";
    // The parent is named after the title, in a request of its own.
    EXPECT_TRUE(WaitUntil([&] { return Logged(program.Stderr(), ".set_parent(xdg_toplevel@"); }, 10s))
        << "the box is not owned by the main window";
    // Where it settles: mutter 48 zooms a new window in, so a place is the
    // box's once two screenshots in a row show it there.
    std::optional<FaceOnScreen> box, before;
    ASSERT_TRUE(WaitUntil(
        [&] {
          before = box;
          box = FindMessageBox(session.Screenshot());
          return box && before && box->left == before->left && box->top == before->top &&
                 box->width == before->width && box->height == before->height;
        },
        20s))
        << "the box is not on the output";
    session.Screenshot().SaveArtefact("wayland_message_box.ppm");
    if (geteuid() == 0) {
      EXPECT_TRUE(WaitForMeasurement(program.pid, Clock::now() + 10s)) << "the ticks stopped under the box";
    }
    if (dismissal.xdotool.empty()) {
      // The button: centred, its middle 12 + 23 / 2 pixels above the bottom.
      Click(session, box->left + box->width / 2, box->top + box->height - 12 - 11);
    } else {
      std::vector<std::string> argv{"xdotool"};
      argv.insert(argv.end(), dismissal.xdotool.begin(), dismissal.xdotool.end());
      Child key = session.Launch(argv, {{"DISPLAY", session.Host()->DisplayName()}});
      WaitExit(key, 10s);
    }
    EXPECT_TRUE(WaitUntil([&] { return !FindMessageBox(session.Screenshot()); }, 20s)) << "the box stayed";
    // The loop goes on: still a reading, and the window still closes.
    const auto shown = session.WaitForFace(true, 30s);
    ASSERT_TRUE(shown);
    Click(session, shown->left + kCloseButtonX, shown->top + (kCloseButtonY - kBar));
    EXPECT_EQ(WaitExit(program, 10s), 0);
  }
}

TEST(Wayland, FaultsEndWithOneLine) {
  struct Fault {
    const char* what;
    std::map<std::string, std::string> env;
    const char* line;
  };
  const Fault faults[] = {
      {"no compositor and no X server",
       {{"WAYLAND_DISPLAY", "zarn-wl-test-none"}},
       "zarncpu: cannot connect to the Wayland compositor \"zarn-wl-test-none\": no such socket (is one "
       "running "
       "and WAYLAND_DISPLAY set?); cannot open display \"\" (is an X server running and DISPLAY set?)\n"},
      {"Wayland asked for, none there",
       {{"WAYLAND_DISPLAY", "zarn-wl-test-none"}, {"ZARNCPU_BACKEND", "wayland"}},
       "zarncpu: cannot connect to the Wayland compositor \"zarn-wl-test-none\": no such socket (is one "
       "running "
       "and WAYLAND_DISPLAY set?)\n"},
  };
  WaylandSession session(Compositor::kWeston, 1);
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    Child program = session.Launch({kProgram}, fault.env);
    EXPECT_EQ(WaitExit(program, 10s), 1);
    EXPECT_EQ(program.Stderr(), fault.line);
  }
  // The compositor goes away under a running program.
  Child program = session.Launch({kProgram});
  ASSERT_TRUE(session.WaitForFace(false, 30s));
  session.KillCompositor();
  bool core = false;
  EXPECT_EQ(WaitExit(program, 10s, &core), 1);
  EXPECT_FALSE(core);
  EXPECT_EQ(program.Stderr(), "zarncpu: lost the connection to the Wayland compositor\n");
}

}  // namespace
}  // namespace window_test
