// Our own frame where the compositor draws none, on GNOME's mutter and on
// weston, both nested on an Xvfb so that xdotool drives their pointer, at
// scales 1 and 2: the bar follows the focus (a small window of the test's own
// takes it), the close button lights under the pointer and darkens while
// held, a right-click asks for the window menu and a double-click changes
// nothing. Judged on the compositor's output and on the program's requests
// (libwayland's log).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/face_layout.h"
#include "tests/support/proc_status.h"
#include "tests/support/waits.h"
#include "tests/support/wayland_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);
const std::string kFocusTaker = ZARNCPU_FOCUS_TAKER;

// The bar, in logical pixels: as wide as the 265-pixel face; where the close
// button's middle lies in it.
constexpr int kBarWidth = 265;
constexpr int kCloseX = kBarWidth - kOwnCloseFromRight, kCloseY = kOwnCloseFromTop;

bool Same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
int Distance(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Where the bar lies on the output, in device pixels.
struct Bar {
  int left, top, scale;
  int X(int logical) const { return left + logical * scale; }
  int Y(int logical) const { return top + logical * scale; }
};

// The bar's own colour, where neither the caption nor the button lies.
Rgb BarColour(const Image& screen, const Bar& bar) { return screen.At(bar.X(6), bar.Y(kCloseY)); }

// How strongly the caption stands out of the bar: its strongest ink's
// distance from the bar's colour. A window that is not activated shows it
// at half strength.
int CaptionStrength(const Image& screen, const Bar& bar) {
  const Rgb background = BarColour(screen, bar);
  int strongest = 0;
  for (int y = bar.Y(8); y < bar.Y(kOwnBarHeight - 8); ++y) {
    for (int x = bar.X(40); x < bar.X(kCloseX - 20); ++x) {
      strongest = std::max(strongest, Distance(screen.At(x, y), background));
    }
  }
  return strongest;
}

// The close button's disc, told by a point of it left of the cross: how far
// from the bar's colour it lies.
int DiscStrength(const Image& screen, const Bar& bar) {
  return Distance(screen.At(bar.X(kCloseX - 9), bar.Y(kCloseY)), BarColour(screen, bar));
}

// The face where it was, every pixel as it was but the reading's (and those
// under the pointer): the frame's changes repaint the frame alone.
// `covered` (in logical pixels) is what lies over the face: the pointer, or
// another window.
void ExpectFaceAsBefore(const FaceOnScreen& before, const Image& screen, int scale, const char* when,
                        const Box& covered = {0, 0, 0, 0}) {
  int changed = 0;
  for (int y = 0; y < before.face.height; ++y) {
    for (int x = 0; x < before.face.width; ++x) {
      const bool reading = kReadingBox.Contains(x / scale, y / scale);
      const bool under_another = covered.Contains(x / scale, y / scale);
      changed += !reading && !under_another &&
                 !Same(before.face.At(x, y), screen.At(before.left + x, before.top + y));
    }
  }
  EXPECT_EQ(changed, 0) << "the face changed when " << when;
}

// Where the focus taker's magenta shows on the output, in device pixels.
std::optional<Box> Taker(const Image& screen) {
  Box box{screen.width, screen.height, -1, -1};
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (!Same(screen.At(x, y), Rgb{0xff, 0x00, 0xff})) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
             std::max(box.bottom, y + 1)};
    }
  }
  if (box.right < 0) return std::nullopt;
  return box;
}

