/*
 * Builds fontconfig patterns from a font description and cuts text into stretches by the face that
 * can draw them. FallbackRequest starts from the same pattern as FontRequest and narrows it to one
 * character, the one SplitForFallback records in a run the own face lacks.
 */
#include "classlib/linux/font_request.h"

namespace linux_backend {

FcPattern* FontRequest(const TFontSpec& request, double scale) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.Name.c_str()));
  // A negative height is the em size in pixels, which is what fontconfig's
  // pixel size means; a positive one is the whole cell, about 1.2 em.
  const double pixels = request.Height < 0 ? -request.Height : request.Height / 1.2;
  // At scale 2, a height of -12 asks for 24 pixels, and a height of 12 for 12 / 1.2 * 2 = 20.
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixels * scale);
  FcPatternAddInteger(pattern, FC_WEIGHT, request.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
  if (request.Charset == TFontCharset::Russian) {
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ru"));
  }
  return pattern;
}

bool AnyFontInstalled() {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
  if (!pattern) return false;
  // FcFontMatch expects a pattern that has been through both substitutions.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  // The file name belongs to match and is not used after it is destroyed; only its presence
  // counts.
  const bool found = match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return found;
}

FcPattern* FallbackRequest(const TFontSpec& font, char32_t character, double scale) {
  FcPattern* pattern = FontRequest(font, scale);
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, character);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  // The pattern keeps its own hold on the set, so ours can be released.
  FcCharSetDestroy(wanted);
  return pattern;
}

std::vector<TextRun> SplitForFallback(std::string_view utf8, const std::function<bool(char32_t)>& has) {
  std::vector<TextRun> runs;
  // own_start marks the first byte not yet put in a run. For "aβc" with β missing, the runs are
  // "a", "β" (two bytes) and "c", and own_start goes from 0 to 3. The runs are views into utf8,
  // whose bytes must outlive them.
  std::size_t own_start = 0, at = 0;
  while (at < utf8.size()) {
    FcChar32 character = 0;
    const int length = FcUtf8ToUcs4(reinterpret_cast<const FcChar8*>(utf8.data() + at), &character,
                                    static_cast<int>(utf8.size() - at));
    if (length <= 0) break;  // not UTF-8: the rest goes to the own face, as before
    const auto size = static_cast<std::size_t>(length);
    if (!has(character)) {
      if (at > own_start) runs.push_back({utf8.substr(own_start, at - own_start)});
      runs.push_back({utf8.substr(at, size), character});
      own_start = at + size;
    }
    at += size;
  }
  // Empty text still gives one empty run, so the result has at least one element.
  if (own_start < utf8.size() || runs.empty()) runs.push_back({utf8.substr(own_start)});
  return runs;
}

}  // namespace linux_backend
