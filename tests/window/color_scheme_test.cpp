// The own frame in the desktop's light or dark style, as the real desktop
// portal (xdg-desktop-portal with its GTK backend, which reads GNOME's
// color-scheme from a settings file of the test's own) publishes it on a
// private session bus: dark from the first frame, turning while the program
// runs with the bar alone repainted, and left light by a portal that never
// answers, by a peer that is not the portal, and by answers that are not a
// preference (from a portal of the test's own, portal_peer.py). On nested mutter and on
// headless weston, where nothing takes or gives the focus, so that only the
// style repaints the whole frame. Judged on the compositor's output and on
// the program's requests (libwayland's log).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/atspi_session.h"
#include "tests/support/face_checks.h"
#include "tests/support/face_layout.h"
#include "tests/support/portal_bus.h"
#include "tests/support/proc_status.h"
#include "tests/support/waits.h"
#include "tests/support/wayland_session.h"

namespace window_test {

// Names the compositor in the test's parameter.
static void PrintTo(Compositor compositor, std::ostream* out) { *out << NameOf(compositor); }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);

double Brightness(const Rgb& p) { return (p.r + p.g + p.b) / 3.0; }

// The mean brightness of the face, and of the bar above it below its corners.
double FaceBrightness(const FaceOnScreen& face) {
  double sum = 0;
  for (const Rgb& p : face.face.pixels) sum += Brightness(p);
  return sum / static_cast<double>(face.face.pixels.size());
}
double BarBrightness(const Image& screen, const FaceOnScreen& face, int scale) {
  double sum = 0;
  int count = 0;
  for (int y = face.top - (kOwnBarHeight - kOwnCornerRows) * scale; y < face.top; ++y) {
    for (int x = face.left; x < face.left + face.width; ++x, ++count) sum += Brightness(screen.At(x, y));
  }
  return sum / count;
}
// Dark: the bar well below the light face under it; light: about as bright.
bool BarIsDark(const Image& screen, const FaceOnScreen& face, int scale) {
  return BarBrightness(screen, face, scale) < FaceBrightness(face) / 2;
}
bool BarIsLight(const Image& screen, const FaceOnScreen& face, int scale) {
  return BarBrightness(screen, face, scale) > FaceBrightness(face) * 0.8;
}

// How often the program repainted its frame whole without its face, as only
// a change of style does here: the surface's whole size damaged after a
// first frame (which damages everything, unbounded).
int FrameRepaints(const std::string& log, int scale) {
  const std::string damage =
      ".damage_buffer(0, 0, " + std::to_string((265 + 2 * kOwnShadowSide) * scale) + ", " +
      std::to_string((kOwnShadowTop + kOwnBarHeight + 32 + kOwnShadowBottom) * scale) + ")";
  int count = 0;
  for (std::size_t at = log.find(damage); at != std::string::npos; at = log.find(damage, at + 1)) ++count;
  return count;
}

// The face where it was, every pixel as it was but the reading's.
int FacePixelsChanged(const FaceOnScreen& before, const Image& screen, int scale) {
  int changed = 0;
  for (int y = 0; y < before.face.height; ++y) {
    for (int x = 0; x < before.face.width; ++x) {
      const Rgb& was = before.face.At(x, y);
      const Rgb& now = screen.At(before.left + x, before.top + y);
      changed +=
          !kReadingBox.Contains(x / scale, y / scale) && (was.r != now.r || was.g != now.g || was.b != now.b);
    }
  }
  return changed;
}

