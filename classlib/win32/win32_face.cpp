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
// first, in the order they are tried.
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
            L"Nimbus Sans"};
  }
  if (lstrcmpiW(name.c_str(), L"Arial") == 0) return {name, L"Liberation Sans", L"Arimo", L"Nimbus Sans"};
  return {name};
}

HFONT Create(const TFontSpec& request, const std::wstring& face, int height, int width) {
  return CreateFontW(height, width, 0, 0, request.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     static_cast<BYTE>(request.Charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

// The characters' advances in ems in the face as GDI makes it, measured at
// an em of 2048 pixels (the faces' own design units, mostly).
constexpr int kMeasuringEm = 2048;
std::vector<std::optional<double>> AdvancesIn(const TFontSpec& request, const std::wstring& face,
                                              const std::vector<face_width::Advance>& characters) {
  std::vector<std::optional<double>> advances;
  const HFONT font = Create(request, face, -kMeasuringEm, 0);
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ saved = SelectObject(dc, font);
  for (const face_width::Advance& character : characters) {
    INT width = 0;
    const UINT code = static_cast<UINT>(character.character);
    if (GetCharWidth32W(dc, code, code, &width)) {
      advances.push_back(static_cast<double>(width) / kMeasuringEm);
    } else {
      advances.push_back(std::nullopt);
    }
  }
  SelectObject(dc, saved);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return advances;
}

// The face's average character width at the request's height, which
// lfWidth scales.
int AverageWidth(const TFontSpec& request, const std::wstring& face) {
  const HFONT font = Create(request, face, request.Height, 0);
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ saved = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, saved);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return metrics.tmAveCharWidth;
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
    // Rounded down: lfWidth is whole pixels, and a character a little
    // narrower still fits where a wider one would be cut.
    if (ratio < 1.0) width = std::max(1, static_cast<int>(std::floor(ratio * AverageWidth(request, face))));
  }
  return Create(request, face, request.Height, width);
}

}  // namespace win32
