// The program read by a screen reader: the real program under Xvfb and
// openbox, a private accessibility bus made from at-spi2-core's own
// configuration with its registry, and a client on libatspi asking what Orca
// asks (and pressing the message box's button, as a screen reader's user
// may). And the same program where there is no bus to be found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

#include "tests/support/atspi_session.h"
#include "tests/support/face_checks.h"
#include "tests/support/realtime_watch.h"
#include "tests/support/waits.h"
#include "tests/support/wayland_session.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);
const std::string kFaultProgram = ZARNCPU_FAULT_BINARY;

std::pair<int, int> ClientOrigin(XSession& session, Window window) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(session.Connection(), window, DefaultRootWindow(session.Connection()), 0, 0, &x, &y,
                        &child);
  return {x, y};
}

// Whether the painted reading shows exactly these characters: the same ink,
// pixel for pixel, as the text drawn in the reading's face.
bool PaintedReadingIs(XSession& session, const Image& face, const std::string& text) {
  const Image painted = ReadingBoxOf(face);
  // The reading's face, size and colour, on the label's background.
  const auto expected = ReadingInk(session.RenderText({kReadingFont.Name, PixelsOf(kReadingFont), true, "ru"},
                                                      text, painted.At(0, 0), Rgb{0, 0, 255}));
  return !expected.empty() && ReadingInk(painted) == expected;
}

Image ReadingBox(XSession& session, Window window) { return ReadingBoxOf(session.Capture(window)); }

struct Program {
  const char* locale;
  char separator;
  Started started;
};

// The tree as a client sees it: the application, its frame, the status bar
// and the two labels, each with its role, states and place in the window.
// `id` becomes the application's id, as the registry numbered it.
void ExpectTree(XSession& session, AtspiClient& client, const Started& program, std::string& id) {
  const auto lines = client.Ask("tree " + std::to_string(program.child.pid), 10s);
  ASSERT_EQ(lines.size(), 5u) << client.Errors();
  id = lines[0]["id"];
  const ClientLine& app = lines[0];
  EXPECT_EQ(app.kind, "app");
  EXPECT_EQ(app["role"], "application");
  EXPECT_EQ(app["toolkit"], "zarncpu-classlib");
  EXPECT_EQ(app["atspi"], "2.1");
  EXPECT_EQ(app["parent"], "desktop-frame") << "the registry embedded the application";
  EXPECT_EQ(app["children"], "1");
  const ClientLine &frame = lines[1], &bar = lines[2], &caption = lines[3], &reading = lines[4];
  const struct {
    const ClientLine& node;
    const char* role;
    std::string name;
    const ClientLine* parent;
    const char* layer;
  } expected[] = {{frame, "frame", "Zarn CPU 1.00", nullptr, "window"},
                  {bar, "status-bar", "", &frame, "widget"},
                  {caption, "label", kCaptionText, &bar, "widget"},
                  {reading, "label", reading["name"], &bar, "widget"}};
  const auto [origin_x, origin_y] = ClientOrigin(session, program.window);
  for (const auto& part : expected) {
    SCOPED_TRACE(part.role + std::string(" ") + part.name);
    EXPECT_EQ(part.node["role"], part.role);
    EXPECT_EQ(part.node["name"], part.name);
    EXPECT_EQ(part.node["layer"], part.layer);
    EXPECT_EQ(part.node["parent"], part.parent ? (*part.parent)["path"] : "/org/a11y/atspi/accessible/root");
    for (const char* state : {"showing", "visible", "enabled"}) EXPECT_TRUE(part.node.Has("states", state));
    for (const char* state : {"focusable", "focused"}) EXPECT_FALSE(part.node.Has("states", state));
    EXPECT_TRUE(part.node.Has("interfaces", "Component"));
    EXPECT_FALSE(part.node.Has("interfaces", "Action")) << "nothing here can be pressed";
    const ClientBox in_window = part.node.Box("window"), on_screen = part.node.Box("screen");
    EXPECT_GT(in_window.width, 0);
    EXPECT_GT(in_window.height, 0);
    EXPECT_GE(in_window.x, 0);
    EXPECT_GE(in_window.y, 0);
    EXPECT_LE(in_window.x + in_window.width, 265);
    EXPECT_LE(in_window.y + in_window.height, 32);
    EXPECT_EQ(on_screen,
              (ClientBox{in_window.x + origin_x, in_window.y + origin_y, in_window.width, in_window.height}));
  }
  EXPECT_EQ(frame.Box("window"), (ClientBox{0, 0, 265, 32}));
  EXPECT_EQ(reading.Box("window"),
            (ClientBox{kReadingBox.left, kReadingBox.top, kReadingBox.Width(), kReadingBox.Height()}));
  EXPECT_EQ(caption["label-for"], reading["path"]);
  EXPECT_EQ(reading["labelled-by"], caption["path"]);
  for (const ClientLine* other : {&frame, &bar}) {
    EXPECT_EQ((*other)["label-for"], "-");
    EXPECT_EQ((*other)["labelled-by"], "-");
  }
}

