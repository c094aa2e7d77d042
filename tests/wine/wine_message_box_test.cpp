// The message box that shows an escaped exception, under Wine: the ticks go
// on through its loop, and screen readers read it and the window behind it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"
#include "tests/wine/wine_fixture.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

// MessageBox runs a loop of its own; the timer's ticks must come through it.
TEST_P(WineTest, TicksGoOnWhileAMessageBoxShowsAnEscapedException) {
  const Wine& wine = this->wine();
  XSession session;
  Child child = session.Launch(Command(wine.FaultProgram()), WineEnvironment(wine));
  const Window window = session.WaitForWindowTitled(kTitle, 60s);
  ASSERT_NE(window, 0u) << child.Stderr();
  // The fault comes a second after start, before the first reading.
  const Window box = session.WaitForWindowTitled("zarncpu_fault", 20s);
  ASSERT_NE(box, 0u) << "no message box captioned with the application title";
  const Image box_image = session.Capture(box);
  box_image.SaveArtefact("wine_message_box.ppm");

  const auto client = ClientArea(wine, session);
  ASSERT_TRUE(client) << "wintools found no window titled " << kTitle;
  const Image face = WaitForClientReading(session, window, *client, 15s);
  EXPECT_GT(CountBlue(face, true), 20) << "no reading while the message box was open";
  EXPECT_TRUE(session.CloseAndWaitUntilGone(box, 5s)) << "the box closed by itself, or would not close";
  session.RequestClose(window);
  EXPECT_EQ(WaitExit(child, 15s), 0);
}

// What `wintools messagebox` found: its plain lines by their first word, and
// the box's elements.
struct BoxReading {
  struct Element {
    std::string path;
    long role = -1;
    unsigned long state = 0;
    std::string window_class, action, name;
  };
  std::map<std::string, std::vector<std::string>> lines;  // "main" -> {"enabled 0", "enabled 1"}, in order
  std::vector<Element> elements;
  std::string First(const std::string& word) const {
    const auto found = lines.find(word);
    return found == lines.end() || found->second.empty() ? "" : found->second.front();
  }
  // The rest of the line "word when ...": ("reading", "during") -> "2096.04".
  std::string When(const std::string& word, const std::string& when) const {
    const auto found = lines.find(word);
    if (found == lines.end()) return "";
    for (const std::string& rest : found->second) {
      if (rest.rfind(when + " ", 0) == 0) return rest.substr(when.size() + 1);
    }
    return "";
  }
  // The box's element named `name` in a window of that class, as a reader
  // finds it.
  const Element* Find(const std::string& name, const std::string& window_class) const {
    for (const Element& element : elements) {
      if (element.name == name && element.window_class == window_class) return &element;
    }
    return nullptr;
  }
};

BoxReading ParseBoxReading(const std::string& output) {
  BoxReading seen;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::istringstream tabbed(line);
    for (std::string field; std::getline(tabbed, field, '\t');) fields.push_back(field);
    if (fields.size() >= 6 && fields[0] == "node") {
      fields.resize(7);
      seen.elements.push_back({fields[1], std::strtol(fields[2].c_str(), nullptr, 10),
                               std::strtoul(fields[3].c_str(), nullptr, 16), fields[4], fields[5],
                               fields[6]});
      continue;
    }
    const auto space = line.find(' ');
    if (space != std::string::npos) seen.lines[line.substr(0, space)].push_back(line.substr(space + 1));
  }
  return seen;
}

