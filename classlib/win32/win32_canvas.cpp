// GDI drawing into a window's memory DC, with fonts and brushes kept.
#include "classlib/win32/win32_canvas.h"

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

// Arial Narrow comes with office suites, not with Windows itself: where it is
// missing, its metric twin, or else Arial drawn condensed, stands in for it.
// Where Arial itself is missing (Wine), its metric twin stands in; the
// system's own stand-in would lose the bold weight.
struct Face {
  std::wstring name;
  int width;  // average character width for CreateFont; 0: the face's own
};

Face ResolveFace(const TFontSpec& request) {
  const std::wstring name = Widen(request.Name);
  if (FaceInstalled(name)) return Face{name, 0};
  if (lstrcmpiW(name.c_str(), L"Arial") == 0) {
    return Face{FaceInstalled(L"Liberation Sans") ? L"Liberation Sans" : name, 0};
  }
  if (lstrcmpiW(name.c_str(), L"Arial Narrow") != 0) return Face{name, 0};
  if (FaceInstalled(L"Liberation Sans Narrow")) return Face{L"Liberation Sans Narrow", 0};
  const int em = request.Height < 0 ? -request.Height : request.Height;
  return Face{L"Arial", em * 2 / 5};
}

COLORREF ToColorRef(TRgb rgb) { return RGB(rgb.r, rgb.g, rgb.b); }

}  // namespace

HFONT FontFor(const TFontSpec& request) {
  auto& fonts = State().fonts;
  if (auto found = fonts.find(request); found != fonts.end()) return found->second;
  const Face face = ResolveFace(request);
  const HFONT font =
      CreateFontW(request.Height, face.width, 0, 0, request.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                  static_cast<BYTE>(request.Charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.name.c_str());
  fonts[request] = font;
  return font;
}

HBRUSH BrushFor(TRgb color) {
  auto& brushes = State().brushes;
  const COLORREF key = ToColorRef(color);
  if (auto found = brushes.find(key); found != brushes.end()) return found->second;
  return brushes[key] = CreateSolidBrush(key);
}

void ReleaseGdiCaches() {
  auto& fonts = State().fonts;
  auto& brushes = State().brushes;
  for (auto& [key, font] : fonts) DeleteObject(font);
  for (auto& [key, brush] : brushes) DeleteObject(brush);
  fonts.clear();
  brushes.clear();
}

void GdiCanvas::FillRect(const TRect& rect, TRgb color) {
  if (rect.Empty()) return;
  const RECT r{rect.Left, rect.Top, rect.Right, rect.Bottom};
  ::FillRect(dc_, &r, BrushFor(color));
}

void GdiCanvas::TextOut(int x, int y, const TRect& clip, const std::string& utf8, const TFontSpec& font,
                        TRgb color) {
  const std::wstring text = Widen(utf8);
  const RECT r{clip.Left, clip.Top, clip.Right, clip.Bottom};
  const HGDIOBJ saved = SelectObject(dc_, FontFor(font));
  SetTextColor(dc_, ToColorRef(color));
  SetBkMode(dc_, TRANSPARENT);
  SetTextAlign(dc_, TA_TOP | TA_LEFT | TA_NOUPDATECP);
  ExtTextOutW(dc_, x, y, ETO_CLIPPED, &r, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  SelectObject(dc_, saved);
}

}  // namespace win32

namespace backend {

TTextExtent MeasureText(const TFontSpec& request, const std::string& utf8) {
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ saved = SelectObject(dc, win32::FontFor(request));
  const std::wstring text = win32::Widen(utf8);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, saved);
  ReleaseDC(nullptr, dc);
  return TTextExtent{size.cx, metrics.tmHeight};
}

}  // namespace backend