// The reading label's name, asked while the painted reading stays the same,
// against what is painted.
void ExpectNameIsThePaintedReading(XSession& session, AtspiClient& client, const Program& program) {
  ASSERT_TRUE(WaitForReading(session, program.started.window, program.started.child, 10s))
      << "no reading appeared";
  for (int attempt = 0; attempt < 5; ++attempt) {
    const Image before = session.Capture(program.started.window);
    const auto answer = client.Ask("name " + std::to_string(program.started.child.pid), 10s);
    const Image after = session.Capture(program.started.window);
    ASSERT_EQ(answer.size(), 1u) << client.Errors();
    if (!SamePixels(before, after)) continue;  // a new reading came meanwhile
    const std::string name = answer[0]["name"];
    EXPECT_TRUE(IsReadingText(name, program.separator)) << name;
    EXPECT_TRUE(PaintedReadingIs(session, after, name)) << "the name " << name << " is not what is painted";
    after.SaveArtefact(std::string("accessible_reading_") + program.locale + ".ppm");
    return;
  }
  ADD_FAILURE() << "the reading never stayed still while its name was asked";
}

// Whether an event tells of a window's becoming active or ceasing to be.
bool IsActivity(const ClientLine& event) {
  return event["type"] == "object:state-changed:active" || event["type"] == "window:activate" ||
         event["type"] == "window:deactivate";
}

// The activity events a program sent, each as its type and detail1, in
// order; everything else it sent must be a new name.
std::vector<std::string> Activity(const std::vector<ClientLine>& events, pid_t pid) {
  std::vector<std::string> seen;
  for (const ClientLine& event : events) {
    if (event.kind != "event" || event["pid"] != std::to_string(pid)) continue;
    if (!IsActivity(event)) {
      EXPECT_EQ(event["type"], "object:property-change:accessible-name");
      continue;
    }
    EXPECT_EQ(event["role"], "frame") << event["type"];
    if (event["type"] != "object:state-changed:active") {
      EXPECT_EQ(event["value"], "Zarn CPU 1.00");
    }
    seen.push_back(event["type"] + " " + event["detail1"]);
  }
  return seen;
}

