// The face GDI draws a font in. Arial Narrow comes with office suites, not
// with Windows itself, and Arial is missing under Wine: where the named face
// is not installed, the first installed of the faces made to its widths or
// near them stands in (Wine finds the Linux system's through fontconfig);
// where even that is wider than the named face, it is drawn condensed
// (LOGFONT.lfWidth) by the ratio its own widths call for, so that none of
// the characters the window relies on is wider than in the named face.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "classlib/face_width.h"
#include "classlib/win32/win32_state.h"

namespace win32 {
namespace {

int CALLBACK NoteFaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(const std::wstring& face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face.c_str(), LF_FACESIZE);
  bool found = false;
  const HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &wanted, NoteFaceFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

// The named face and those made to its widths or near them, narrow ones
// first, in the order they are tried; last, sans-serif faces Wine has (its
// font mapper answers a missing Arial in Cyrillic with DejaVu Math TeX Gyre).
std::vector<std::wstring> Candidates(const std::wstring& name) {
  if (lstrcmpiW(name.c_str(), L"Arial Narrow") == 0) {
    return {name,
            L"Liberation Sans Narrow",
            L"Nimbus Sans Narrow",
            L"Bahnschrift SemiBold Condensed",  // Windows 10 and later
            L"DejaVu Sans Condensed",
            L"Arial",
            L"Liberation Sans",
            L"Arimo",
            L"Nimbus Sans",
            L"DejaVu Sans",
            L"Tahoma"};
  }
  if (lstrcmpiW(name.c_str(), L"Arial") == 0) {
    return {name, L"Liberation Sans", L"Arimo", L"Nimbus Sans", L"DejaVu Sans", L"Tahoma"};
  }
  return {name};
}

HFONT Create(const TFontSpec& request, const std::wstring& face, int height, int width) {
  // Where none of the faces is installed, the font mapper's own choice, a
  // sans-serif one for Arial and Arial Narrow where it heeds the family.
  const bool swiss = !face_width::AdvancesOf(request.Name).empty();
  return CreateFontW(height, width, 0, 0, request.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     static_cast<BYTE>(request.Charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, swiss ? VARIABLE_PITCH | FF_SWISS : DEFAULT_PITCH | FF_DONTCARE,
                     face.c_str());
}

// Runs `use` with the font selected into a screen DC, then deletes the font.
template <class Use>
void Measure(HFONT font, Use use) {
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ saved = SelectObject(dc, font);
  use(dc);
  SelectObject(dc, saved);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
}

std::optional<int> PixelAdvance(HDC dc, char32_t character) {
  INT width = 0;
  const UINT code = static_cast<UINT>(character);
  if (!GetCharWidth32W(dc, code, code, &width)) return std::nullopt;
  return width;
}

// The characters' advances in ems in the face as GDI makes it, measured at
// an em of 2048 pixels (the faces' own design units, mostly).
constexpr int kMeasuringEm = 2048;
std::vector<std::optional<double>> AdvancesIn(const TFontSpec& request, const std::wstring& face,
                                              const std::vector<face_width::Advance>& characters) {
  std::vector<std::optional<double>> advances;
  Measure(Create(request, face, -kMeasuringEm, 0), [&](HDC dc) {
    for (const face_width::Advance& character : characters) {
      const std::optional<int> width = PixelAdvance(dc, character.character);
      advances.push_back(width ? std::optional<double>(static_cast<double>(*width) / kMeasuringEm)
                               : std::nullopt);
    }
  });
  return advances;
}

// The face's average character width at the request's height, which
// lfWidth scales.
int AverageWidth(const TFontSpec& request, const std::wstring& face) {
  TEXTMETRICW metrics{};
  Measure(Create(request, face, request.Height, 0), [&](HDC dc) { GetTextMetricsW(dc, &metrics); });
  return metrics.tmAveCharWidth;
}

// Whether, drawn `width` wide, no character is wider in pixels than the
// named face's advance rounded to pixels.
bool FitsInPixels(const TFontSpec& request, const std::wstring& face, int width,
                  const std::vector<face_width::Advance>& wanted) {
  bool fits = true;
  Measure(Create(request, face, request.Height, width), [&](HDC dc) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int em = metrics.tmHeight - metrics.tmInternalLeading;
    for (const face_width::Advance& character : wanted) {
      const std::optional<int> advance = PixelAdvance(dc, character.character);
      if (advance && *advance > std::lround(character.ems * em)) fits = false;
    }
  });
  return fits;
}

}  // namespace

HFONT CreateFace(const TFontSpec& request) {
  const std::wstring name = Widen(request.Name);
  const std::vector<face_width::Advance> wanted = face_width::AdvancesOf(request.Name);
  std::wstring face = name;
  for (const std::wstring& candidate : Candidates(name)) {
    if (FaceInstalled(candidate)) {
      face = candidate;
      break;
    }
  }
  int width = 0;
  if (!wanted.empty()) {
    const double ratio = face_width::CondensingRatio(wanted, AdvancesIn(request, face, wanted));
    if (ratio < 1.0) {
      // lfWidth is whole pixels of average width: the widest that makes no
      // character wider in pixels than in the named face.
      width = std::max(1, static_cast<int>(std::ceil(ratio * AverageWidth(request, face))));
      while (width > 1 && !FitsInPixels(request, face, width, wanted)) --width;
    }
  }
  return Create(request, face, request.Height, width);
}

}  // namespace win32
