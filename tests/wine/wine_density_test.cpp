// The Windows program on monitors of other densities, under Wine. Wine never
// tells a window that it now shows at another density, so the helper does
// as Windows does when the window moves to such a monitor. After each change
// the window must be what a fresh start at that density shows, to the pixel
// and to the screen reader's boxes, and back at 96 exactly its first self;
// the ticks go on throughout.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"
#include "tests/wine/wine_fixture.h"
#include "tests/wine/wine_tree.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kNotepadTitle = "Untitled - Notepad";

// Wine's density for the programs started while it is set (a program reads
// it when it starts); back to Wine's own when it goes.
class LogPixels {
 public:
  LogPixels(const Wine& wine, int pixels_per_inch) : wine_(wine) {
    Registry(
        {"add", kKey, "/v", "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(pixels_per_inch), "/f"});
  }
  ~LogPixels() { Registry({"delete", kKey, "/v", "LogPixels", "/f"}); }
  LogPixels(const LogPixels&) = delete;
  LogPixels& operator=(const LogPixels&) = delete;

 private:
  static constexpr const char* kKey = "HKCU\\Control Panel\\Desktop";
  void Registry(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = wine_.helper_loader;
    command.push_back("reg");
    command.insert(command.end(), arguments.begin(), arguments.end());
    int code = 0;
    RunIn(wine_, "", command, &code);
    EXPECT_EQ(code, 0) << "reg " << arguments.front() << " LogPixels";
  }
  const Wine& wine_;
};

// A fresh start's client at each density, the same under Wine 8 and Wine 10,
// with the faces that stand in for Arial and Arial Narrow (Liberation Sans
// and Sans Narrow).
const std::map<int, std::pair<int, int>> kFreshClients = {
    {96, {265, 32}}, {120, {347, 42}}, {144, {428, 52}}, {192, {550, 66}}};

// What a person and a screen reader find of the window.
struct Look {
  int width = 0, height = 0;  // the client area's
  Image face;                 // the client area with a reading shown
  Box reading{};              // the reading label, in the client area
  std::string reading_text;
  // What a screen reader finds, in the client area: the client object's box
  // and the two labels'.
  std::vector<Box> boxes;
};

Box Within(const Box& box, const Box& client) {
  return Box{box.left - client.left, box.top - client.top, box.right - client.left, box.bottom - client.top};
}

int BlueIn(const Image& face, const Box& box) {
  int count = 0;
  for (int y = std::max(box.top, 0); y < std::min(box.bottom, face.height); ++y) {
    for (int x = std::max(box.left, 0); x < std::min(box.right, face.width); ++x)
      count += IsReadingBlue(face.At(x, y));
  }
  return count;
}

// The window as it is now, once it has painted a reading at its size
// (captured twice alike); the images saved under `name` for a person.
std::optional<Look> LookAt(const Wine& wine, XSession& session, Window window, const std::string& name) {
  const auto client = ClientArea(wine, session);
  if (!client) return std::nullopt;
  Look look;
  look.width = client->right - client->left;
  look.height = client->bottom - client->top;
  int code = 0;
  const auto tree = [&] { return ParseTree(RunTools(wine, session.DisplayName(), {"tree", kTitle}, &code)); };
  const std::vector<Accessible> found = tree();
  if (found.size() != 4) return std::nullopt;
  for (const int i : {0, 2, 3}) look.boxes.push_back(Within(found[i].box, found[0].box));
  look.reading = look.boxes[2];
  Image frame, before;
  const auto capture = [&] {
    frame = session.Capture(window);
    if (frame.width < client->right || frame.height < client->bottom) return false;
    look.face = frame.Crop(client->left, client->top, look.width, look.height);
    return true;
  };
  // Painted: the same twice, with the reading; and the reading a screen
  // reader names is the one shown (the same face before and after asking).
  const bool painted = WaitUntil(
      [&] {
        if (!capture()) return false;
        const bool settled = SamePixels(look.face, before) && BlueIn(look.face, look.reading) > 20;
        before = look.face;
        if (!settled) return false;
        const std::vector<Accessible> named = tree();
        if (named.size() != 4) return false;
        look.reading_text = named[3].name;
        return capture() && SamePixels(look.face, before);
      },
      20s);
  look.face.SaveArtefact("density_" + name + ".ppm");
  frame.SaveArtefact("density_" + name + "_frame.ppm");  // with Wine's frame, for a person
  if (!painted) return std::nullopt;
  return look;
}

// The face with the reading label's box blanked out.
Image WithoutReading(Image face, const Box& reading) {
  for (int y = std::max(reading.top, 0); y < std::min(reading.bottom, face.height); ++y) {
    for (int x = std::max(reading.left, 0); x < std::min(reading.right, face.width); ++x)
      face.pixels[static_cast<std::size_t>(y) * face.width + x] = Rgb{0, 0, 0};
  }
  return face;
}

int DifferentPixels(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int different = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const Rgb &p = a.pixels[i], &q = b.pixels[i];
    different += p.r != q.r || p.g != q.g || p.b != q.b;
  }
  return different;
}

// The rows of the reading's ink, its height on the screen.
std::pair<int, int> InkRows(const Image& face, const Box& reading) {
  int top = -1, bottom = -1;
  for (int y = reading.top; y < reading.bottom; ++y) {
    for (int x = reading.left; x < reading.right; ++x) {
      if (!IsReadingBlue(face.At(x, y))) continue;
      if (top < 0) top = y;
      bottom = y;
    }
  }
  return {top, bottom};
}

bool operator==(const Box& a, const Box& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The window shows what a fresh start showed: the same face pixel for pixel
// (the reading's box too where both show the same reading; readings may
// differ from tick to tick) and the same boxes to a screen reader.
void ExpectSameLook(const Look& look, const Look& fresh) {
  EXPECT_EQ(look.width, fresh.width);
  EXPECT_EQ(look.height, fresh.height);
  ASSERT_EQ(look.boxes.size(), fresh.boxes.size());
  const char* names[] = {"the client object", "the caption label", "the reading label"};
  for (std::size_t i = 0; i < look.boxes.size(); ++i)
    EXPECT_TRUE(look.boxes[i] == fresh.boxes[i]) << names[i] << "'s box differs";
  const bool same_reading = look.reading_text == fresh.reading_text;
  const int different = same_reading ? DifferentPixels(look.face, fresh.face)
                                     : DifferentPixels(WithoutReading(look.face, look.reading),
                                                       WithoutReading(fresh.face, fresh.reading));
  std::printf("  %dx%d, %d pixels differ from a fresh start%s\n", look.width, look.height, different,
              same_reading ? "" : " outside the reading, which differs");
  EXPECT_EQ(different, 0);
  if (!same_reading) {
    EXPECT_EQ(InkRows(look.face, look.reading), InkRows(fresh.face, fresh.reading));
  }
}

// What the helper's dpichanged reports.
struct Change {
  int suggested_left = 0, suggested_top = 0;
  int left = -1, top = -1, client_width = 0, client_height = 0;
  bool answered = false;
};

Change ChangeDensity(const Wine& wine, const XSession& session, int pixels_per_inch, int dx, int dy) {
  int code = 0;
  const std::string output = RunTools(
      wine, session.DisplayName(),
      {"dpichanged", kTitle, std::to_string(pixels_per_inch), std::to_string(dx), std::to_string(dy)}, &code);
  std::printf("  %s", output.c_str());
  Change change;
  int width = 0, height = 0;
  char answer[16] = {};
  std::sscanf(output.c_str(), "suggested %d %d %d %d %15s frame %d %d %d %d client %d %d",
              &change.suggested_left, &change.suggested_top, &width, &height, answer, &change.left,
              &change.top, &width, &height, &change.client_width, &change.client_height);
  change.answered = code == 0 && std::string(answer) == "answered";
  return change;
}

TEST_P(WineTest, ADensityChangeLaysTheWindowOutAsAFreshStartThereAndBackExactly) {
  const Wine& wine = this->wine();
  // The screen reader's boxes place the reading (see the screen reader test).
  if (GetParam() == Build::k32 && TheRoute(GetParam()).emulated)
    GTEST_SKIP() << "screen readers cannot read the 32-bit program dependably under qemu";
  std::map<int, Look> fresh;
  for (const auto& [density, client] : kFreshClients) {
    SCOPED_TRACE("a fresh start at " + std::to_string(density));
    LogPixels log_pixels(wine, density);
    XSession session;
    Child child = session.Launch(Command(Exe()), WineEnvironment(wine));
    const Window window = session.WaitForWindowTitled(kTitle, 60s);
    ASSERT_NE(window, 0u) << child.Stderr();
    const auto look = LookAt(wine, session, window, "fresh_" + std::to_string(density));
    ASSERT_TRUE(look) << "no reading at its size";
    std::printf("fresh start at %d: client %dx%d, reading \"%s\"\n", density, look->width, look->height,
                look->reading_text.c_str());
    fresh[density] = *look;
    // The same under Wine 8 and Wine 10, whose MS Sans Serif has fixed
    // sizes and whose monitors may keep an earlier LogPixels.
    EXPECT_EQ(look->width, client.first);
    EXPECT_EQ(look->height, client.second);
    session.RequestClose(window);
    EXPECT_EQ(WaitExit(child, 15s), 0);
  }
  if (HasFailure()) return;

  // One window, started at 96, moved to each density and back.
  XSession session;
  Child child = session.Launch(Command(Exe()), WineEnvironment(wine));
  const Window window = session.WaitForWindowTitled(kTitle, 60s);
  ASSERT_NE(window, 0u) << child.Stderr();
  ASSERT_TRUE(LookAt(wine, session, window, "started_96"));
  for (const int density : {120, 144, 192}) {
    const std::string way = "96_" + std::to_string(density);
    const struct Step {
      int pixels_per_inch, dx, dy;
      std::string name;
    } steps[] = {{density, 16, 8, way}, {96, -16, -8, way + "_96"}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      std::printf("%s:\n", step.name.c_str());
      const Change change = ChangeDensity(wine, session, step.pixels_per_inch, step.dx, step.dy);
      ASSERT_TRUE(change.answered) << "the window did not take the message";
      EXPECT_EQ(change.left, change.suggested_left) << "not placed at the suggested rectangle";
      EXPECT_EQ(change.top, change.suggested_top) << "not placed at the suggested rectangle";
      EXPECT_EQ(change.client_width, fresh[step.pixels_per_inch].width);
      EXPECT_EQ(change.client_height, fresh[step.pixels_per_inch].height);
      int code = 0;
      const std::string ticks = RunTools(wine, session.DisplayName(), {"ticks", kTitle, "1"}, &code);
      EXPECT_EQ(code, 0) << "the ticks stopped: " << ticks;
      const auto look = LookAt(wine, session, window, step.name);
      ASSERT_TRUE(look) << "no reading at the new size";
      ExpectSameLook(*look, fresh[step.pixels_per_inch]);
    }
  }
  session.RequestClose(window);
  EXPECT_EQ(WaitExit(child, 15s), 0);
}

// Wine 10 gives every monitor the density LogPixels had when its server
// first listed them, and keeps it while any Wine program runs: set anew
// (winecfg) beside another Wine program, it reaches a program that is not
// DPI-aware but not a per-monitor-aware one's monitor. The window still
// opens at the density set, as under Wine 8.
TEST_P(WineTest, ADensitySetWhileAnotherWineProgramRunsReachesAFreshStart) {
  const Wine& wine = this->wine();
  XSession session;
  std::vector<std::string> notepad = wine.helper_loader;
  notepad.push_back("notepad");
  Child other = session.Launch(notepad, WineEnvironment(wine));
  const Window other_window = session.WaitForWindowTitled(kNotepadTitle, 60s);
  ASSERT_NE(other_window, 0u) << other.Stderr();
  for (const int density : {120, 144}) {
    SCOPED_TRACE("a start at " + std::to_string(density) + " beside Notepad, started at 96");
    LogPixels log_pixels(wine, density);
    Child child = session.Launch(Command(Exe()), WineEnvironment(wine));
    const Window window = session.WaitForWindowTitled(kTitle, 60s);
    ASSERT_NE(window, 0u) << child.Stderr();
    const auto client = ClientArea(wine, session);
    ASSERT_TRUE(client) << "the helper found no window";
    std::printf("a start at %d beside Notepad: client %dx%d\n", density, client->right - client->left,
                client->bottom - client->top);
    EXPECT_EQ(client->right - client->left, kFreshClients.at(density).first);
    EXPECT_EQ(client->bottom - client->top, kFreshClients.at(density).second);
    session.RequestClose(window);
    EXPECT_EQ(WaitExit(child, 15s), 0);
  }
  session.RequestClose(other_window);
  EXPECT_EQ(WaitExit(other, 15s), 0);
}

}  // namespace
}  // namespace window_test