// The window a screen reader calls active is the one with the keyboard
// focus: the frame's state and window:activate when the window manager gives
// it the focus at its mapping, window:deactivate when another window takes
// it, and back again, each once.
TEST(Accessibility, TheFrameIsActiveWhileItsWindowHasTheFocus) {
  AccessibilityBuses buses;
  XSession session;
  const auto env = buses.Environment();
  AtspiClient client(ZARNCPU_ATSPI_CLIENT, env);
  const auto listening = client.Ask("listen", 10s);
  ASSERT_EQ(listening.size(), 1u) << client.Errors();
  Started program = session.Start({kProgram}, env);
  ASSERT_NE(program.window, 0u) << program.failure;
  const std::string pid = std::to_string(program.child.pid);
  const auto registered = client.Ask("apps " + pid, 30s);
  ASSERT_EQ(registered.size(), 1u) << client.Errors();
  ASSERT_EQ(registered[0].kind, "ok") << "the program never showed up on the accessibility bus";
  auto frame_states = [&] {
    const auto frame = client.Ask("frame " + pid, 10s);
    EXPECT_EQ(frame.size(), 1u) << client.Errors();
    if (frame.empty()) return ClientLine{};
    for (const char* state : {"focusable", "focused"}) EXPECT_FALSE(frame[0].Has("states", state));
    return frame[0];
  };
  using Events = std::vector<std::string>;
  const Events activated = {"object:state-changed:active 1", "window:activate 0"};
  const Events deactivated = {"object:state-changed:active 0", "window:deactivate 0"};

  EXPECT_EQ(Activity(client.Ask("until 10 " + pid + " window:activate", 20s), program.child.pid), activated)
      << client.Errors();
  const ClientLine active = frame_states();
  EXPECT_TRUE(active.Has("states", "active")) << active["states"];

  // Another client's window takes the focus, then gives it back.
  Display* display = session.Connection();
  const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 100, 200, 50, 0, 0, 0);
  XStoreName(display, other, "other");
  XMapWindow(display, other);
  XSync(display, False);
  ASSERT_TRUE(WaitUntilManaged(session, other, 10s));
  XSetInputFocus(display, other, RevertToParent, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(Activity(client.Ask("until 10 " + pid + " window:deactivate", 20s), program.child.pid),
            deactivated)
      << client.Errors();
  const ClientLine inactive = frame_states();
  EXPECT_FALSE(inactive.Has("states", "active")) << inactive["states"];
  EXPECT_TRUE(inactive.Has("states", "showing"));

  XSetInputFocus(display, program.window, RevertToParent, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(Activity(client.Ask("until 10 " + pid + " window:activate", 20s), program.child.pid), activated)
      << client.Errors();
  const ClientLine active_again = frame_states();
  EXPECT_TRUE(active_again.Has("states", "active")) << active_again["states"];

  XDestroyWindow(display, other);
  XSync(display, False);
  session.RequestClose(program.window);
  EXPECT_EQ(WaitExit(program.child, 5s), 0);
  EXPECT_EQ(program.child.Stderr(), "");
}

TEST(Accessibility, AScreenReaderReadsTheFrameItsLabelsAndEachNewReadingOnce) {
  AccessibilityBuses buses;
  XSession session;
  const auto bus_env = buses.Environment();
  // The client first, so that it listens before the first reading.
  AtspiClient client(ZARNCPU_ATSPI_CLIENT, bus_env);
  Program programs[] = {{"C.UTF-8", '.', {}}, {"de_DE.UTF-8", ',', {}}};
  for (Program& program : programs) {
    auto env = bus_env;
    env["LC_ALL"] = program.locale;
    program.started = session.Start({kProgram}, env);
    ASSERT_NE(program.started.window, 0u) << program.started.failure;
  }
  const pid_t point = programs[0].started.child.pid, comma = programs[1].started.child.pid;
  const auto registered = client.Ask("apps " + std::to_string(point) + " " + std::to_string(comma), 30s);
  ASSERT_EQ(registered.size(), 1u) << client.Errors();
  ASSERT_EQ(registered[0].kind, "ok") << "the programs never showed up on the accessibility bus";
  // Six seconds of events from both programs from before their first
  // reading, while the readings' changes on screen are counted; meanwhile
  // the client asks for an extent during the point program's measurement.
  auto watched =
      std::async(std::launch::async, [&] { return client.Ask("events 6 " + std::to_string(point), 20s); });
  std::map<pid_t, int> painted_changes;
  std::map<pid_t, Image> last;
  std::map<pid_t, bool> blank_at_first;
  for (const Program& program : programs) {
    last[program.started.child.pid] = ReadingBox(session, program.started.window);
    blank_at_first[program.started.child.pid] = ReadingInk(last[program.started.child.pid]).empty();
  }
  while (watched.wait_for(20ms) != std::future_status::ready) {
    for (const Program& program : programs) {
      Image now = ReadingBox(session, program.started.window);
      if (!SamePixels(now, last[program.started.child.pid])) {
        ++painted_changes[program.started.child.pid];
        last[program.started.child.pid] = std::move(now);
      }
    }
  }
  const auto answer = watched.get();
  ASSERT_FALSE(answer.empty()) << client.Errors();
  std::map<pid_t, std::vector<std::pair<double, std::string>>> names;
  for (const ClientLine& line : answer) {
    if (line.kind != "event") continue;
    const pid_t pid = std::stoi(line["pid"]);
    if (pid != point && pid != comma) continue;  // the registry's own
    if (IsActivity(line)) continue;              // the window manager moves the focus as it likes
    EXPECT_EQ(line["type"], "object:property-change:accessible-name")
        << "only names change, nothing is announced";
    EXPECT_EQ(line["role"], "label");
    names[pid].push_back({std::stod(line["t"]), line["value"]});
  }
  for (const Program& program : programs) {
    SCOPED_TRACE(program.locale);
    const auto& seen = names[program.started.child.pid];
    // The first reading, then one for each tick whose reading differs from
    // the one before: a six-second span holds three ticks, four only where
    // its ends meet two exactly.
    if (blank_at_first[program.started.child.pid]) {
      EXPECT_GE(seen.size(), 1u);
    }
    EXPECT_LE(seen.size(), 4u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_TRUE(IsReadingText(seen[i].second, program.separator)) << seen[i].second;
      if (i == 0) continue;
      EXPECT_NE(seen[i].second, seen[i - 1].second) << "a name was sent again unchanged";
      EXPECT_GE(seen[i].first - seen[i - 1].first, 1.0) << "two names in one tick";
    }
    // One event for each change painted; the captures' time is a little
    // longer than the client's at both ends.
    const int changes = painted_changes[program.started.child.pid];
    EXPECT_GE(changes, static_cast<int>(seen.size()));
    EXPECT_LE(changes, static_cast<int>(seen.size()) + 1);
    EXPECT_EQ(session.Utf8Property(program.started.window, "_NET_WM_NAME"), "Zarn CPU 1.00")
        << "the title never carries the reading";
  }
  if (geteuid() == 0) {  // a measurement shows only where the raise is granted
    const auto during =
        std::find_if(answer.begin(), answer.end(), [](const ClientLine& l) { return l.kind == "during"; });
    ASSERT_NE(during, answer.end());
    ASSERT_EQ((*during)["seen"], "1") << "no measurement seen";
    EXPECT_EQ((*during).Box("answer"),
              (ClientBox{kReadingBox.left, kReadingBox.top, kReadingBox.Width(), kReadingBox.Height()}));
    EXPECT_EQ((*during)["policy-after"], "0") << "the answer came during the measurement";
  }

  std::string ids[std::size(programs)];
  for (std::size_t i = 0; i < std::size(programs); ++i) {
    SCOPED_TRACE(programs[i].locale);
    ExpectTree(session, client, programs[i].started, ids[i]);
    ExpectNameIsThePaintedReading(session, client, programs[i]);
  }
  // The registry numbers the applications it embeds from 0.
  EXPECT_NE(ids[0], ids[1]) << "the registry's ids were not kept";

  // The accessibility bus goes away: the programs carry on, silently,
  // measuring at the next tick and closing as before.
  buses.StopAccessibilityBus();
  if (geteuid() == 0) {
    for (const Program& program : programs) {
      EXPECT_TRUE(WaitForMeasurement(program.started.child.pid, Clock::now() + 5s))
          << program.locale << ": no measurement after the bus went away";
    }
  }
  for (Program& program : programs) {
    session.RequestClose(program.started.window);
    EXPECT_EQ(WaitExit(program.started.child, 5s), 0);
    EXPECT_EQ(program.started.child.Stderr(), "");
  }
}

// The program on an X desktop beside a screen reader's client, on a bus of
// their own, once the client lists it.
struct Listed {
  AccessibilityBuses buses;
  XSession session;
  AtspiClient client{ZARNCPU_ATSPI_CLIENT, buses.Environment()};
  Started program;
  std::string pid;
  // Empty once the program is listed; otherwise why not.
  std::string Start() {
    program = session.Start({kProgram}, buses.Environment());
    if (program.window == 0u) return "no window: " + program.failure;
    pid = std::to_string(program.child.pid);
    const auto registered = client.Ask("apps " + pid, 30s);
    if (registered.size() != 1u || registered[0].kind != "ok")
      return "the program never showed up on the accessibility bus: " + client.Errors();
    return "";
  }
};

// A program stopped for seconds inside a measurement (a debugger, a stopped
// job, a host that paused the machine) was counted by the counter and timed
// by the clock alike: the reading shown after it is the reading before it.
TEST(Accessibility, AReadingStalledForSecondsInsideItsMeasurementStaysRight) {
  Listed listed;
  ASSERT_EQ(listed.Start(), "");
  auto& [buses, session, client, program, pid] = listed;
  auto watched = std::async(std::launch::async, [&] { return client.Ask("events 16 " + pid, 30s); });
  ASSERT_TRUE(WaitForReading(session, program.window, program.child, 10s)) << "no reading appeared";
  {
    // Stopped 200 ms into the measurement, inside its 500 ms pause: the
    // watch's own priority keeps this thread on time on a busy machine.
    RealtimeWatch on_time;
    if (!WaitForMeasurement(program.child.pid, Clock::now() + 5s)) {
      watched.wait();
      GTEST_SKIP() << "no raised measurement seen (the raise needs root or cap_sys_nice)";
    }
    std::this_thread::sleep_for(200ms);
    kill(program.child.pid, SIGSTOP);
  }
  std::this_thread::sleep_for(6s);  // the stall itself
  kill(program.child.pid, SIGCONT);
  const auto answer = watched.get();
  ASSERT_FALSE(answer.empty()) << client.Errors();
  std::vector<double> readings;
  for (const ClientLine& line : answer) {
    if (line.kind != "event" || line["pid"] != pid ||
        line["type"] != "object:property-change:accessible-name")
      continue;
    ASSERT_TRUE(IsReadingText(line["value"], '.')) << line["value"];
    readings.push_back(std::stod(line["value"]));
  }
  ASSERT_FALSE(readings.empty()) << "no reading was named";
  const auto [lowest, highest] = std::minmax_element(readings.begin(), readings.end());
  // A counter at a fixed rate: the same reading to a display step or two.
  EXPECT_LE(*highest - *lowest, 0.05) << "from " << *lowest << " to " << *highest;
  ASSERT_TRUE(WaitForReading(session, program.window, program.child, 10s));
  session.Capture(program.window).SaveArtefact("reading_after_a_stall.ppm");
}

// Where a part lies on the screen is known without asking the X server, and
// follows the window as the window manager moves it: a server that hangs
// holds up no screen reader's question, nor the readings.
TEST(Accessibility, AScreenReaderIsAnsweredWhileTheXServerHangs) {
  Listed listed;
  ASSERT_EQ(listed.Start(), "");
  auto& [buses, session, client, program, pid] = listed;
  ASSERT_TRUE(WaitForReading(session, program.window, program.child, 10s)) << "no reading appeared";
  const auto origin = [&] {
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(session.Connection(), program.window, DefaultRootWindow(session.Connection()), 0, 0,
                          &x, &y, &child);
    return std::pair{x, y};
  };
  const auto placed = origin();
  XMoveWindow(session.Connection(), program.window, placed.first + 37, placed.second + 23);
  XFlush(session.Connection());
  ASSERT_TRUE(WaitUntil([&] { return origin() != placed; }, 10s)) << "the window manager did not move it";
  const auto [left, top] = origin();
  std::vector<ClientLine> before;
  // The window manager tells the program of the move after it has made it.
  WaitUntil(
      [&] {
        before = client.Ask("tree " + pid, 10s);
        for (const ClientLine& line : before) {
          if (line.kind == "node" && line["role"] == "frame") return line.Box("screen").x == left;
        }
        return false;
      },
      10s);
  for (const ClientLine& line : before) {
    if (line.kind != "node") continue;
    const ClientBox in_window = line.Box("window"), on_screen = line.Box("screen");
    EXPECT_EQ(on_screen,
              (ClientBox{in_window.x + left, in_window.y + top, in_window.width, in_window.height}))
        << line["role"] << " after the move";
  }
  session.PauseServer(true);
  // A measurement may be under way: its half second, and a busy machine's.
  const auto during = client.Ask("tree " + pid, 5s);
  session.PauseServer(false);
  ASSERT_FALSE(during.empty()) << "no answer while the X server hung: " << client.Errors();
  ASSERT_EQ(during.size(), before.size());
  for (std::size_t i = 0; i < during.size(); ++i) {
    if (during[i].kind != "node") continue;
    EXPECT_EQ(during[i]["screen"], before[i]["screen"]) << during[i]["role"];
  }
}

// On Wayland the same tree, through the same bus; a window's place on the
// screen is unknown there, so every part reports it relative to the window.
// On sway, which activates a new window as a window manager focuses one
// (weston's headless backend has no seat and activates nothing).
TEST(Accessibility, OnWaylandTheTreeIsTheSameWithPlacesInTheWindow) {
  AccessibilityBuses buses;
  WaylandSession session(Compositor::kSway, 1);
  auto env = buses.Environment();
  env.erase("XDG_RUNTIME_DIR");  // the compositor's
  AtspiClient client(ZARNCPU_ATSPI_CLIENT, buses.Environment());
  const auto listening = client.Ask("listen", 10s);
  ASSERT_EQ(listening.size(), 1u) << client.Errors();
  Child program = session.Launch({kProgram}, env);
  ASSERT_TRUE(session.WaitForFace(false, 30s)) << "no window on the compositor";
  const auto registered = client.Ask("apps " + std::to_string(program.pid), 30s);
  ASSERT_EQ(registered.size(), 1u) << client.Errors();
  ASSERT_EQ(registered[0].kind, "ok") << "the program never showed up on the accessibility bus";
  const auto tree = client.Ask("tree " + std::to_string(program.pid), 10s);
  ASSERT_EQ(tree.size(), 5u) << client.Errors();
  const char* const roles[] = {"frame", "status-bar", "label", "label"};
  for (std::size_t i = 1; i < tree.size(); ++i) {
    SCOPED_TRACE(tree[i]["path"]);
    EXPECT_EQ(tree[i]["role"], roles[i - 1]);
    EXPECT_EQ(tree[i]["screen"], tree[i]["window"]);
  }
  EXPECT_EQ(tree[1].Box("window"), (ClientBox{0, 0, 265, 32}));
  EXPECT_EQ(tree[3]["name"], kCaptionText);
  EXPECT_EQ(tree[3]["label-for"], tree[4]["path"]);
  EXPECT_EQ(
      Activity(client.Ask("until 10 " + std::to_string(program.pid) + " window:activate", 20s), program.pid),
      (std::vector<std::string>{"object:state-changed:active 1", "window:activate 0"}))
      << client.Errors();
  kill(program.pid, SIGTERM);
  EXPECT_EQ(WaitExit(program, 5s), 128 + SIGTERM);
  EXPECT_EQ(program.Stderr(), "");
}

// The fault program's message box, pressed away by a screen reader: its OK
// button has the one action a toolkit's button has, "click"; an action that
// is not there does nothing; the one that is closes the box (`box_shown`
// tells whether the window system still shows it), and the alert leaves the
// tree.
void PressTheMessageBoxAway(AtspiClient& client, pid_t pid, const std::function<bool()>& box_shown) {
  const std::string program = std::to_string(pid);
  std::vector<ClientLine> found;
  ASSERT_TRUE(WaitUntil(
      [&] {
        found = client.Ask("button " + program, 10s);
        return found.size() == 1 && found[0].kind == "button";
      },
      20s))
      << "no push button under an alert: " << client.Errors();
  const ClientLine& button = found[0];
  EXPECT_EQ(button["name"], "OK");
  EXPECT_EQ(button["parent"], button["alert"]);
  EXPECT_EQ(button["n-actions"], "1");
  // Name, localized name, description and key binding (none: Enter, Space
  // and Escape all close the box).
  EXPECT_EQ(button["actions"], "click/Click/Clicks_the_button/-");
  EXPECT_EQ(button["name-beyond"].rfind("error:", 0), 0u)
      << "a name for an action that is not there: " << button["name-beyond"];
  EXPECT_TRUE(button.Has("interfaces", "Action")) << button["interfaces"];
  for (const char* state : {"enabled", "sensitive", "showing", "visible", "focusable"}) {
    EXPECT_TRUE(button.Has("states", state)) << button["states"];
  }

  const auto beyond = client.Ask("act " + program + " 1", 10s);
  ASSERT_EQ(beyond.size(), 1u) << client.Errors();
  EXPECT_EQ(beyond[0]["answer"], "False") << "an action that is not there ran";
  // Had it pressed the button, the box would have left the tree before the
  // next request was answered.
  const auto still = client.Ask("button " + program, 10s);
  ASSERT_EQ(still.size(), 1u) << client.Errors();
  EXPECT_EQ(still[0].kind, "button") << "an action that is not there closed the box";
  EXPECT_TRUE(box_shown());

  const auto pressed = client.Ask("act " + program + " 0", 10s);
  const auto asked = Clock::now();
  ASSERT_EQ(pressed.size(), 1u) << client.Errors();
  EXPECT_EQ(pressed[0]["answer"], "True");
  EXPECT_TRUE(WaitUntil([&] { return !box_shown(); }, 20s)) << "the box stayed after its button was pressed";
  std::cout << "the box went "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()
            << " ms after the press was answered\n";
  const auto gone = client.Ask("button " + program, 10s);
  ASSERT_EQ(gone.size(), 1u) << client.Errors();
  EXPECT_EQ(gone[0].kind, "none") << "the alert stayed in the tree";
  const auto tree = client.Ask("tree " + program, 10s);
  ASSERT_EQ(tree.size(), 5u) << client.Errors();
  EXPECT_EQ(tree[0]["children"], "1");
  EXPECT_EQ(tree[1]["role"], "frame");
}

TEST(Accessibility, AScreenReaderPressesTheMessageBoxAway) {
  AccessibilityBuses buses;
  XSession session;
  const auto env = buses.Environment();
  AtspiClient client(ZARNCPU_ATSPI_CLIENT, env);
  Started program = session.Start({kFaultProgram}, env);
  ASSERT_NE(program.window, 0u) << program.failure;
  const Window box = session.WaitForWindowTitled("zarncpu_fault", 20s);
  ASSERT_NE(box, 0u) << "no message box";
  const auto registered = client.Ask("apps " + std::to_string(program.child.pid), 30s);
  ASSERT_EQ(registered.size(), 1u) << client.Errors();
  ASSERT_EQ(registered[0].kind, "ok") << "the program never showed up on the accessibility bus";
  session.Capture(box).SaveArtefact("box_before_its_press.ppm");
  PressTheMessageBoxAway(client, program.child.pid,
                         [&] { return session.WaitForWindowTitled("zarncpu_fault", 50ms) != 0; });
  // The program goes on: a reading, and the window closes as ever.
  const auto reading = WaitForReading(session, program.window, program.child, 30s);
  EXPECT_TRUE(reading) << "the readings stopped";
  if (reading) reading->first.SaveArtefact("window_after_the_box_was_pressed.ppm");
  session.RequestClose(program.window);
  EXPECT_EQ(WaitExit(program.child, 5s), 0);
  EXPECT_EQ(program.child.Stderr(), "");
}

// The same on Wayland, where the box is the compositor's second toplevel.
TEST(Accessibility, OnWaylandAScreenReaderPressesTheMessageBoxAway) {
  AccessibilityBuses buses;
  WaylandSession session(Compositor::kSway, 1);
  auto env = buses.Environment();
  env.erase("XDG_RUNTIME_DIR");  // the compositor's
  AtspiClient client(ZARNCPU_ATSPI_CLIENT, buses.Environment());
  Child program = session.Launch({kFaultProgram}, env);
  ASSERT_TRUE(session.WaitForFace(false, 30s)) << "no window on the compositor";
  const auto box_shown = [&] { return FindMessageBox(session.Screenshot()).has_value(); };
  ASSERT_TRUE(WaitUntil(box_shown, 20s)) << "the box is not on the output";
  const auto registered = client.Ask("apps " + std::to_string(program.pid), 30s);
  ASSERT_EQ(registered.size(), 1u) << client.Errors();
  ASSERT_EQ(registered[0].kind, "ok") << "the program never showed up on the accessibility bus";
  session.Screenshot().SaveArtefact("wayland_box_before_its_press.ppm");
  PressTheMessageBoxAway(client, program.pid, box_shown);
  EXPECT_TRUE(session.WaitForFace(true, 30s)) << "the readings stopped";
  session.Screenshot().SaveArtefact("wayland_after_the_box_was_pressed.ppm");
  session.SwayKill("zarncpu_fault");
  EXPECT_EQ(WaitExit(program, 10s), 0);
  EXPECT_EQ(program.Stderr(), "");
}

// Ends a helper the test started, and the processes it started, however the
// test leaves.
struct StartedHelper {
  pid_t pid = -1;
  ~StartedHelper() { Stop(pid, true); }
};

// What at-spi2-core's launcher runs with: the test's buses, a runtime folder
// of its own (removed with this, however the test leaves), no bus named in
// the environment, and the X display, which the registry it starts needs.
struct LauncherSetting {
  LauncherSetting(const AccessibilityBuses& buses, const XSession& session)
      : runtime(MakeTestFolder("launcher")), env(buses.Environment()) {
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    env["XDG_RUNTIME_DIR"] = runtime;
    env["AT_SPI_BUS_ADDRESS"] = "";
    env["GSETTINGS_BACKEND"] = "memory";
    env["DISPLAY"] = session.DisplayName();
  }
  ~LauncherSetting() {
    std::error_code ignored;
    fs::remove_all(runtime, ignored);
  }
  std::string runtime;
  std::map<std::string, std::string> env;
};

// The accessibility bus found as toolkits find it: through the session bus,
// where at-spi2-core's launcher runs one and names it (org.a11y.Bus), and
// through the X root window's AT_SPI_BUS property.
TEST(Accessibility, FindsTheBusThroughTheSessionBusOrTheDisplay) {
  AccessibilityBuses buses;
  XSession session;
  Display* display = session.Connection();
  const Window root = DefaultRootWindow(display);
  const Atom property = XInternAtom(display, "AT_SPI_BUS", False);
  const LauncherSetting setting(buses, session);
  const auto& launcher_env = setting.env;
  StartedHelper launcher{Spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                               EnvironmentWith(launcher_env), "/dev/null", true)};
  auto published = [&] {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, root, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                       &after, &data);
    if (data) XFree(data);
    return type != None;
  };
  // It publishes its bus on the display too: taken away, so that only the
  // session bus names it.
  ASSERT_TRUE(WaitUntil(published, 20s)) << "at-spi-bus-launcher did not start its bus";
  XDeleteProperty(display, root, property);
  XSync(display, False);

  auto display_env = buses.Environment();
  display_env["AT_SPI_BUS_ADDRESS"] = "";
  display_env["DBUS_SESSION_BUS_ADDRESS"] = "";
  const std::string private_bus = buses.Environment()["AT_SPI_BUS_ADDRESS"];
  struct Way {
    const char* what;
    std::map<std::string, std::string> program_env, client_env;
    std::string on_display;  // AT_SPI_BUS on the root window while it runs
  } ways[] = {{"the session bus's org.a11y.Bus", launcher_env, launcher_env, ""},
              {"the display's AT_SPI_BUS", display_env, buses.Environment(), private_bus}};
  for (Way& way : ways) {
    SCOPED_TRACE(way.what);
    if (!way.on_display.empty()) {
      XChangeProperty(display, root, property, XInternAtom(display, "STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(way.on_display.data()),
                      static_cast<int>(way.on_display.size()));
      XSync(display, False);
    }
    way.program_env.erase("DISPLAY");
    Started program = session.Start({kProgram}, way.program_env);
    ASSERT_NE(program.window, 0u) << program.failure;
    AtspiClient client(ZARNCPU_ATSPI_CLIENT, way.client_env);
    const auto registered = client.Ask("apps " + std::to_string(program.child.pid), 30s);
    ASSERT_EQ(registered.size(), 1u) << client.Errors();
    EXPECT_EQ(registered[0].kind, "ok") << "the program never showed up on the accessibility bus";
    const auto tree = client.Ask("tree " + std::to_string(program.child.pid), 10s);
    ASSERT_EQ(tree.size(), 5u) << client.Errors();
    EXPECT_EQ(tree[1]["name"], "Zarn CPU 1.00");
    session.RequestClose(program.window);
    EXPECT_EQ(WaitExit(program.child, 5s), 0);
    EXPECT_EQ(program.child.Stderr(), "");
  }
  Stop(launcher.pid, true);
}

