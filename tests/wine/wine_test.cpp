// The Windows program under Wine, on Xvfb with openbox: its window, its face
// on real pixels, a reading, closing it; the probe's priority calls; and what
// screen readers read of the window. Every test runs for both builds (see
// wine_fixture.h).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"
#include "tests/wine/wine_fixture.h"
#include "tests/wine/wine_tree.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

// The machine an executable is built for, from its PE header (0x14c: i386).
int PeMachine(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[0x40] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  const std::uint32_t pe = header[0x3c] | header[0x3d] << 8 | header[0x3e] << 16 | header[0x3f] << 24;
  unsigned char signature[6] = {};
  file.seekg(pe);
  file.read(reinterpret_cast<char*>(signature), sizeof signature);
  if (!file || signature[0] != 'P' || signature[1] != 'E') return -1;
  return signature[4] | signature[5] << 8;
}
TEST_P(WineTest, ToolWindowShowsItsFaceAndAReadingAndClosesWithExitCodeZero) {
  const Wine& wine = this->wine();
  EXPECT_EQ(PeMachine(Exe()), GetParam() == Build::k32 ? 0x14c : 0x8664) << Exe();
  XSession session;
  Child child = session.Launch(Command(Exe()), WineEnvironment(wine));
  const Window window = session.WaitForWindowTitled(kTitle, 60s);
  ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);

  const auto client = ClientArea(wine, session);
  ASSERT_TRUE(client) << "wintools found no window titled " << kTitle;
  EXPECT_EQ(client->right - client->left, 265);
  EXPECT_EQ(client->bottom - client->top, 32);

  const Image face = WaitForClientReading(session, window, *client, 15s);
  face.SaveArtefact("wine_face.ppm");
  session.Capture(window).SaveArtefact("wine_frame.ppm");  // with the frame Wine draws, for a person
  ASSERT_GT(CountBlue(face, true), 20) << "no reading appeared";
  ExpectFace(face, false);

  // The caption label is bold: its text ends where the bold rendering of its
  // stand-in face ends, not where the regular one does.
  int code = 0;
  std::string word;
  std::istringstream ink(RunTools(wine, session.DisplayName(), {"ink"}, &code));
  int regular = 0, bold = 0;
  ink >> word >> regular >> word >> bold;
  ASSERT_GT(bold, regular) << "the helper drew no bold face";
  int caption_right = -1;  // Label1 starts at x = 8; the reading at 162
  for (int y = 8; y < 24; ++y) {
    for (int x = 9; x < 160; ++x) {
      const Rgb& p = face.At(x, y);
      if (203 + 219 + 248 - (p.r + p.g + p.b) > 60) {  // darker than the pale fill, as the helper counts
        caption_right = std::max(caption_right, x - 8);
      }
    }
  }
  std::printf("caption ends at %d; Liberation Sans regular %d, bold %d\n", caption_right, regular, bold);
  EXPECT_GT(caption_right, (regular + bold) / 2) << "the caption label is not bold";

  session.RequestClose(window);
  EXPECT_EQ(WaitExit(child, 15s), 0);
}
TEST_P(WineTest, ProbeLeavesPriorityClassAndThreadPriorityAsItFoundThem) {
  const Wine& wine = this->wine();
  int code = -1;
  const std::string output = RunTools(wine, "", {"probe"}, &code, true);
  std::istringstream fields(output);
  std::string word;
  unsigned long class_before = 0, class_after = 0, elapsed = 0;
  int thread_before = 0, thread_after = 0;
  double reading = 0;
  fields >> word >> class_before >> class_after >> word >> thread_before >> thread_after >> word >> elapsed >>
      word >> reading;
  std::printf("%s", output.c_str());
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(class_after, class_before);
  EXPECT_EQ(thread_after, thread_before);
  EXPECT_GE(elapsed, 510'000u) << "microseconds";
  EXPECT_GT(reading, 100.0);
}

// What `wintools namechanges` saw: the announcements, each with the name read
// back at once and when it came, and the changes it saw by asking.
struct NameChanges {
  std::vector<std::pair<long, std::string>> events;
  int changes = -1;
  std::string last;  // the last reading seen by asking
};

NameChanges ParseNameChanges(const std::string& output) {
  NameChanges seen;
  std::istringstream lines(output);
  std::string line;
  int events = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a Windows program's text output
    const auto name_at = line.find("name=");
    const auto names_at = line.find("names=");
    long at = 0;
    if (std::sscanf(line.c_str(), "event %ld", &at) == 1 && name_at != std::string::npos) {
      seen.events.emplace_back(at, line.substr(name_at + 5));
    } else if (names_at != std::string::npos &&
               (line.rfind("from ", 0) == 0 || line.rfind("change ", 0) == 0)) {
      // "caption|reading|"
      const std::string names = line.substr(names_at + 6);
      const auto bar = names.find('|');
      seen.last = bar == std::string::npos ? "" : names.substr(bar + 1, names.size() - bar - 2);
    } else if (std::sscanf(line.c_str(), "events %d changes %d", &events, &seen.changes) == 2) {
      if (events != static_cast<int>(seen.events.size())) seen.changes = -1;
    }
  }
  return seen;
}

