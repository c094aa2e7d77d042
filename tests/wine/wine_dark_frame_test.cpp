// The Windows program where the user's apps are dark. Wine draws no dark
// frame (its dwmapi accepts the attribute and does nothing), so what a person
// sees can show only that nothing breaks: the face is the light one, before
// and after the news that the apps' colours changed. What the program asks
// of the system shows in Wine's relay trace: the attribute it sets, and the
// nudge that makes Windows 10 repaint the caption.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"
#include "tests/wine/wine_fixture.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPersonalize =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const char* kRelayDebug = "HKCU\\Software\\Wine\\Debug";
constexpr const char* kWM_NCACTIVATE = "00000086";

// Registry values of the prefix that this test sets, taken out again when
// it ends.
class RegistryValues {
 public:
  explicit RegistryValues(const Wine& wine) : wine_(wine) {}
  ~RegistryValues() {
    for (const auto& [key, name] : set_) Run({"delete", key, "/v", name, "/f"});
  }
  RegistryValues(const RegistryValues&) = delete;
  RegistryValues& operator=(const RegistryValues&) = delete;
  void Set(const std::string& key, const std::string& name, const std::string& type,
           const std::string& data) {
    if (std::find(set_.begin(), set_.end(), std::pair(key, name)) == set_.end()) set_.emplace_back(key, name);
    EXPECT_EQ(Run({"add", key, "/v", name, "/t", type, "/d", data, "/f"}), 0)
        << "reg add " << key << " " << name;
  }
  void Delete(const std::string& key, const std::string& name) {
    EXPECT_EQ(Run({"delete", key, "/v", name, "/f"}), 0) << "reg delete " << key << " " << name;
  }

 private:
  int Run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = wine_.helper_loader;
    command.push_back("reg");
    command.insert(command.end(), arguments.begin(), arguments.end());
    int code = 0;
    RunIn(wine_, "", command, &code);
    return code;
  }
  const Wine& wine_;
  std::vector<std::pair<std::string, std::string>> set_;
};

// One relayed call: its function and its arguments, in hexadecimal as Wine
// prints them.
struct Call {
  std::string function;
  std::vector<std::string> arguments;
};

std::vector<Call> RelayedCalls(const std::string& trace) {
  std::vector<Call> calls;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    const auto call = line.find(":Call ");
    const auto open = line.find('(', call);
    const auto close = line.find(')', open);
    if (call == std::string::npos || open == std::string::npos || close == std::string::npos) continue;
    Call seen{line.substr(call + 6, open - call - 6), {}};
    std::istringstream arguments(line.substr(open + 1, close - open - 1));
    std::string argument;
    while (std::getline(arguments, argument, ',')) {
      // The 64-bit build's arguments come in 16 digits; the last 8 are the value.
      seen.arguments.push_back(argument.size() > 8 ? argument.substr(argument.size() - 8) : argument);
    }
    calls.push_back(seen);
  }
  return calls;
}

struct Asked {
  std::vector<std::string> attributes;  // of each DwmSetWindowAttribute, in order
  int nudges = 0;                       // WM_NCACTIVATE sent to a window
};

Asked WhatWasAsked(const std::string& trace) {
  Asked asked;
  for (const Call& call : RelayedCalls(trace)) {
    if (call.function == "dwmapi.DwmSetWindowAttribute" && call.arguments.size() == 4) {
      EXPECT_EQ(call.arguments[3], "00000004") << "the value is a BOOL";
      asked.attributes.push_back(call.arguments[1]);
    } else if (call.function == "user32.SendMessageW" && call.arguments.size() == 4 &&
               call.arguments[1] == kWM_NCACTIVATE) {
      ++asked.nudges;
    }
  }
  return asked;
}