// When the program's next measurement starts (its priority raised), after
// the one running now if one is.
std::optional<Clock::time_point> NextTick(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto raised = [pid] {
    const auto scheduling = ReadScheduling(pid);
    return scheduling && scheduling->policy == kPolicyFifo;
  };
  if (!WaitUntil([&] { return !raised(); }, timeout)) return std::nullopt;
  while (Clock::now() < deadline) {
    if (raised()) return Clock::now();
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

// On headless weston and nested mutter alike; where the log must show that
// only the style repainted the frame, on weston alone (OnWestonAlone), since
// under mutter the focus that arrives repaints it too.
class ColorScheme : public testing::TestWithParam<Compositor> {
 protected:
  ColorScheme() : session_(GetParam(), 1), bus_(session_) {}
  Child StartProgram() {
    return session_.Launch({kProgram},
                           {{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()}, {"WAYLAND_DEBUG", "client"}});
  }
  // The window, bar and shadow, for a person to look at.
  void Keep(const Image& screen, const FaceOnScreen& face, const std::string& what) {
    screen
        .Crop(face.left - kOwnShadowSide, face.top - kOwnBarHeight - kOwnShadowTop,
              face.width + 2 * kOwnShadowSide, kOwnShadowTop + kOwnBarHeight + face.height + kOwnShadowBottom)
        .SaveArtefact("color_scheme_" + std::string(NameOf(GetParam())) + "_" + what + ".ppm");
  }
  WaylandSession session_;
  PortalBus bus_;
};

class OnWestonAlone : public ColorScheme {};

TEST_P(ColorScheme, TheBarIsDarkFromTheFirstFrameWhereTheDesktopPrefersDark) {
  // Each style from the start, the dark one first.
  struct Start {
    const char* style;
    bool dark;
  };
  std::vector<double> bars;
  for (const Start& start : {Start{"prefer-dark", true}, Start{"default", false}}) {
    SCOPED_TRACE(start.style);
    bus_.SetStyle(start.style);
    Child program = StartProgram();
    const auto shown = session_.WaitForFace(false, 30s);
    ASSERT_TRUE(shown) << "no face on the output: " << program.Stderr().substr(0, 2000);
    const Image screen = session_.Screenshot();
    Keep(screen, *shown, std::string(start.dark ? "dark" : "light") + "_at_start");
    bars.push_back(BarBrightness(screen, *shown, 1));
    if (start.dark) {
      EXPECT_TRUE(BarIsDark(screen, *shown, 1))
          << "bar " << bars.back() << ", face " << FaceBrightness(*shown);
    } else {
      EXPECT_TRUE(BarIsLight(screen, *shown, 1))
          << "bar " << bars.back() << ", face " << FaceBrightness(*shown);
    }
    // The first frame was in that style: none followed to change it.
    if (GetParam() == Compositor::kWeston) {
      EXPECT_EQ(FrameRepaints(program.Stderr(), 1), 0) << "the frame was repainted in another style";
    }
    Stop(program.pid);
    ASSERT_TRUE(WaitUntil([&] { return !FindFace(session_.Screenshot()); }, 20s)) << "the window stayed";
  }
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_LT(bars[0], bars[1] / 2) << "the dark bar is not much darker than the light one";
}

TEST_P(ColorScheme, AChangeWhileRunningRepaintsTheBarAlone) {
  bus_.SetStyle("default");
  Child program = StartProgram();
  const auto shown = session_.WaitForFace(true, 30s);
  ASSERT_TRUE(shown) << "no reading on the output";
  ASSERT_TRUE(BarIsLight(session_.Screenshot(), *shown, 1));
  std::vector<double> latencies;
  int repaints = FrameRepaints(program.Stderr(), 1);
  for (int round = 0; round < 3; ++round) {
    for (const bool dark : {true, false}) {
      const auto asked = Clock::now();
      bus_.SetStyle(dark ? "prefer-dark" : "default");
      // The program's repaint of its frame, as it asks the compositor for it.
      ASSERT_TRUE(WaitUntil([&] { return FrameRepaints(program.Stderr(), 1) > repaints; }, 20s))
          << "no repaint for " << (dark ? "dark" : "light");
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      repaints = FrameRepaints(program.Stderr(), 1);
      Image screen;
      EXPECT_TRUE(WaitUntil(
          [&] {
            screen = session_.Screenshot();
            return dark ? BarIsDark(screen, *shown, 1) : BarIsLight(screen, *shown, 1);
          },
          20s))
          << "the bar did not turn " << (dark ? "dark" : "light");
      EXPECT_EQ(FacePixelsChanged(*shown, screen, 1), 0) << "the face changed with the style";
      if (round == 0) Keep(screen, *shown, dark ? "turned_dark" : "turned_light");
    }
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "%s: style change to frame repaint (gsettings, the portal, the program): median %.0f ms of %zu\n",
      NameOf(GetParam()), latencies[latencies.size() / 2], latencies.size());
  kill(program.pid, SIGTERM);
  EXPECT_EQ(WaitExit(program, 10s), 128 + SIGTERM);
}

// A portal that owns the name and takes the question but never answers.
TEST_P(OnWestonAlone, APortalThatNeverAnswersLeavesTheBarLightAndTheReadingsOnTime) {
  AtspiClient portal(ZARNCPU_PORTAL_PEER, {{"PEER_BUS", bus_.Address()}});
  const auto owned = portal.Ask("silent", 20s);
  ASSERT_EQ(owned.size(), 1u) << portal.Errors();
  ASSERT_EQ(owned[0].kind, "ok") << "the portal's name is taken";
  Child program = StartProgram();
  const auto shown = session_.WaitForFace(true, 30s);
  ASSERT_TRUE(shown) << "no reading on the output";
  const Image screen = session_.Screenshot();
  Keep(screen, *shown, "silent_portal");
  EXPECT_TRUE(BarIsLight(screen, *shown, 1));
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto asked = portal.Ask("asked", 20s);
        return !asked.empty() && asked[0]["methods"].find("ReadOne") != std::string::npos;
      },
      20s))
      << "the program never asked the portal";
  // The ticks go on, one every 2 s.
  std::vector<Clock::time_point> ticks;
  for (int i = 0; i < 3; ++i) {
    const auto tick = NextTick(program.pid, 5s);
    ASSERT_TRUE(tick) << "no tick " << i << " after the silent portal was asked";
    ticks.push_back(*tick);
  }
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    std::printf("tick gap %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(ticks[i] - ticks[i - 1]).count()));
  }
  EXPECT_EQ(FrameRepaints(program.Stderr(), 1), 0);
  // It ends as ever, with its question unanswered, saying nothing.
  kill(program.pid, SIGTERM);
  EXPECT_EQ(WaitExit(program, 10s), 128 + SIGTERM);
  EXPECT_EQ(program.Stderr().find("zarncpu:"), std::string::npos) << "the program said something";
}

