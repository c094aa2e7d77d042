#include "classlib/linux/font_request.h"

namespace linux_backend {

FcPattern* FontRequest(const TFontSpec& request, double scale) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.Name.c_str()));
  // A negative height is the em size in pixels, which is what fontconfig's
  // pixel size means; a positive one is the whole cell, about 1.2 em.
  const double pixels = request.Height < 0 ? -request.Height : request.Height / 1.2;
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
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  const bool found = match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace linux_backend
