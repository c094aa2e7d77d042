// Our own bar beside a window of GNOME's own toolkit: libadwaita's demo
// (adwaita-1-demo) on nested mutter, at scales 1 and 2. Both are measured in
// the same session's screenshots and held against each other, the demo being
// the reference: the bar's height (twice the close disc's depth, as the
// header centres its buttons), its colour, the disc's size, colour and place,
// lit under the pointer and held, the corner's rounding, and the ink of the
// cross and caption, active and not, in the desktop's light and dark style
// as the real desktop portal tells both.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/portal_bus.h"
#include "tests/support/proc_status.h"
#include "tests/support/waits.h"
#include "tests/support/wayland_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);
const std::string kFocusTaker = ZARNCPU_FOCUS_TAKER;

int Distance(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}
// A window's greys, told from the desktop's blue background and its shadow.
bool Grey(const Rgb& p) { return std::abs(p.r - p.b) <= 5 && std::abs(p.g - p.b) <= 5; }

// A header bar as the screenshot shows it, in device pixels.
struct Header {
  int top = 0, right = 0;  // the window's top row and the first column right of it
  Rgb bar, disc, ink;
  int disc_left = 0, disc_right = 0, disc_top = 0, disc_bottom = 0;
  // How far in from the right end the bar's second row starts: the rounded
  // corner's mark.
  int corner_inset = 0;
  int DiscWidth() const { return disc_right - disc_left; }
  int DiscMiddleY() const { return (disc_top + disc_bottom) / 2; }
  int DiscMiddleX() const { return (disc_left + disc_right) / 2; }
  // The header centres its buttons: twice the disc's depth below the top.
  int Height() const { return 2 * (DiscMiddleY() - top); }
};

std::ostream& operator<<(std::ostream& out, const Rgb& p) {
  return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}
std::ostream& operator<<(std::ostream& out, const Header& h) {
  return out << "height " << h.Height() << ", bar " << h.bar << ", disc " << h.DiscWidth() << " across "
             << h.disc << " at " << h.right - h.DiscMiddleX() << " from the right, ink " << h.ink
             << ", corner " << h.corner_inset;
}

// Whether what a screenshot shows has held still: the same in three in a
// row. mutter zooms and fades new windows in, libadwaita fades to the
// backdrop, and a busy machine may show one frame of that twice.
class Steady {
 public:
  bool Still(const std::string& seen) {
    count_ = seen == last_ ? count_ + 1 : 1;
    last_ = seen;
    return count_ >= 3;
  }

 private:
  std::string last_;
  int count_ = 0;
};

