// The fontconfig request both Linux backends make for a font: family, pixel
// size, weight and language, so that Wayland and X11 pick the same face; the
// stand-ins for the faces the window relies on, made as narrow as those
// where they are wider; and for a character that face lacks, the face that
// has it.
#pragma once

#include <fontconfig/fontconfig.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "classlib/face_width.h"
#include "classlib/types.h"

namespace linux_backend {

// A new pattern, not yet substituted; the caller destroys it. `scale`
// multiplies the pixel size (device pixels per logical pixel).
FcPattern* FontRequest(const TFontSpec& font, double scale = 1.0);

// Substitutes and matches a request as the backend does (Xft adds the
// display's defaults); takes the request and gives the match, or null.
using Matcher = std::function<FcPattern*(FcPattern* request)>;
// The face that draws a font: the match for the request where it is as
// narrow as the face the font names (face_width.h); where it is wider, the
// first stand-in that is installed (Arial Narrow: Liberation Sans Narrow,
// Nimbus Sans Narrow, DejaVu Sans Condensed, then Arial's; Arial:
// Liberation Sans, Arimo, Nimbus Sans), or else that match; drawn condensed
// (FC_MATRIX, which Xft and the Wayland canvas apply) where even that is
// wider. A family the window does not rely on gets the match as it is. The
// result is the caller's; null where nothing matched.
FcPattern* MatchFace(const TFontSpec& font, double scale, const Matcher& match);
// The horizontal scale of a match's FC_MATRIX: 1 where it has none.
double HorizontalScale(const FcPattern* match);
// The characters' advances in ems in the face file a match names, in their
// order (nothing for a character it lacks); empty where the file cannot be
// read.
std::vector<std::optional<double>> AdvancesIn(const FcPattern* match,
                                              const std::vector<face_width::Advance>& characters);

// Whether fontconfig finds any font file at all, and why a window system
// cannot open where it does not.
bool AnyFontInstalled();
inline constexpr const char* kNoFontReason =
    "no usable font found (install fontconfig and a TrueType font such as fonts-liberation)";

// The request for a face that has `character`: the font's request with that
// character's coverage added, which fontconfig ranks above the family, so
// that the match is the nearest face that has it. Not yet substituted.
FcPattern* FallbackRequest(const TFontSpec& font, char32_t character, double scale = 1.0);

// A stretch of text one face draws: the request's own face where
// `fallback_for` is 0, otherwise the fallback face for that character.
struct TextRun {
  std::string_view utf8;
  char32_t fallback_for = 0;
};
// The text in runs: the characters the own face has (`has`) in long runs,
// each other one in a run of its own. Text the own face draws whole is one
// run. Bytes that are not UTF-8 stay with the own face.
std::vector<TextRun> SplitForFallback(std::string_view utf8, const std::function<bool(char32_t)>& has);

}  // namespace linux_backend