// Any peer on the bus can send the portal's signal; the portal's own alone counts.
TEST_P(OnWestonAlone, APeerThatIsNotThePortalDoesNotChangeTheLook) {
  bus_.SetStyle("default");
  Child program = StartProgram();
  const auto shown = session_.WaitForFace(true, 30s);
  ASSERT_TRUE(shown) << "no reading on the output";
  AtspiClient peer(ZARNCPU_PORTAL_PEER, {{"PEER_BUS", bus_.Address()}});
  const auto forged = peer.Ask("forge " + std::to_string(program.pid) + " 1", 20s);
  ASSERT_EQ(forged.size(), 1u) << peer.Errors();
  ASSERT_EQ(forged[0].kind, "ok") << peer.Errors();
  ASSERT_NE(forged[0]["count"], "0") << "the program has no connection on the bus";
  // The program has read the signal (it answered the call that came after
  // it); after its next tick, any repaint for it would be in the log.
  ASSERT_TRUE(NextTick(program.pid, 5s)) << "no tick after the forged signal";
  const Image screen = session_.Screenshot();
  Keep(screen, *shown, "forged_dark");
  EXPECT_TRUE(BarIsLight(screen, *shown, 1)) << "the forged signal made the bar dark";
  EXPECT_EQ(FrameRepaints(program.Stderr(), 1), 0) << "the forged signal repainted the frame";
  // The portal's own word still counts.
  bus_.SetStyle("prefer-dark");
  EXPECT_TRUE(WaitUntil([&] { return BarIsDark(session_.Screenshot(), *shown, 1); }, 20s))
      << "the portal's own change was not followed after the forged one";
}