template <class... Parts>
std::string Text(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

// The close button in the top right corner of the window whose header row
// `top` is and whose right end lies right of `from_x` (or at `right`): the
// bounding box of what differs from the bar there (clear of the rounded
// corner and the outline that follows it), its disc's colour left of the
// cross, and the ink farthest from the bar.
std::optional<Header> ReadHeader(const Image& screen, int top, int from_x, int scale,
                                 std::optional<int> right = std::nullopt) {
  Header header;
  header.top = top;
  // Below the rounded corners and the buttons, above anything under the bar.
  const int row = top + 40 * scale;
  header.bar = screen.At(from_x, row);
  int x = from_x;
  while (!right && x < screen.width && Grey(screen.At(x, row)) &&
         Distance(screen.At(x, row), header.bar) <= 2) {
    ++x;
  }
  // The window's outline, lighter than a dark bar, is the window's too.
  for (int column = 0; !right && column < scale && x < screen.width && Grey(screen.At(x, row)) &&
                       screen.At(x, row).r > header.bar.r;
       ++column) {
    ++x;
  }
  header.right = right.value_or(x);
  const int second_row = top + scale;
  while (header.corner_inset < 40 * scale &&
         Distance(screen.At(header.right - 1 - header.corner_inset, second_row), header.bar) > 2) {
    ++header.corner_inset;
  }
  header.disc_left = screen.width, header.disc_top = screen.height;
  int farthest = 0;
  for (int y = top + 8 * scale; y < top + 44 * scale; ++y) {
    for (int column = header.right - 44 * scale; column < header.right - 8 * scale; ++column) {
      const int distance = Distance(screen.At(column, y), header.bar);
      if (distance <= 2) continue;
      header.disc_left = std::min(header.disc_left, column);
      header.disc_right = std::max(header.disc_right, column + 1);
      header.disc_top = std::min(header.disc_top, y);
      header.disc_bottom = std::max(header.disc_bottom, y + 1);
      if (distance > farthest) farthest = distance, header.ink = screen.At(column, y);
    }
  }
  if (header.disc_right <= header.disc_left || header.DiscWidth() < 16 * scale) return std::nullopt;
  header.disc = screen.At(header.disc_left + 3 * scale, header.DiscMiddleY());
  return header;
}

// The demo's header: the first grey row down a column near the output's
// right end (where mutter places no small window over it) is its top.
std::optional<Header> DemoHeader(const Image& screen, int scale) {
  const int middle = screen.width * 7 / 8;
  for (int y = 0; y < screen.height / 2; ++y) {
    if (Grey(screen.At(middle, y)) && Grey(screen.At(middle, y + 40 * scale))) {
      return ReadHeader(screen, y, middle, scale);
    }
  }
  return std::nullopt;
}

// Our bar: the rows above the face of the bar's colour (its top row may be
// the lighter outline).
std::optional<Header> OurHeader(const Image& screen, int scale) {
  // Found afresh in each screenshot: mutter zooms a new window in, and the
  // face first found may have been on its way.
  const auto found = FindFace(screen);
  if (!found || found->width != 265 * scale || found->height != 32 * scale) return std::nullopt;
  const FaceOnScreen& face = *found;
  // Right of the rounded corner.
  const int x = face.left + 16 * scale;
  const Rgb bar = screen.At(x, face.top - 6 * scale);
  int top = face.top - 1;
  while (top > 0 && Distance(screen.At(x, top - 1), bar) <= 2) --top;
  for (int row = 0; row < scale && top > 0 && screen.At(x, top - 1).r > bar.r; ++row) --top;
  // The window ends where the face does: a small window over the bar's
  // middle (mutter 48 puts the focus taker there) hides nothing measured.
  return ReadHeader(screen, top, x, scale, face.left + face.width);
}

// The caption's ink: the pixel left of the close button farthest from the bar.
Rgb CaptionInk(const Image& screen, const Header& header, int left) {
  Rgb ink = header.bar;
  for (int y = header.top + 2; y < header.top + header.Height() - 2; ++y) {
    for (int x = left; x < header.disc_left - 4; ++x) {
      if (Distance(screen.At(x, y), header.bar) > Distance(ink, header.bar)) ink = screen.At(x, y);
    }
  }
  return ink;
}

// libadwaita before 1.6 raised its header bars in grey and rounded its
// windows less; today's are flat in the window's colour, which the program
// follows. Against the older ones the colours may differ by that much, and
// the corners are not compared.
int ColourTolerance() {
  std::ifstream status("/var/lib/dpkg/status");
  std::string line;
  bool in_package = false;
  while (std::getline(status, line)) {
    if (line.rfind("Package: ", 0) == 0) in_package = line == "Package: libadwaita-1-0";
    if (in_package && line.rfind("Version: ", 0) == 0) {
      const std::string version = line.substr(9);
      const int minor = std::atoi(version.substr(version.find('.') + 1).c_str());
      return version.rfind("1.", 0) == 0 && minor < 6 ? 20 : 2;
    }
  }
  return 2;
}

void ExpectAlike(const Header& ours, const Header& demo, int scale, int tolerance, const char* when) {
  SCOPED_TRACE(when);
  std::cout << when << ": ours: " << ours << "; the demo's: " << demo << "\n";
  EXPECT_NEAR(ours.Height(), demo.Height(), scale) << "ours: " << ours << "\nthe demo's: " << demo;
  EXPECT_NEAR(ours.DiscWidth(), demo.DiscWidth(), scale) << "ours: " << ours << "\nthe demo's: " << demo;
  EXPECT_NEAR(ours.right - ours.DiscMiddleX(), demo.right - demo.DiscMiddleX(), scale)
      << "ours: " << ours << "\nthe demo's: " << demo;
  // A maximised window (the demo at scale 2 on the small output) has none;
  // libadwaita before 1.6 rounded less (12 pixels, today 15).
  if (demo.top > 0 && tolerance <= 2) {
    EXPECT_NEAR(ours.corner_inset, demo.corner_inset, scale) << "ours: " << ours << "\nthe demo's: " << demo;
  }
  EXPECT_LE(Distance(ours.bar, demo.bar), tolerance) << "ours: " << ours << "\nthe demo's: " << demo;
  EXPECT_LE(Distance(ours.disc, demo.disc), tolerance) << "ours: " << ours << "\nthe demo's: " << demo;
  EXPECT_LE(Distance(ours.ink, demo.ink), tolerance + 6) << "ours: " << ours << "\nthe demo's: " << demo;
}

// Runs xdotool on the Xvfb that mutter is nested on.
void Pointer(WaylandSession& session, const std::vector<std::string>& actions) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), actions.begin(), actions.end());
  Child xdotool = session.Launch(argv, {{"DISPLAY", session.Host()->DisplayName()}});
  EXPECT_EQ(WaitExit(xdotool, 10s), 0) << "xdotool failed: " << xdotool.Stderr();
}
// To the output's bottom left corner (1000x700 device pixels), where its
// arrow covers nothing measured: mutter keeps showing it where it last was
// inside the output.
void PointerAway(WaylandSession& session) { Pointer(session, {"mousemove", "2", "680"}); }