// The program shows up on the client's bus, once.
void ExpectListedOnce(AtspiClient& client, pid_t pid) {
  const auto registered = client.Ask("apps " + std::to_string(pid), 30s);
  ASSERT_EQ(registered.size(), 1u) << client.Errors();
  EXPECT_EQ(registered[0].kind, "ok") << "the program never showed up on the accessibility bus";
  const auto count = client.Ask("count " + std::to_string(pid), 10s);
  ASSERT_EQ(count.size(), 1u) << client.Errors();
  EXPECT_EQ(count[0]["n"], "1") << "the program is listed more than once";
}

// A screen reader turned on after the program starts, and the
// accessibility bus restarted while it runs: at-spi2-core's launcher
// started, ended and started again. The program finds the bus each time
// (through org.a11y.Bus's new owner and the display's AT_SPI_BUS) and is
// listed once.
TEST(Accessibility, FindsTheBusWhenItComesAndWhenItComesBack) {
  AccessibilityBuses buses;
  XSession session;
  const LauncherSetting setting(buses, session);
  const auto& launcher_env = setting.env;
  auto program_env = launcher_env;
  program_env.erase("DISPLAY");
  Started program = session.Start({kProgram}, program_env);
  ASSERT_NE(program.window, 0u) << program.failure;
  for (const char* when : {"started after the program", "started again"}) {
    SCOPED_TRACE(when);
    StartedHelper launcher{Spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                                 EnvironmentWith(launcher_env), "/dev/null", true)};
    AtspiClient client(ZARNCPU_ATSPI_CLIENT, launcher_env);
    ASSERT_NO_FATAL_FAILURE(ExpectListedOnce(client, program.child.pid));
  }
  session.RequestClose(program.window);
  EXPECT_EQ(WaitExit(program.child, 5s), 0);
  EXPECT_EQ(program.child.Stderr(), "");
}

