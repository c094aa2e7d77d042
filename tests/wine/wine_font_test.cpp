// The Windows program's reading and caption whole under Wine wherever the
// Linux system's fonts differ (Wine finds them through fontconfig): the same
// situations as the X11 font tests, each a fontconfig file whose one font
// folder lacks the hidden families' files. GDI's faces are judged from their
// ink alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/hidden_fonts.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"
#include "tests/wine/wine_fixture.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

struct Situation {
  const char* name;
  std::vector<HiddenFamily> hidden;
  bool condensed;  // the reading is drawn in a wider face made narrow
};

// Wine keeps the fonts it once found through fontconfig in the registry (the
// Fonts keys, under their full paths) and loads them from there again, hidden
// or not. Without those entries it takes them from fontconfig alone, as in a
// fresh prefix; the next run that finds them writes them back.
void ForgetFontconfigFonts(const Wine& wine, const std::string& display) {
  const char* const keys[] = {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                              "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Fonts"};
  std::string deletions = "Windows Registry Editor Version 5.00\r\n";
  for (const char* key : keys) {
    std::vector<std::string> command = wine.helper_loader;
    command.insert(command.end(), {"reg", "query", key});
    int code = 0;
    std::istringstream lines(RunIn(wine, display, command, &code));
    deletions += std::string("\r\n[") + key + "]\r\n";
    for (std::string line; std::getline(lines, line);) {
      const std::size_t type = line.find("    REG_SZ    ");
      if (type == std::string::npos) continue;
      const std::string name = line.substr(line.find_first_not_of(' '), type - line.find_first_not_of(' '));
      const std::string path = line.substr(type + 14);
      if (path.rfind("Z:\\", 0) == 0 || path.rfind("z:\\", 0) == 0) deletions += "\"" + name + "\"=-\r\n";
    }
  }
  const std::string file = FontConfigHiding("wine_forget", {}) + ".reg";
  std::ofstream(file, std::ios::binary) << deletions;
  std::string windows_path = "Z:" + file;
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
  std::vector<std::string> command = wine.helper_loader;
  command.insert(command.end(), {"reg", "import", windows_path});
  int code = 0;
  RunIn(wine, display, command, &code);
  EXPECT_EQ(code, 0) << "reg import " << windows_path;
}

TEST_P(WineTest, ReadingAndCaptionWholeWhereverTheFontsDiffer) {
  const Wine& wine = this->wine();
  const Situation situations[] = {
      {"wine_NarrowTwinPresent", {}, false},
      {"wine_OnlyNimbusSansNarrow",
       {{"Arial Narrow"}, {"Liberation Sans Narrow"}, {"DejaVu Sans Condensed"}},
       false},
      {"wine_OnlyDejaVuSansCondensed", kNarrowFaces, true},
      {"wine_NoNarrowFace", With(kNarrowFaces, {{"DejaVu Sans Condensed"}}), true},
      {"wine_OnlyDejaVuSans", kAllButDejaVuSans, true},
  };
  XSession session;
  for (const Situation& situation : situations) {
    SCOPED_TRACE(situation.name);
    ForgetFontconfigFonts(wine, session.DisplayName());
    std::map<std::string, std::string> env = WineEnvironment(wine);
    env["FONTCONFIG_FILE"] = FontFolderWithout(situation.name, situation.hidden);
    Child child = session.Launch(Command(Exe()), env);
    const Window window = session.WaitForWindowTitled(kTitle, 60s);
    ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);
    const auto client = ClientArea(wine, session);
    ASSERT_TRUE(client) << "wintools found no window titled " << kTitle;
    const Image face = WaitForClientReading(session, window, *client, 15s);
    face.SaveArtefact(std::string("fonts_") + situation.name +
                      (GetParam() == Build::k32 ? "_i686" : "_x86_64") + ".ppm");
    ExpectFace(face, false);
    ExpectWholeReading(face, situation.condensed);
    ExpectCaptionClearOfTheReading(face);
    session.RequestClose(window);
    EXPECT_EQ(WaitExit(child, 15s), 0);
  }
}

}  // namespace
}  // namespace window_test