TEST_P(OnWestonAlone, APortalThatGoesAndComesBackIsFollowed) {
  bus_.SetStyle("prefer-dark");
  Child program = StartProgram();
  const auto shown = session_.WaitForFace(true, 30s);
  ASSERT_TRUE(shown) << "no reading on the output";
  ASSERT_TRUE(BarIsDark(session_.Screenshot(), *shown, 1));
  // Gone, it has no preference: light.
  bus_.EndPortal();
  EXPECT_TRUE(WaitUntil([&] { return BarIsLight(session_.Screenshot(), *shown, 1); }, 20s))
      << "the bar stayed dark with the portal gone";
  // Back (started by another program's question), it is asked again.
  bus_.SetStyle("prefer-dark");
  EXPECT_TRUE(WaitUntil([&] { return BarIsDark(session_.Screenshot(), *shown, 1); }, 20s))
      << "the portal that came back was not asked";
  EXPECT_EQ(FacePixelsChanged(*shown, session_.Screenshot(), 1), 0) << "the face changed with the style";
}

// A portal of the test's own answers each value once, in each of the two
// shapes: a uint32 of 1 is dark; 0 and 2, any other number and any other
// type of value leave the bar light. The first frame waits for the answer,
// so it shows the look taken from it.
TEST_P(OnWestonAlone, OnlyAUint32OfOneFromThePortalIsDark) {
  struct Answer {
    const char* value;
    bool dark;
  };
  const Answer answers[] = {{"uint32 1", true},  {"uint32 0", false}, {"uint32 2", false},
                            {"uint32 3", false}, {"int32 1", false},  {"'prefer-dark'", false}};
  for (const char* api : {"readone", "read"}) {
    for (const Answer& answer : answers) {
      SCOPED_TRACE(std::string(api) + " answering " + answer.value);
      AtspiClient portal(ZARNCPU_PORTAL_PEER, {{"PEER_BUS", bus_.Address()}});
      const auto owned = portal.Ask(std::string("answer ") + api + " " + answer.value, 20s);
      ASSERT_EQ(owned.size(), 1u) << portal.Errors();
      ASSERT_EQ(owned[0].kind, "ok") << "the portal's name is taken";
      Child program = StartProgram();
      const auto shown = session_.WaitForFace(false, 30s);
      ASSERT_TRUE(shown) << "no face on the output";
      const Image screen = session_.Screenshot();
      EXPECT_TRUE(answer.dark ? BarIsDark(screen, *shown, 1) : BarIsLight(screen, *shown, 1))
          << "bar " << BarBrightness(screen, *shown, 1) << ", face " << FaceBrightness(*shown);
      const auto asked = portal.Ask("asked", 20s);
      ASSERT_FALSE(asked.empty());
      EXPECT_NE(asked[0]["methods"].find(std::string(api) == "read" ? "Read" : "ReadOne"), std::string::npos)
          << "asked " << asked[0]["methods"];
      Stop(program.pid);
      ASSERT_TRUE(WaitUntil([&] { return !FindFace(session_.Screenshot()); }, 20s)) << "the window stayed";
    }
  }
}

std::string Named(const testing::TestParamInfo<Compositor>& param) { return NameOf(param.param); }

INSTANTIATE_TEST_SUITE_P(Wayland, ColorScheme, testing::Values(Compositor::kWeston, Compositor::kMutter),
                         Named);
INSTANTIATE_TEST_SUITE_P(Wayland, OnWestonAlone, testing::Values(Compositor::kWeston), Named);

}  // namespace
}  // namespace window_test