// The same on X11 without a session bus: the bus published on the root
// window (AT_SPI_BUS) after the program started, and published again after
// it restarted.
TEST(Accessibility, FindsTheDisplaysBusWhenItIsPublishedAndAgain) {
  AccessibilityBuses buses;
  XSession session;
  Display* display = session.Connection();
  const std::string address = buses.Environment()["AT_SPI_BUS_ADDRESS"];
  auto program_env = buses.Environment();
  program_env["AT_SPI_BUS_ADDRESS"] = "";
  program_env["DBUS_SESSION_BUS_ADDRESS"] = "";
  Started program = session.Start({kProgram}, program_env);
  ASSERT_NE(program.window, 0u) << program.failure;
  for (const char* when : {"published after the program started", "restarted and published again"}) {
    SCOPED_TRACE(when);
    if (std::string(when).starts_with("restarted")) buses.RestartAccessibilityBus();
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "AT_SPI_BUS", False),
                    XInternAtom(display, "STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(address.data()), static_cast<int>(address.size()));
    XSync(display, False);
    AtspiClient client(ZARNCPU_ATSPI_CLIENT, buses.Environment());
    ASSERT_NO_FATAL_FAILURE(ExpectListedOnce(client, program.child.pid));
  }
  session.RequestClose(program.window);
  EXPECT_EQ(WaitExit(program.child, 5s), 0);
  EXPECT_EQ(program.child.Stderr(), "");
}

