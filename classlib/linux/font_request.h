// The fontconfig request both Linux backends make for a font: family, pixel
// size, weight and language, so that Wayland and X11 pick the same face; and
// for a character that face lacks, the face that has it.
#pragma once

#include <fontconfig/fontconfig.h>

#include <functional>
#include <string_view>
#include <vector>

#include "classlib/types.h"

namespace linux_backend {

// A new pattern, not yet substituted; the caller destroys it. `scale`
// multiplies the pixel size (device pixels per logical pixel).
FcPattern* FontRequest(const TFontSpec& font, double scale = 1.0);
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
