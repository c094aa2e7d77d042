// The reading and the caption whole wherever the fonts differ. Each case is
// the system's fontconfig configuration with families hidden (a private file
// that includes it and rejects them, fontconfig's own way), and the real
// program in it: where Arial Narrow's metric twin is there, the window is as
// fontconfig's match draws it; where only another narrow face is, that face;
// where none is, a wider one condensed to the narrow face's widths. The
// face the program's own font request picks (classlib/linux/font_request)
// draws the text here unclipped, so that the painted reading can be read off
// and shown whole.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "classlib/linux/font_request.h"
#include "tests/support/face_checks.h"
#include "tests/support/hidden_fonts.h"
#include "tests/support/ink.h"
#include "tests/support/waits.h"
#include "tests/support/wayland_session.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);
constexpr Rgb kBlue{0, 0, 255}, kBlack{0, 0, 0}, kPale{203, 219, 248};
constexpr int kCairoTolerance = 48;

struct Situation {
  const char* name;
  std::vector<HiddenFamily> hidden;
  // The families that draw the reading and the caption, and whether
  // condensed.
  const char* reading_family;
  bool reading_condensed;
  const char* caption_family;
  bool caption_condensed;
  bool wayland = false;
};

void PrintTo(const Situation& situation, std::ostream* out) { *out << situation.name; }

// fontconfig in this process as the program sees it in the case: the
// case's file, while this lives.
class CaseFonts {
 public:
  explicit CaseFonts(const std::string& file) : previous_(FcConfigReference(nullptr)) {
    FcConfig* config = FcConfigCreate();
    FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue);
    FcConfigBuildFonts(config);
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current configuration holds it
  }
  ~CaseFonts() {
    FcConfigSetCurrent(previous_);
    FcConfigDestroy(previous_);
  }
  CaseFonts(const CaseFonts&) = delete;
  CaseFonts& operator=(const CaseFonts&) = delete;

 private:
  FcConfig* previous_;
};

// The face the program's X11 backend draws a font in.
struct ProgramFace {
  explicit ProgramFace(XSession& session, const TFontSpec& font)
      : match(linux_backend::MatchFace(font, 1.0, [&](FcPattern* request) {
          FcResult result;
          FcPattern* found = XftFontMatch(session.Connection(), 0, request, &result);
          FcPatternDestroy(request);
          return found;
        })) {}
  ~ProgramFace() {
    if (match) FcPatternDestroy(match);
  }
  ProgramFace(const ProgramFace&) = delete;
  ProgramFace& operator=(const ProgramFace&) = delete;
  // All of the face's family names, as fontconfig lists them.
  std::string Families() const {
    std::string families;
    FcChar8* family = nullptr;
    for (int i = 0; match && FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      families += (i ? "," : "") + std::string(reinterpret_cast<const char*>(family));
    }
    return families;
  }
  bool IsOf(const std::string& family) const {
    return ("," + Families() + ",").find("," + family + ",") != std::string::npos;
  }
  bool Condensed() const { return match && linux_backend::HorizontalScale(match) < 1; }
  Image Render(XSession& session, const std::string& utf8, const Rgb& background, const Rgb& ink) const {
    return session.RenderMatch(FcPatternDuplicate(match), utf8, background, ink);
  }

  FcPattern* match;
};

// The reading as a person reads it off the label, in the face's own glyphs:
// the digits and the point wherever they show, left to right, after the four
// blanks.
std::string ReadOff(XSession& session, const Image& label, const ProgramFace& face, int tolerance) {
  const Rgb background = label.At(label.width - 1, label.height - 1);
  std::vector<std::pair<int, char>> found;
  for (const char character : std::string("0123456789.")) {
    const Ink glyph = InkOf(face.Render(session, std::string(1, character), background, kBlue), background);
    for (const int left : PlacesOf(glyph, label, 0, tolerance)) found.push_back({left, character});
  }
  std::sort(found.begin(), found.end());
  std::string text = "    ";
  for (const auto& [left, character] : found) text += character;
  return text;
}

class FontSituation : public testing::TestWithParam<Situation> {};