// What a screen reader finds: the client area under the window's caption,
// the two labels as read-only static text inside it, and one announcement for
// each new reading (the first one included), none for a reading that did not
// change.
TEST_P(WineTest, ScreenReadersReadTheLabelsAndHearEachNewReadingOnce) {
  const Wine& wine = this->wine();
  XSession session;
  // The helper listens before the program starts, and counts from when its
  // window appears until five seconds after the first reading: about seven
  // seconds in all, with the first three ticks well inside.
  // The reader is of the program's own build, as the one Windows build of a
  // screen reader reads that build's programs here.
  // Under qemu neither reader is dependable for the 32-bit program: the
  // emulated one stalls for minutes, and the 64-bit one now and then gets no
  // answer at all from the emulated program's objects (every property empty,
  // the window's box garbage), which says nothing of the program itself.
  if (GetParam() == Build::k32 && TheRoute(GetParam()).emulated)
    GTEST_SKIP() << "screen readers cannot read the 32-bit program dependably under qemu";
  std::vector<std::string> listen = wine.loader;
  listen.insert(listen.end(), {wine.dir + "/wintools.exe", "namechanges", kTitle, "5000"});
  RunningHelper reader(wine, session.DisplayName(), listen, "namechanges");
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(reader.WaitFor("hooked", 120s)) << "the helper did not start: " << reader.Output();
  Child child = session.Launch(Command(Exe()), WineEnvironment(wine));
  const int status = reader.Finish();
  const std::string output = reader.Output();
  std::printf("%s", output.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper found no window: " << output;

  const NameChanges seen = ParseNameChanges(output);
  ASSERT_EQ(static_cast<int>(seen.events.size()), seen.changes)
      << "announcements and the readings seen differ";
  EXPECT_GE(seen.events.size(), 1u) << "the first reading was not announced";
  EXPECT_LE(seen.events.size(), 4u);
  std::string before;  // the reading label is empty until the first reading
  long before_at = -2000;
  for (const auto& [at, name] : seen.events) {
    EXPECT_TRUE(IsReadingText(name, '.') || IsReadingText(name, ',')) << name;
    EXPECT_NE(name, before) << "announced a reading that had not changed";
    EXPECT_GE(at - before_at, 1000) << "two announcements in one tick";
    before = name;
    before_at = at;
  }

  const std::vector<Accessible> tree = ParseTree(output);
  Box window{};
  const auto window_at = output.find("window at ");
  ASSERT_NE(window_at, std::string::npos) << output;
  std::sscanf(output.c_str() + window_at, "window at %d %d %d %d", &window.left, &window.top, &window.right,
              &window.bottom);
  window.right += window.left;
  window.bottom += window.top;
  ASSERT_EQ(tree.size(), 4u) << output;
  const Accessible& client = tree[0];
  EXPECT_EQ(client.what, "client");
  EXPECT_EQ(client.role, 10) << "ROLE_SYSTEM_CLIENT";
  EXPECT_EQ(client.name, kTitle);
  EXPECT_EQ(client.children, 2);
  EXPECT_EQ(client.box.right - client.box.left, 265);
  EXPECT_EQ(client.box.bottom - client.box.top, 32);
  EXPECT_TRUE(Inside(client.box, window));
  // The system's object for the whole window; Wine 8's answers no property.
  EXPECT_EQ(tree[1].what, "parent");
  if (tree[1].role != -1) {
    EXPECT_EQ(tree[1].role, 9) << "ROLE_SYSTEM_WINDOW";
  }
  const std::string names[] = {kCaptionText, seen.last};
  for (int i = 0; i < 2; ++i) {
    const Accessible& label = tree[2 + i];
    EXPECT_EQ(label.what, "child " + std::to_string(i + 1));
    EXPECT_EQ(label.role, 41) << "ROLE_SYSTEM_STATICTEXT";
    EXPECT_EQ(label.state & 0x40, 0x40u) << "STATE_SYSTEM_READONLY";
    EXPECT_EQ(label.state & 0x100000, 0u) << "STATE_SYSTEM_FOCUSABLE";
    EXPECT_TRUE(Inside(label.box, client.box)) << label.what;
    EXPECT_EQ(label.name, names[i]);
  }
  EXPECT_EQ(seen.last, before) << "the reading shown last is not the one announced last";
  EXPECT_LT(tree[2].box.right, tree[3].box.right) << "the reading stands right of its caption";
  // A pointer on each label finds it; first, next, next (none), previous, last.
  EXPECT_NE(output.find("\nhit 1 2"), std::string::npos) << output;
  EXPECT_NE(output.find("\nnavigate 1 2 -1 1 2"), std::string::npos) << output;

  // A screen reader may hold the object while the window goes: the program
  // still ends at once, and cleanly, and the holder is told the object is
  // gone.
  std::vector<std::string> hold = wine.loader;
  hold.insert(hold.end(), {wine.dir + "/wintools.exe", "hold", kTitle});
  RunningHelper holder(wine, session.DisplayName(), hold, "hold");
  ASSERT_TRUE(holder.Started());
  ASSERT_TRUE(holder.WaitFor("holding", 120s)) << holder.Output();
  session.RequestClose(session.WaitForWindowTitled(kTitle, 5s));
  const auto ended = WaitExit(child, 15s);
  ASSERT_TRUE(ended) << "the program did not end while its object was held";
  EXPECT_EQ(*ended, 0);
  holder.Finish();
  const std::string held = holder.Output();
  std::printf("%s", held.c_str());
  unsigned long asked = 0;
  const auto after = held.find("after hr=");
  ASSERT_NE(after, std::string::npos) << held;
  std::sscanf(held.c_str() + after, "after hr=0x%lx", &asked);
  EXPECT_NE(asked & 0x80000000u, 0u) << "the object answered after its window was gone";
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Windows, WineTest, ::testing::Values(Build::k32, Build::k64),
                         [](const ::testing::TestParamInfo<Build>& built) {
                           return std::string(built.param == Build::k32 ? "i686" : "x86_64");
                         });

}  // namespace window_test
