// The decimal separator as the user's locale has it, whatever its character
// set: ps_AF's (U+066B, which the reading's face lacks) drawn in the face
// fontconfig finds with it, on X11 and Wayland, never as a missing-glyph box;
// and in locales whose character set is not UTF-8, converted, with the
// decimals after it. The locales are made by localedef in the build tree
// (LOCPATH), so no system locale is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/ink.h"
#include "tests/support/waits.h"
#include "tests/support/wayland_session.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);
const XSession::TextFace kReadingFace{kReadingFont.Name, PixelsOf(kReadingFont), true, "ru"};
constexpr Rgb kReadingInk{0, 0, 255};

// The family fontconfig finds for the reading's request with the character
// in it, as fc-match tells.
std::string FamilyWith(char32_t character) {
  char query[160];
  std::snprintf(query, sizeof query,
                "fc-match -f '%%{family[0]}' 'Arial Narrow:bold:pixelsize=19:lang=ru:charset=%x'",
                static_cast<unsigned>(character));
  std::string family;
  if (FILE* pipe = popen(query, "r")) {
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) family += buffer.data();
    pclose(pipe);
  }
  return family;
}

struct Case {
  const char* locale;
  std::string separator;  // in UTF-8
  char32_t character;
  bool wayland;
};

void PrintTo(const Case& each, std::ostream* out) {
  *out << each.locale << (each.wayland ? " on Wayland" : " on X11");
}

class DecimalSeparator : public testing::TestWithParam<Case> {};

TEST_P(DecimalSeparator, ShownInAFaceThatHasItWithTheDecimalsAfterIt) {
  const Case& each = GetParam();
  const std::map<std::string, std::string> env{{"LC_ALL", each.locale}, {"LOCPATH", ZARNCPU_TEST_LOCALES}};
  XSession session;
  Image face;
  std::optional<WaylandSession> compositor;
  Child on_wayland;
  if (each.wayland) {
    compositor.emplace(Compositor::kWeston, 1);
    on_wayland = compositor->Launch({kProgram}, env);
    const auto shown = compositor->WaitForFace(true, 30s);
    ASSERT_TRUE(shown) << "no face with a reading on the output";
    face = shown->face;
  } else {
    Started started = session.Start({kProgram}, env, 20s);
    ASSERT_NE(started.window, 0u) << started.failure;
    const auto reading = WaitForReading(session, started.window, started.child, 30s);
    ASSERT_TRUE(reading) << "no reading";
    face = reading->first;
  }
  const Image reading = ReadingBoxOf(face);
  face.SaveArtefact(std::string("separator_") + each.locale + (each.wayland ? "_wayland" : "_x11") + ".ppm");
  const Rgb background = reading.At(reading.width - 1, reading.height - 1);
  const auto drawn = [&](const std::string& family, const std::string& text) {
    return InkOf(session.RenderText({family, 19, true, "ru"}, text, background, kReadingInk), background);
  };

  // The separator as fontconfig's face for it draws it, in the reading.
  const std::string family = FamilyWith(each.character);
  ASSERT_FALSE(family.empty());
  // Where the reading's own face lacks the character, not its box.
  const Ink own = drawn(kReadingFace.family, each.separator);
  if (family != FamilyWith(U'0')) {
    EXPECT_TRUE(PlacesOf(own, reading).empty()) << "the missing-glyph box is drawn";
  }
  const Ink separator = drawn(family, each.separator);
  ASSERT_FALSE(separator.pixels.empty()) << family << " draws nothing for the separator";
  const std::vector<int> places = PlacesOf(separator, reading);
  ASSERT_EQ(places.size(), 1u) << "the separator as " << family << " draws it is not in the reading once";

  // A decimal right of it, whole, and the next one's ink beyond (the label's
  // box cuts that one).
  const int after = places.front() + separator.width;
  int decimal_right = -1;
  for (char digit = '0'; digit <= '9' && decimal_right < 0; ++digit) {
    const Ink glyph = drawn(kReadingFace.family, std::string(1, digit));
    for (const int left : PlacesOf(glyph, reading, after)) {
      if (left <= after + 2) decimal_right = left + glyph.width;
    }
  }
  ASSERT_GE(decimal_right, 0) << "no decimal right after the separator";
  const Ink rest =
      InkOf(reading.Crop(decimal_right, 0, reading.width - decimal_right, reading.height), background);
  EXPECT_GT(rest.pixels.size(), 10u) << "no second decimal";
}

const std::string kArabicDecimalSeparator = "\u066b";

INSTANTIATE_TEST_SUITE_P(Locales, DecimalSeparator,
                         testing::Values(Case{"ps_AF.UTF-8", kArabicDecimalSeparator, 0x66B, false},
                                         Case{"ps_AF.UTF-8", kArabicDecimalSeparator, 0x66B, true},
                                         Case{"ps_AF.GB18030", kArabicDecimalSeparator, 0x66B, false},
                                         Case{"de_DE.ISO-8859-1", ",", U',', false}),
                         [](const testing::TestParamInfo<Case>& param) {
                           std::string name = param.param.locale;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name + (param.param.wayland ? "_wayland" : "_x11");
                         });

}  // namespace
}  // namespace window_test
