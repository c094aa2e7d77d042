#include "classlib/linux/font_request.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <vector>

#include "classlib/face_width.h"

namespace linux_backend {
namespace {

// The faces made to the named one's widths or near them, narrow ones first,
// in the order they are tried where the match is wider than that face.
std::vector<const char*> StandIns(const std::string& family) {
  if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(family.c_str()),
                         reinterpret_cast<const FcChar8*>("Arial Narrow")) == 0) {
    return {"Liberation Sans Narrow",
            "Nimbus Sans Narrow",
            "DejaVu Sans Condensed",
            "Arial",
            "Liberation Sans",
            "Arimo",
            "Nimbus Sans"};
  }
  if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(family.c_str()),
                         reinterpret_cast<const FcChar8*>("Arial")) == 0) {
    return {"Liberation Sans", "Arimo", "Nimbus Sans"};
  }
  return {};
}

// Whether the match is a face of the family (any of its names), not a
// substitute fontconfig found for it.
bool IsOfFamily(const FcPattern* match, const char* family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) return true;
  }
  return false;
}

FcPattern* RequestFor(const TFontSpec& font, const char* family, double scale) {
  TFontSpec stand_in = font;
  stand_in.Name = family;
  return FontRequest(stand_in, scale);
}

void Condense(FcPattern* match, double ratio) {
  FcMatrix matrix, *own = nullptr;
  FcMatrixInit(&matrix);
  if (FcPatternGetMatrix(match, FC_MATRIX, 0, &own) == FcResultMatch) matrix = *own;
  FcMatrixScale(&matrix, ratio, 1);
  FcPatternDel(match, FC_MATRIX);
  FcPatternAddMatrix(match, FC_MATRIX, &matrix);
  // Unhinted: a condensed outline's hints no longer fall on the pixel grid,
  // and unhinted advances round to pixels in the order of their widths, so
  // that no character comes out wider than in the narrow face.
  FcPatternDel(match, FC_HINTING);
  FcPatternAddBool(match, FC_HINTING, FcFalse);
}

}  // namespace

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

std::vector<std::optional<double>> AdvancesIn(const FcPattern* match,
                                              const std::vector<face_width::Advance>& characters) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) return {};
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return {};
  std::vector<std::optional<double>> advances;
  FT_Face face = nullptr;
  if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) == 0) {
    for (const face_width::Advance& character : characters) {
      const FT_UInt glyph = FT_Get_Char_Index(face, character.character);
      FT_Fixed units = 0;
      if (glyph != 0 && face->units_per_EM > 0 &&
          FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units) == 0) {
        advances.push_back(static_cast<double>(units) / face->units_per_EM);
      } else {
        advances.push_back(std::nullopt);
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return advances;
}

double HorizontalScale(const FcPattern* match) {
  FcMatrix* matrix = nullptr;
  return FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch ? matrix->xx : 1.0;
}

FcPattern* MatchFace(const TFontSpec& font, double scale, const Matcher& match) {
  FcPattern* found = match(FontRequest(font, scale));
  const std::vector<face_width::Advance> wanted = face_width::AdvancesOf(font.Name);
  if (!found || wanted.empty()) return found;
  std::vector<std::optional<double>> advances = AdvancesIn(found, wanted);
  // Arial Narrow itself or a face made to its widths: as fontconfig found it.
  if (!advances.empty() && face_width::CondensingRatio(wanted, advances) == 1.0) return found;
  for (const char* family : StandIns(font.Name)) {
    FcPattern* stand_in = match(RequestFor(font, family, scale));
    if (stand_in && IsOfFamily(stand_in, family)) {
      FcPatternDestroy(found);
      found = stand_in;
      advances = AdvancesIn(found, wanted);
      break;
    }
    if (stand_in) FcPatternDestroy(stand_in);
  }
  const double ratio = face_width::CondensingRatio(wanted, advances);
  if (ratio < 1.0) Condense(found, ratio);
  return found;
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