// Where no accessibility bus can be reached, or one never answers, the
// program shows its reading as before and says nothing; nothing is started
// for it and nothing written to its folders.
TEST(Accessibility, WithoutAReachableBusTheProgramIsSilentAndShowsItsReading) {
  const std::string dir = MakeTestFolder("no-bus");
  // A bus that takes the connection and never answers.
  const std::string silent = dir + "/silent.socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  silent.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  const struct {
    const char* what;
    std::string session_bus, accessibility_bus;
  } cases[] = {
      {"no bus at all", "", ""},
      {"a session bus where nothing listens", "unix:path=" + dir + "/nothing", ""},
      {"a session bus that would be started for it", "autolaunch:", ""},
      {"an accessibility bus where nothing listens", "", "unix:path=" + dir + "/nothing"},
      {"an accessibility bus that never answers", "", "unix:path=" + silent},
  };
  XSession session;
  std::vector<Started> started;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string home = dir + "/home" + std::to_string(i),
                      runtime = dir + "/runtime" + std::to_string(i);
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    started.push_back(session.Start({kProgram}, {{"DBUS_SESSION_BUS_ADDRESS", cases[i].session_bus},
                                                 {"AT_SPI_BUS_ADDRESS", cases[i].accessibility_bus},
                                                 {"HOME", home},
                                                 {"XDG_RUNTIME_DIR", runtime}}));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    Started& program = started[i];
    ASSERT_NE(program.window, 0u) << program.failure;
    EXPECT_TRUE(WaitForReading(session, program.window, program.child, 10s)) << "no reading appeared";
    session.RequestClose(program.window);
    EXPECT_EQ(WaitExit(program.child, 5s), 0);
    EXPECT_EQ(program.child.Stderr(), "");
    EXPECT_TRUE(fs::is_empty(dir + "/home" + std::to_string(i)));
    EXPECT_TRUE(fs::is_empty(dir + "/runtime" + std::to_string(i)));
  }
  close(listener);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace window_test