// The close disc's colour left of its cross, where the pointer's arrow
// (which hangs down and right of its tip) leaves it.
Rgb DiscAt(const Image& screen, const Header& header, int scale) {
  return screen.At(header.DiscMiddleX() - 9 * scale, header.DiscMiddleY());
}

struct Pressed {
  Rgb lit, held;
};
// The close button under the pointer, then held down, then let go at
// (away_x, away_y) off it, which closes nothing: the disc's colours lit and
// held.
std::optional<Pressed> PressClose(WaylandSession& session, const Header& header, int away_x, int away_y,
                                  int scale) {
  int nudge = 0;
  const auto point = [&](const std::vector<std::string>& more) {
    std::vector<std::string> actions{"mousemove", std::to_string(header.DiscMiddleX() + (4 + nudge) * scale),
                                     std::to_string(header.DiscMiddleY() + 4 * scale)};
    actions.insert(actions.end(), more.begin(), more.end());
    Pointer(session, actions);
  };
  // Stronger than `than`, and settled: the same in two screenshots in a row
  // (libadwaita fades its buttons). `again` moves the pointer a pixel while
  // it waits: a toolkit that has just mapped its window may miss the first
  // motion.
  const auto stronger_than = [&](const Rgb& than, Rgb* seen, bool again) {
    std::optional<Rgb> before;
    return WaitUntil(
        [&] {
          if (again) {
            nudge = 1 - nudge;
            point({});
          }
          const Rgb now = DiscAt(session.Screenshot(), header, scale);
          const bool settled = before && Distance(now, *before) == 0;
          before = now;
          *seen = now;
          return settled && Distance(now, header.bar) > Distance(than, header.bar) + 2;
        },
        10s);
  };
  Pressed pressed;
  point({});
  const bool lit = stronger_than(header.disc, &pressed.lit, true);
  // Pressed only where the button shows the pointer: a press the button
  // does not take would drag the window by its header.
  bool held = false;
  if (lit) {
    point({"mousedown", "1"});
    held = stronger_than(pressed.lit, &pressed.held, false);
    Pointer(session, {"mousemove", std::to_string(away_x), std::to_string(away_y), "mouseup", "1"});
  }
  PointerAway(session);
  if (!lit || !held) {
    std::cout << (lit ? "not held: " : "not lit: ") << DiscAt(session.Screenshot(), header, scale) << " at "
              << header.DiscMiddleX() - 9 * scale << ", " << header.DiscMiddleY() << "\n";
    return std::nullopt;
  }
  return pressed;
}

std::ostream& operator<<(std::ostream& out, const Pressed& p) {
  return out << "lit " << p.lit << ", held " << p.held;
}

struct Case {
  int scale;
  bool dark;
};
void PrintTo(const Case& each, std::ostream* out) {
  *out << (each.dark ? "dark" : "light") << " at scale " << each.scale;
}

class BesideLibadwaita : public testing::TestWithParam<Case> {};