bool operator==(const Box& a, const Box& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A box of device pixels on the output in the face's logical pixels, whole
// pixels that hold any part of it.
Box InFace(const Box& device, const FaceOnScreen& face, int scale) {
  const auto floor_div = [scale](int pixels) {
    return pixels >= 0 ? pixels / scale : -((-pixels + scale - 1) / scale);
  };
  return Box{floor_div(device.left - face.left), floor_div(device.top - face.top),
             floor_div(device.right - face.left + scale - 1),
             floor_div(device.bottom - face.top + scale - 1)};
}

bool Alive(const Child& child) {
  const std::string state = ProcStatusField(child.pid, "State");
  return !state.empty() && state[0] != 'Z';
}

struct Case {
  Compositor compositor;
  int scale;
};

void PrintTo(const Case& each, std::ostream* out) {
  *out << NameOf(each.compositor) << " at scale " << each.scale;
}

class OwnFrame : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    session_ = std::make_unique<WaylandSession>(GetParam().compositor, GetParam().scale);
  }
  // Runs xdotool on the Xvfb under the compositor, whose output lies at its
  // top left in device pixels.
  void Pointer(const std::vector<std::string>& actions) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), actions.begin(), actions.end());
    Child xdotool = session_->Launch(argv, {{"DISPLAY", session_->Host()->DisplayName()}});
    EXPECT_EQ(WaitExit(xdotool, 10s), 0) << "xdotool failed: " << xdotool.Stderr();
  }
  void MoveTo(int x, int y) { Pointer({"mousemove", std::to_string(x), std::to_string(y)}); }
  // The bar and its shadow, for a person to look at.
  void Keep(const Bar& bar, const std::string& what) {
    session_->Screenshot()
        .Crop(bar.left - kOwnShadowSide * bar.scale, bar.top - kOwnShadowTop * bar.scale,
              (kBarWidth + 2 * kOwnShadowSide) * bar.scale,
              (kOwnShadowTop + kOwnBarHeight + 32 + kOwnShadowBottom) * bar.scale)
        .SaveArtefact("frame_" + std::string(NameOf(GetParam().compositor)) + "_scale" +
                      std::to_string(bar.scale) + "_" + what + ".ppm");
  }
  std::unique_ptr<WaylandSession> session_;
};