// With the apps dark, the program starts with its light face and asks for
// the dark frame once; each announced change of the apps' colours that
// turns them light or dark has it asked for again, with the caption
// repainted where Windows 10 needs it, and one that changes neither asks
// nothing. A value of another type, or none, is light.
TEST_P(WineTest, WithTheAppsDarkTheFrameIsAskedDarkAndFollowsWhileTheFaceStaysTheSame) {
  const Wine& wine = this->wine();
  RegistryValues registry(wine);
  registry.Set(kPersonalize, "AppsUseLightTheme", "REG_DWORD", "0");
  // Wine 8 is Windows 7 to a program unless told otherwise, and Windows 7
  // offers no dark frame: here the program and the helper are on Windows 10.
  const std::string exe_name = std::filesystem::path(Exe()).filename().string();
  for (const std::string& program : {exe_name, std::string("wintools.exe")})
    registry.Set("HKCU\\Software\\Wine\\AppDefaults\\" + program, "Version", "REG_SZ", "win10");
  registry.Set(kRelayDebug, "RelayInclude", "REG_SZ", "dwmapi.DwmSetWindowAttribute;user32.SendMessageW");

  int code = 0;
  unsigned long build = 0;
  const std::string version = RunTools(wine, "", {"version"}, &code);
  ASSERT_EQ(std::sscanf(version.c_str(), "build %lu", &build), 1) << version;
  // 19 before Windows 10 20H1 (Wine's "win10" is 1903 in Wine 8), 20 from it on.
  const std::string attribute = build >= 18985 ? "00000014" : "00000013";
  const int nudges_per_change = build >= 22000 ? 0 : 2;
  std::printf("the system says build %lu: attribute %s\n", build, attribute.c_str());

  XSession session;
  std::map<std::string, std::string> environment = WineEnvironment(wine);
  environment["WINEDEBUG"] = "-all,+relay";
  Child child = session.Launch(Command(Exe()), environment);
  const Window window = session.WaitForWindowTitled(kTitle, 60s);
  ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);
  const auto client = ClientArea(wine, session);
  ASSERT_TRUE(client) << "wintools found no window titled " << kTitle;
  EXPECT_EQ(client->right - client->left, 265);
  EXPECT_EQ(client->bottom - client->top, 32);
  Image face = WaitForClientReading(session, window, *client, 15s);
  ASSERT_GT(CountBlue(face, true), 20) << "no reading appeared";
  ExpectFace(face, false);

  Asked asked = WhatWasAsked(ReadFile(child.stderr_path));
  ASSERT_EQ(asked.attributes.size(), 1u) << "the dark frame was not asked for at the start";
  EXPECT_EQ(asked.attributes[0], attribute);
  EXPECT_EQ(asked.nudges, 0) << "a window not yet shown needs no repaint";

  struct Step {
    const char* what;
    const char* type;  // nullptr: the value is taken out
    const char* data;
    bool asks;  // whether the frame changes
  };
  const Step steps[] = {
      {"light", "REG_DWORD", "1", true},
      {"dark", "REG_DWORD", "0", true},
      {"dark still", "REG_DWORD", "0", false},
      {"four zero bytes of REG_BINARY (light)", "REG_BINARY", "00000000", true},
      {"dark", "REG_DWORD", "0", true},
      {"a string \"0\" (light)", "REG_SZ", "0", true},
      {"dark", "REG_DWORD", "0", true},
      {"no value (light)", nullptr, nullptr, true},
  };
  std::size_t expected = 1;
  for (const Step& step : steps) {
    if (step.type) {
      registry.Set(kPersonalize, "AppsUseLightTheme", step.type, step.data);
    } else {
      registry.Delete(kPersonalize, "AppsUseLightTheme");
    }
    // The broadcast returns once the program has had it.
    const std::string sent =
        RunTools(wine, session.DisplayName(), {"settingchange", "ImmersiveColorSet"}, &code);
    ASSERT_EQ(code, 0) << sent;
    expected += step.asks ? 1 : 0;
    WaitUntil([&] { return WhatWasAsked(ReadFile(child.stderr_path)).attributes.size() >= expected; }, 10s);
    asked = WhatWasAsked(ReadFile(child.stderr_path));
    ASSERT_EQ(asked.attributes.size(), expected) << step.what;
    EXPECT_EQ(asked.attributes.back(), attribute) << step.what;
    EXPECT_EQ(asked.nudges, nudges_per_change * static_cast<int>(expected - 1)) << step.what;
  }

  // Still running, and its face as it was.
  ASSERT_EQ(session.WaitForWindowTitled(kTitle, 5s), window);
  const auto client_after = ClientArea(wine, session);
  ASSERT_TRUE(client_after);
  EXPECT_EQ(client_after->right - client_after->left, 265);
  EXPECT_EQ(client_after->bottom - client_after->top, 32);
  face = WaitForClientReading(session, window, *client_after, 15s);
  face.SaveArtefact("wine_dark_apps_face.ppm");
  session.Capture(window).SaveArtefact("wine_dark_apps_frame.ppm");
  ExpectFace(face, false);
  session.RequestClose(window);
  EXPECT_EQ(WaitExit(child, 15s), 0);
}

}  // namespace
}  // namespace window_test