TEST_P(BesideLibadwaita, OurBarMatchesTheHeaderActiveAndNot) {
  const int scale = GetParam().scale;
  const int tolerance = ColourTolerance();
  WaylandSession session(Compositor::kMutter, scale);
  // Both read the desktop's style from the real portal.
  PortalBus bus(session);
  bus.SetStyle(GetParam().dark ? "prefer-dark" : "default");
  Child demo = session.Launch({"adwaita-1-demo"}, bus.Environment());
  std::optional<Header> demo_active;
  Steady demo_steady;
  const bool demo_shown = WaitUntil(
      [&] {
        demo_active = DemoHeader(session.Screenshot(), scale);
        return demo_active && demo_steady.Still(Text(*demo_active));
      },
      40s);
  if (!demo_shown) session.Screenshot().SaveArtefact("adwaita_without_demo.ppm");
  ASSERT_TRUE(demo_shown) << "the libadwaita demo never showed its header";
  // The close button lit and held, on the demo's window as it first opens
  // (at scale 2 the small output maximises it, and mutter 43 then lights
  // none of its buttons under the pointer): let go on the header, left of
  // its buttons. Nested mutter 48 passes the demo no hover from xdotool's
  // pointer (ours lights there), so what it shows is compared where it
  // shows it.
  std::optional<Pressed> demo_pressed;
  if (scale == 1) {
    demo_pressed = PressClose(session, *demo_active, demo_active->right - 120 * scale,
                              demo_active->DiscMiddleY(), scale);
    if (!demo_pressed) std::cout << "the demo's close button shows no light under this pointer\n";
  }
  Child program = session.Launch({kProgram}, {{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});
  const auto face = session.WaitForFace(false, 30s);
  ASSERT_TRUE(face) << "no face on the output";
  std::optional<Header> ours_active, demo_inactive;
  Steady both_steady;
  const bool side_by_side = WaitUntil(
      [&] {
        const Image screen = session.Screenshot();
        ours_active = OurHeader(screen, scale);
        demo_inactive = DemoHeader(screen, scale);
        return ours_active && demo_inactive && both_steady.Still(Text(*ours_active, *demo_inactive)) &&
               Distance(demo_inactive->ink, demo_inactive->bar) <
                   Distance(demo_active->ink, demo_active->bar) * 2 / 3;
      },
      20s);
  if (!side_by_side)
    session.Screenshot().SaveArtefact("adwaita_" + std::string(GetParam().dark ? "dark" : "light") +
                                      "_scale" + std::to_string(scale) + "_no_backdrop.ppm");
  ASSERT_TRUE(side_by_side)
      << "the demo never went to the backdrop beside our window; the demo's active header: " << *demo_active
      << ", now: " << (demo_inactive ? Text(*demo_inactive) : "none")
      << ", ours: " << (ours_active ? Text(*ours_active) : "none");
  const Image both = session.Screenshot();
  const auto settled_face = FindFace(both);
  ASSERT_TRUE(settled_face) << "the face went";
  both.SaveArtefact("adwaita_" + std::string(GetParam().dark ? "dark" : "light") + "_scale" +
                    std::to_string(scale) + "_ours_active.ppm");
  ExpectAlike(*ours_active, *demo_active, scale, tolerance, "active");
  EXPECT_LE(Distance(CaptionInk(both, *ours_active, settled_face->left + 16 * scale), demo_active->ink),
            tolerance + 6)
      << "the caption's ink is not the header's";
  if (demo_pressed) {
    // Let go on our bar, left of the caption.
    const auto ours_pressed =
        PressClose(session, *ours_active, settled_face->left + 30 * scale, ours_active->DiscMiddleY(), scale);
    ASSERT_TRUE(ours_pressed) << "our close button did not light and darken under the pointer";
    std::cout << "pressed: ours: " << *ours_pressed << "; the demo's: " << *demo_pressed << "\n";
    EXPECT_LE(Distance(ours_pressed->lit, demo_pressed->lit), tolerance)
        << "ours: " << *ours_pressed << "\nthe demo's: " << *demo_pressed;
    EXPECT_LE(Distance(ours_pressed->held, demo_pressed->held), tolerance)
        << "ours: " << *ours_pressed << "\nthe demo's: " << *demo_pressed;
    EXPECT_NE(ProcStatusField(program.pid, "State"), "")
        << "a press let go off our close button closed the window";
  }

  // The focus elsewhere: both in the backdrop.
  Child taker = session.Launch({kFocusTaker});
  std::optional<Header> ours_inactive;
  Steady ours_steady;
  const bool backdrop = WaitUntil(
      [&] {
        ours_inactive = OurHeader(session.Screenshot(), scale);
        return ours_inactive && ours_steady.Still(Text(*ours_inactive)) &&
               Distance(ours_inactive->ink, ours_inactive->bar) <
                   Distance(ours_active->ink, ours_active->bar) * 2 / 3;
      },
      20s);
  session.Screenshot().SaveArtefact("adwaita_" + std::string(GetParam().dark ? "dark" : "light") + "_scale" +
                                    std::to_string(scale) + "_ours_inactive.ppm");
  ASSERT_TRUE(backdrop) << "our bar still looks active with the focus elsewhere";
  ExpectAlike(*ours_inactive, *demo_inactive, scale, tolerance, "not active");
  kill(taker.pid, SIGTERM);
  WaitExit(taker, 10s);
  kill(program.pid, SIGTERM);
  WaitExit(program, 10s);
  kill(demo.pid, SIGTERM);
  WaitExit(demo, 10s);
}

INSTANTIATE_TEST_SUITE_P(Mutter, BesideLibadwaita,
                         testing::Values(Case{1, false}, Case{2, false}, Case{1, true}, Case{2, true}),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.dark ? "dark" : "light") + "_scale" +
                                  std::to_string(param.param.scale);
                         });

}  // namespace
}  // namespace window_test
