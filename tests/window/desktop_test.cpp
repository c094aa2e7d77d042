// The window on the desktops people run: listed in taskbars, placed by the
// window manager, fixed in size and closed from its frame under openbox and
// the GNOME- and XFCE-family window managers; painted whole at any client
// size it is given; and a message box that does not stop the ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/support/face_checks.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ZARNCPU_BINARY;
const std::string kFaultProgram = ZARNCPU_FAULT_BINARY;

TEST(Desktops, ListedPlacedByTheWindowManagerFixedInSizeAndClosedFromItsFrame) {
  for (const WindowManager wm : {WindowManager::kOpenbox, WindowManager::kMetacity, WindowManager::kXfwm4}) {
    SCOPED_TRACE(NameOf(wm));
    XSession session(std::nullopt, wm);
    Started program = session.Start({kProgram});
    ASSERT_NE(program.window, 0u) << program.failure;
    // The window manager sets its state and actions once it manages the window.
    ASSERT_TRUE(WaitUntilManaged(session, program.window, 20s)) << "never managed";
    const Window root = DefaultRootWindow(session.Connection());

    const auto clients = session.CardinalListProperty(root, "_NET_CLIENT_LIST");
    EXPECT_NE(std::find(clients.begin(), clients.end(), static_cast<long>(program.window)), clients.end())
        << "not in the client list that taskbars show";
    const auto state = session.AtomListProperty(program.window, "_NET_WM_STATE");
    EXPECT_FALSE(Contains(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_FALSE(Contains(state, "_NET_WM_STATE_SKIP_PAGER"));
    const auto actions = session.AtomListProperty(program.window, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_TRUE(Contains(actions, "_NET_WM_ACTION_CLOSE"));
    EXPECT_FALSE(Contains(actions, "_NET_WM_ACTION_RESIZE"));
    EXPECT_FALSE(Contains(actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(Contains(actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));
    EXPECT_EQ(session.ClientSize(program.window), (std::pair<int, int>{265, 32}));
    EXPECT_EQ(session.Utf8Property(program.window, "_NET_WM_NAME"), "Zarn CPU 1.00");
    EXPECT_EQ(session.Utf8Property(program.window, "_NET_WM_ICON_NAME"), "zarncpu")
        << "the application title";
    const auto frame = session.FramePosition(program.window);
    EXPECT_NE(frame, (std::pair<int, int>{15, 5})) << "the position FormCreate set, not the window manager's";

    // The frame as the window manager draws it, for a person to look at.
    const auto extents = session.CardinalListProperty(program.window, "_NET_FRAME_EXTENTS");
    if (extents.size() == 4 && frame.first >= 0 && frame.second >= 0) {
      // Once the window manager has drawn its title bar: not all one colour.
      Image framed;
      WaitUntil(
          [&] {
            framed = session.Capture(root).Crop(frame.first, frame.second,
                                                265 + static_cast<int>(extents[0] + extents[1]),
                                                32 + static_cast<int>(extents[2] + extents[3]));
            const Rgb corner = framed.At(0, 0);
            return std::any_of(framed.pixels.begin(), framed.pixels.end(),
                               [&](const Rgb& p) { return !Equals(p, corner.r, corner.g, corner.b); });
          },
          10s);
      framed.SaveArtefact(std::string("frame_") + NameOf(wm) + ".ppm");
    }

    session.RequestClose(program.window);
    EXPECT_EQ(WaitExit(program.child, 5s), 0);
  }
}

TEST(Desktops, AClientAreaLargerThanAskedIsPaintedWhole) {
  // Without a window manager a resize from another client takes effect, as
  // kwin's taller title bar or icewm's and fluxbox's obedience would.
  XSession session(std::nullopt, WindowManager::kNone);
  Started program = session.Start({kProgram});
  ASSERT_NE(program.window, 0u) << program.failure;
  ASSERT_TRUE(WaitForReading(session, program.window, program.child, 8s));
  XResizeWindow(session.Connection(), program.window, 300, 120);
  XSync(session.Connection(), False);
  // Repainted at the new size once the panel's bottom frame line (row 100) shows.
  Image image;
  const bool repainted = WaitUntil(
      [&] {
        if (session.ClientSize(program.window) != std::pair<int, int>{300, 120}) return false;
        image = session.Capture(program.window);
        return Equals(image.At(130, 100), 255, 255, 255);
      },
      20s);
  ASSERT_TRUE(repainted) << "not repainted at 300x120";
  image.SaveArtefact("window_enlarged.ppm");

  ExpectFace(image.Crop(0, 0, 265, 32), true);
  // Below row 32 the panel (265x105) goes on: its blue edges, white frame
  // lines and pale fill, with the frame's bottom line at row 100. Beyond it
  // the form's own desktop colour shows.
  const auto expected = [](int x, int y) -> Rgb {
    if (x >= 265 || y >= 105) return {58, 110, 165};
    if (x < 4 || x > 260 || y > 100) return {83, 141, 251};
    if (x == 4 || x == 260 || y == 100) return {255, 255, 255};
    return {203, 219, 248};
  };
  int wrong = 0;
  for (int y = 32; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb want = expected(x, y);
      if (!Equals(image.At(x, y), want.r, want.g, want.b)) {
        if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  for (int x = 265; x < 300; ++x) {
    EXPECT_TRUE(Equals(image.At(x, 0), 58, 110, 165)) << "column " << x;
  }
  session.RequestClose(program.window);
  XDestroyWindow(session.Connection(), program.window);
  XFlush(session.Connection());
  EXPECT_EQ(WaitExit(program.child, 5s), 0);
}

TEST(MessageBox, AnEscapedExceptionIsShownWhileTheTicksGoOnAndTheLoopContinuesAfterIt) {
  XSession session;
  Started program = session.Start({kFaultProgram});
  ASSERT_NE(program.window, 0u) << program.failure;
  // The fault comes a second after start, before the first reading.
  const Window box = session.WaitForWindowTitled("zarncpu_fault", 5s);
  ASSERT_NE(box, 0u) << "no message box captioned with the application title";
  Window owner = 0;
  EXPECT_TRUE(XGetTransientForHint(session.Connection(), box, &owner));
  EXPECT_EQ(owner, program.window) << "the box is not owned by the main window";
  const Image blank = session.Capture(program.window);
  EXPECT_EQ(CountBlue(blank, true), 0) << "the box came after the first reading, too late to tell";
  const Image message = session.Capture(box);
  message.SaveArtefact("message_box.ppm");
  EXPECT_GT(std::count_if(message.pixels.begin(), message.pixels.end(), IsDark), 100) << "no text in the box";
  EXPECT_GT(message.width, 150) << "the box is not as wide as its text";

  // The first reading comes while the box is still open.
  const auto reading = WaitForReading(session, program.window, program.child, 5s);
  ASSERT_TRUE(reading) << "the ticks stopped while the box was open";
  EXPECT_TRUE(session.CloseAndWaitUntilGone(box, 5s)) << "the box closed by itself, or would not close";
  // The loop goes on: another measurement, and the window still closes.
  if (geteuid() == 0) {
    EXPECT_TRUE(WaitForMeasurement(program.child.pid, Clock::now() + 3s));
  }
  session.RequestClose(program.window);
  EXPECT_EQ(WaitExit(program.child, 5s), 0);
}

}  // namespace
}  // namespace window_test
