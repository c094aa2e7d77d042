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
#include <optional>
#include <string>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/proc_status.h"
#include "tests/support/waits.h"
#include "tests/support/wayland_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);
const std::string kFocusTaker = ZARNCPU_FOCUS_TAKER;

// The bar, in logical pixels: as wide as the 265-pixel face and 37 tall above
// it; the close button's middle 17 in from its right end, 18 down from its
// top.
constexpr int kBarWidth = 265, kBarHeight = 37, kShadowMargin = 16;
constexpr int kCloseX = kBarWidth - 17, kCloseY = 18;

// The looks' telling colours: the top row's highlight, the bottom line, and
// the caption's ink.
struct BarColours {
  Rgb highlight, line, ink;
};
constexpr BarColours kActive{{0xf9, 0xf8, 0xf8}, {0xbf, 0xb8, 0xb1}, {0x2e, 0x34, 0x36}};
constexpr BarColours kBackdrop{{0xfd, 0xfd, 0xfd}, {0xd5, 0xd0, 0xcc}, {0x92, 0x95, 0x95}};
constexpr Rgb kPressed{0xd6, 0xd1, 0xcd};

bool Same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Where the bar lies on the output, in device pixels.
struct Bar {
  int left, top, scale;
  int X(int logical) const { return left + logical * scale; }
  int Y(int logical) const { return top + logical * scale; }
};

// Whether the bar shows these colours: its highlight along the top and its
// line along the bottom (all but the rounded corners and a few pixels that
// another window may cover), and its caption in their ink.
bool Shows(const Image& screen, const Bar& bar, const BarColours& colours) {
  int highlight = 0, line = 0, ink = 0;
  for (int x = bar.X(0); x < bar.X(kBarWidth); ++x) {
    highlight += Same(screen.At(x, bar.top), colours.highlight);
    line += Same(screen.At(x, bar.Y(kBarHeight) - 1), colours.line);
    for (int y = bar.top; y < bar.Y(kBarHeight); ++y) ink += Same(screen.At(x, y), colours.ink);
  }
  return highlight >= 220 * bar.scale && line >= 240 * bar.scale && ink >= 10;
}

enum class Button { kFlat, kLit, kHeld };
// The close button's look, told by a point of its disc left of the cross:
// the bar's own colour where the button is flat.
Button ButtonLook(const Image& screen, const Bar& bar) {
  const Rgb& disc = screen.At(bar.X(kCloseX - 9), bar.Y(kCloseY));
  if (Same(disc, kPressed)) return Button::kHeld;
  const Rgb& beside = screen.At(bar.X(kCloseX - 20), bar.Y(kCloseY));
  return Same(disc, beside) ? Button::kFlat : Button::kLit;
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
    const int margin = kShadowMargin * bar.scale;
    session_->Screenshot()
        .Crop(bar.left - margin, bar.top - margin, (kBarWidth + 2 * kShadowMargin) * bar.scale,
              (kBarHeight + 32 + 2 * kShadowMargin) * bar.scale)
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
  const Bar bar{shown->left, shown->top - kBarHeight * scale, scale};
  const auto shows = [&](const BarColours& colours) {
    return WaitUntil([&] { return Shows(session_->Screenshot(), bar, colours); }, 20s);
  };
  const auto button = [&](Button look) {
    return WaitUntil([&] { return ButtonLook(session_->Screenshot(), bar) == look; }, 20s);
  };

  // The pointer starts off the nested output and enters it on the first
  // move: weston on X11 follows the pointer from its entry.
  MoveTo(1270, 790);

  // A new window has the focus; another one takes it, and a click gives it back.
  ASSERT_TRUE(shows(kActive)) << "the bar never looked active";
  Keep(bar, "active");
  Child taker = session_->Launch({kFocusTaker});
  EXPECT_TRUE(shows(kBackdrop)) << "the bar still looks active with the focus elsewhere";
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
  Pointer({"mousemove", std::to_string(bar.X(120)), std::to_string(bar.Y(kBarHeight + 12)), "click", "1"});
  EXPECT_TRUE(shows(kActive)) << "the bar did not look active again";

  // Under the pointer the close button lights; held, it darkens, and only
  // the bar is repainted for it. Released off the button, nothing closes.
  MoveTo(bar.X(kCloseX), bar.Y(kCloseY));
  EXPECT_TRUE(button(Button::kLit)) << "no light under the pointer";
  Keep(bar, "close_lit");
  Pointer({"mousedown", "1"});
  EXPECT_TRUE(button(Button::kHeld)) << "the held button does not look pressed";
  Keep(bar, "close_pressed");
  const std::string bar_damage = ".damage_buffer(" + std::to_string(kShadowMargin * scale) + ", " +
                                 std::to_string(kShadowMargin * scale) + ", " +
                                 std::to_string(kBarWidth * scale) + ", " +
                                 std::to_string(kBarHeight * scale) + ")";
  EXPECT_NE(program.Stderr().find(bar_damage), std::string::npos) << "not only the bar repainted";
  // The pointer's arrow hangs from the button's middle over the face's top right.
  ExpectFaceAsBefore(*shown, session_->Screenshot(), scale, "the close button was pressed",
                     Box{kCloseX - 2, 0, kBarWidth, 16});
  Pointer({"mousemove", std::to_string(bar.X(120)), std::to_string(bar.Y(kBarHeight + 12)), "mouseup", "1"});
  EXPECT_TRUE(button(Button::kFlat)) << "the button stayed lit with the pointer gone";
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
  const Bar now{after->left, after->top - kBarHeight * scale, scale};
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