TEST_P(OwnFrame, FollowsTheFocusLightsItsCloseButtonAndOpensTheWindowMenu) {
  const int scale = GetParam().scale;
  Child program = session_->Launch({kProgram}, {{"WAYLAND_DEBUG", "client"}});
  const auto shown = session_->WaitForFace(false, 30s);
  ASSERT_TRUE(shown) << "no face on the output";
  const Bar bar{shown->left, shown->top - kOwnBarHeight * scale, scale};
  // The caption at full strength while the window has the focus, at no more
  // than two thirds of it without.
  int active_strength = 0;
  const auto looks_active = [&] {
    return WaitUntil(
        [&] {
          const int strength = CaptionStrength(session_->Screenshot(), bar);
          if (active_strength == 0 || strength > active_strength) active_strength = strength;
          return strength >= 60 && strength * 10 >= active_strength * 9;
        },
        20s);
  };
  const auto looks_inactive = [&] {
    return WaitUntil([&] { return CaptionStrength(session_->Screenshot(), bar) * 3 <= active_strength * 2; },
                     20s);
  };
  // The disc at rest, lit under the pointer (stronger by half), held (three
  // times as strong).
  int rest = 0;
  const auto disc = [&](double at_least, double at_most) {
    return WaitUntil(
        [&] {
          const int strength = DiscStrength(session_->Screenshot(), bar);
          return strength >= rest * at_least && strength <= rest * at_most;
        },
        20s);
  };

  // The pointer starts off the nested output and enters it on the first
  // move: weston on X11 follows the pointer from its entry.
  MoveTo(1270, 790);

  // A new window has the focus; another one takes it, and a click gives it back.
  ASSERT_TRUE(looks_active()) << "the bar never looked active";
  rest = DiscStrength(session_->Screenshot(), bar);
  ASSERT_GE(rest, 10) << "no disc behind the close button's cross";
  Keep(bar, "active");
  Child taker = session_->Launch({kFocusTaker});
  EXPECT_TRUE(looks_inactive()) << "the bar still looks active with the focus elsewhere";
  Keep(bar, "inactive");
  // mutter 48 puts the small window over ours, where it covers a few of the
  // face's pixels: those are left out.
  // Where it settles: two screenshots in a row show it in one place (mutter
  // 48 zooms it in).
  std::optional<Box> taker_box, taker_before;
  const bool taker_shown = WaitUntil(
      [&] {
        taker_before = taker_box;
        taker_box = Taker(session_->Screenshot());
        return taker_box && taker_before && *taker_box == *taker_before;
      },
      20s);
  if (!taker_shown) session_->Screenshot().SaveArtefact("frame_without_taker.ppm");
  ASSERT_TRUE(taker_shown) << "the focus taker never showed";
  ExpectFaceAsBefore(*shown, session_->Screenshot(), scale, "the focus moved",
                     InFace(*taker_box, *shown, scale));
  kill(taker.pid, SIGTERM);
  WaitExit(taker, 10s);
  Pointer({"mousemove", std::to_string(bar.X(120)), std::to_string(bar.Y(kOwnBarHeight + 12)), "click", "1"});
  EXPECT_TRUE(looks_active()) << "the bar did not look active again";

  // Under the pointer the close button's disc strengthens, and more while
  // held, and only the bar is repainted for it. Released off the button,
  // nothing closes.
  MoveTo(bar.X(kCloseX), bar.Y(kCloseY));
  EXPECT_TRUE(disc(1.3, 2.0)) << "the disc did not strengthen under the pointer";
  Keep(bar, "close_lit");
  Pointer({"mousedown", "1"});
  EXPECT_TRUE(disc(2.4, 4.0)) << "the held button does not look pressed";
  Keep(bar, "close_pressed");
  const std::string bar_damage = ".damage_buffer(" + std::to_string(kOwnShadowSide * scale) + ", " +
                                 std::to_string(kOwnShadowTop * scale) + ", " +
                                 std::to_string(kBarWidth * scale) + ", " +
                                 std::to_string(kOwnBarHeight * scale) + ")";
  EXPECT_NE(program.Stderr().find(bar_damage), std::string::npos) << "not only the bar repainted";
  // The pointer's arrow hangs from the button's middle over the face's top right.
  ExpectFaceAsBefore(*shown, session_->Screenshot(), scale, "the close button was pressed",
                     Box{kCloseX - 2, 0, kBarWidth, 16});
  Pointer(
      {"mousemove", std::to_string(bar.X(120)), std::to_string(bar.Y(kOwnBarHeight + 12)), "mouseup", "1"});
  EXPECT_TRUE(disc(0.8, 1.2)) << "the disc stayed lit with the pointer gone";
  EXPECT_TRUE(Alive(program)) << "a press released off the close button closed the window";

  // A right-click on the bar asks for the window menu at the pointer, in the
  // window's own coordinates.
  Pointer({"mousemove", std::to_string(bar.X(40)), std::to_string(bar.Y(kCloseY)), "click", "3"});
  EXPECT_TRUE(
      WaitUntil([&] { return program.Stderr().find(".show_window_menu(") != std::string::npos; }, 10s))
      << "no window menu asked for";
  EXPECT_NE(program.Stderr().find(", 40, " + std::to_string(kCloseY) + ")"), std::string::npos)
      << "the menu not asked for at the pointer";
  Pointer({"key", "Escape"});

  // A double-click on the bar leaves the window as it was: the size is fixed.
  Pointer({"mousemove", std::to_string(bar.X(40)), std::to_string(bar.Y(kCloseY)), "click", "--repeat", "2",
           "--delay", "80", "1"});
  const auto after = session_->WaitForFace(false, 10s);
  ASSERT_TRUE(after) << "the face went";
  EXPECT_EQ(after->width, shown->width);
  EXPECT_EQ(after->height, shown->height);
  EXPECT_EQ(program.Stderr().find("maximized("), std::string::npos);
  EXPECT_EQ(program.Stderr().find("fullscreen("), std::string::npos);
  EXPECT_TRUE(Alive(program));

  // Pressed and released on the close button, the window closes.
  const Bar now{after->left, after->top - kOwnBarHeight * scale, scale};
  Pointer({"mousemove", std::to_string(now.X(kCloseX)), std::to_string(now.Y(kCloseY)), "click", "1"});
  EXPECT_EQ(WaitExit(program, 10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Wayland, OwnFrame,
                         testing::Values(Case{Compositor::kMutter, 1}, Case{Compositor::kMutter, 2},
                                         Case{Compositor::kWestonOnX11, 1},
                                         Case{Compositor::kWestonOnX11, 2}),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(NameOf(param.param.compositor)) + "_scale" +
                                  std::to_string(param.param.scale);
                         });

}  // namespace
}  // namespace window_test