// On Windows the message box is the system's, and screen readers read it as
// they read any dialog: a reader finds it, with the foreground, owned by the
// window behind it, its text and its button in its objects; the button's
// default action (or, where the reader has none, Enter) closes it. Meanwhile
// the main window's own object still answers from inside the box's loop and
// the probe goes on measuring.
TEST_P(WineTest, ScreenReadersReadTheMessageBoxWhileTheWindowReadsOn) {
  const Wine& wine = this->wine();
  // The reader is of the program's own build, as in the window's
  // screen-reader test (wine_test.cpp). Under qemu, where that test cannot
  // read the 32-bit program dependably, the quicker 64-bit reader reads the
  // box and leaves the window's own object alone: the box's objects are
  // Wine's, made in the reader, and read dependably; but once a reader has
  // read our object of the emulated program, that program ends with SIGSEGV
  // (139) when closed, which it never does unread nor as the 64-bit build.
  const bool box_only = GetParam() == Build::k32 && TheRoute(GetParam()).emulated;
  XSession session;
  Child child = session.Launch(Command(wine.FaultProgram()), WineEnvironment(wine));
  ASSERT_NE(session.WaitForWindowTitled(kTitle, 60s), 0u) << child.Stderr();
  std::vector<std::string> read = box_only ? wine.helper_loader : wine.loader;
  read.insert(read.end(), {(box_only ? wine.helper_dir : wine.dir) + "/wintools.exe", "messagebox", kTitle});
  if (box_only) read.push_back("box-only");
  RunningHelper reader(wine, session.DisplayName(), read, "messagebox");
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(reader.WaitFor("closed ", 240s)) << "the reader found no box: " << reader.Output();
  if (reader.Output().find("closed 0") != std::string::npos) {
    // The user's Enter, through the X server, to the box that has the focus.
    Child typist = session.Launch({"xdotool", "key", "Return"});
    EXPECT_EQ(WaitExit(typist, 30s), 0);
  }
  const int status = reader.Finish();
  const std::string output = reader.Output();
  std::printf("%s", output.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader found no box: " << output;
  const BoxReading seen = ParseBoxReading(output);

  // A dialog of the system's, captioned with the application title (the
  // fault program's file name), with the foreground.
  EXPECT_EQ(seen.First("box"), "#32770 zarncpu_fault");
  EXPECT_EQ(seen.First("foreground").substr(0, 1), "1") << seen.First("foreground");
  // Owned by the main window, which takes no input meanwhile: the user who
  // comes back to the program comes back to the box.
  EXPECT_EQ(seen.First("owner"), "main");
  EXPECT_EQ(seen.First("main"), "enabled 0");

  // Its text and its button among its objects. Windows' oleacc calls them
  // static text and push button; Wine 8's calls every control's client
  // object a client (ROLE_SYSTEM_CLIENT), and has no default action for it.
  const long kStaticText = 41, kText = 42, kPushButton = 43, kClient = 10;
  const BoxReading::Element* text = seen.Find("A handler failed on purpose.", "Static");
  ASSERT_NE(text, nullptr) << "no object names the message";
  EXPECT_TRUE(text->role == kStaticText || text->role == kText || text->role == kClient) << text->role;
  const BoxReading::Element* button = seen.Find("OK", "Button");
  ASSERT_NE(button, nullptr) << "no object names the button";
  EXPECT_TRUE(button->role == kPushButton || button->role == kClient) << button->role;
  EXPECT_NE(button->state & 0x100000, 0u) << "STATE_SYSTEM_FOCUSABLE";

  // The reader's press: a push button's default action closes the box;
  // where the reader has none, Enter does.
  unsigned long pressed = 0;
  long pressed_role = -1;
  ASSERT_EQ(std::sscanf(seen.First("press").c_str(), "%ld 0x%lx", &pressed_role, &pressed), 2) << output;
  EXPECT_EQ(pressed_role, button->role) << "pressed another element than the button";
  if (pressed_role == kPushButton) {
    EXPECT_EQ(pressed, 0u) << "the push button's default action failed";
    EXPECT_EQ(seen.First("closed"), "1") << "its default action left the box open";
  } else {
    std::printf("no default action here (hr 0x%08lx); closed with Enter\n", pressed);
  }
  EXPECT_TRUE(seen.First("closed") == "1" || seen.First("gone") == "1") << "the box did not close";

  // Meanwhile the main window read on, and the probe measured on; and once
  // the box has gone, the program goes on.
  const auto is_reading = [](const std::string& shown) {
    return IsReadingText(shown, '.') || IsReadingText(shown, ',');
  };
  EXPECT_EQ(seen.When("measurements", "during"), "2");
  ASSERT_EQ(seen.lines.count("main"), 1u);
  EXPECT_EQ(seen.lines.at("main").back(), "enabled 1") << "the main window stayed disabled";
  EXPECT_EQ(seen.When("measurements", "after"), "1");
  if (box_only) {
    std::printf("the window's own object is not read on this route\n");
  } else {
    EXPECT_TRUE(is_reading(seen.When("reading", "during"))) << output;
    EXPECT_TRUE(is_reading(seen.When("reading", "after"))) << output;
  }
  session.RequestClose(session.WaitForWindowTitled(kTitle, 5s));
  EXPECT_EQ(WaitExit(child, 15s), 0);
}
}  // namespace
}  // namespace window_test