TEST_P(FontSituation, ReadingAndCaptionWholeInTheFacesFound) {
  const Situation& situation = GetParam();
  const std::string config = FontConfigHiding(situation.name, situation.hidden);
  const std::map<std::string, std::string> env{{"FONTCONFIG_FILE", config}};
  XSession session;
  Image face;
  std::optional<WaylandSession> compositor;
  Child on_wayland;
  Started on_x11;
  if (situation.wayland) {
    compositor.emplace(Compositor::kWeston, 1);
    on_wayland = compositor->Launch({kProgram}, env);
    const auto shown = compositor->WaitForFace(true, 30s);
    ASSERT_TRUE(shown) << "no face with a reading on the output";
    face = shown->face;
  } else {
    on_x11 = session.Start({kProgram}, env, 20s);
    ASSERT_NE(on_x11.window, 0u) << on_x11.failure;
    const auto reading = WaitForReading(session, on_x11.window, on_x11.child, 30s);
    ASSERT_TRUE(reading) << "no reading";
    face = reading->first;
  }
  face.SaveArtefact(std::string("fonts_") + situation.name + ".ppm");
  ExpectFace(face, true);

  const CaseFonts fonts(config);
  const ProgramFace reading_face(session, kReadingFont), caption_face(session, kCaptionFont);
  EXPECT_TRUE(reading_face.IsOf(situation.reading_family)) << reading_face.Families();
  EXPECT_EQ(reading_face.Condensed(), situation.reading_condensed);
  EXPECT_TRUE(caption_face.IsOf(situation.caption_family)) << caption_face.Families();
  EXPECT_EQ(caption_face.Condensed(), situation.caption_condensed);

  // Every character of the reading is there, and the same text drawn
  // unclipped in the same face is the painted one: nothing of it is cut.
  const int tolerance = situation.wayland ? kCairoTolerance : 0;
  const Image label = ReadingBoxOf(face);
  const std::string text = ReadOff(session, label, reading_face, tolerance);
  EXPECT_TRUE(IsReadingText(text.substr(4), '.')) << "read off the label: \"" << text << "\"";
  const Rgb background = label.At(label.width - 1, label.height - 1);
  const Ink unclipped = InkOf(reading_face.Render(session, text, background, kBlue), background);
  EXPECT_EQ(PlacesOf(unclipped, label, 0, tolerance).size(), 1u) << "\"" << text << "\" is cut";
  if (!situation.reading_condensed) {
    // As it always was: the font's own match.
    EXPECT_EQ(ReadingInk(session.RenderText({kReadingFont.Name, PixelsOf(kReadingFont), true, "ru"}, text,
                                            background, kBlue)),
              ReadingInk(label));
  }

  // The caption whole, ending clear of the reading's box (the bevel's left
  // line covers its first column).
  Ink caption = InkOf(caption_face.Render(session, kCaptionText, kPale, kBlack), kPale);
  std::erase_if(caption.pixels, [](const Ink::Pixel& p) { return p.x == 0; });
  const Image left_part = face.Crop(0, 0, kReadingBox.left, 32);
  const std::vector<int> places = PlacesOf(caption, left_part, 0, tolerance);
  ASSERT_EQ(places.size(), 1u) << "the caption is not drawn whole in " << caption_face.Families();
  EXPECT_LE(places.front() + caption.width, kReadingBox.left - 2) << "the caption runs up to the reading";
  if (!situation.wayland) session.RequestClose(on_x11.window);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, FontSituation,
    testing::Values(
        Situation{"NarrowTwinPresent", {}, "Liberation Sans Narrow", false, "Liberation Sans", false},
        Situation{"OnlyNimbusSansNarrow",
                  {{"Arial Narrow"}, {"Liberation Sans Narrow"}, {"DejaVu Sans Condensed"}},
                  "Nimbus Sans Narrow",
                  false,
                  "Liberation Sans",
                  false},
        Situation{"OnlyDejaVuSansCondensed", kNarrowFaces, "DejaVu Sans Condensed", true, "Liberation Sans",
                  false},
        Situation{"NoNarrowFace", With(kNarrowFaces, {{"DejaVu Sans Condensed"}}), "Liberation Sans", true,
                  "Liberation Sans", false},
        Situation{"NoNarrowFaceOnWayland", With(kNarrowFaces, {{"DejaVu Sans Condensed"}}), "Liberation Sans",
                  true, "Liberation Sans", false, true},
        // A system without fonts-liberation or the URW fonts: DejaVu Sans,
        // condensed, for both.
        Situation{"OnlyDejaVuSans", kAllButDejaVuSans, "DejaVu Sans", true, "DejaVu Sans", true}),
    [](const testing::TestParamInfo<Situation>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace window_test
