// GDI drawing into a window's memory DC, with fonts and brushes kept.
#include "classlib/win32/win32_canvas.h"

namespace win32 {
namespace {

// Turns colours and UTF-8 text into GDI calls, for drawing through GdiCanvas and for measuring
// through backend::MeasureText. Both take their fonts from the one cache in State(), so text is
// measured in the same font it is drawn in. Cached handles stay owned by the cache until
// ReleaseGdiCaches deletes them.
COLORREF ToColorRef(TRgb rgb) { return RGB(rgb.r, rgb.g, rgb.b); }

}  // namespace

// The first request for a spec pays for CreateFace's search and measuring; later ones share that
// handle, so callers must not delete it.
HFONT FontFor(const TFontSpec& request) {
  auto& fonts = State().fonts;
  if (auto found = fonts.find(request); found != fonts.end()) return found->second;
  return fonts[request] = CreateFace(request);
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
  // Emptied so that a later lookup creates a new object instead of returning a deleted handle.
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
  // Makes x, y the top-left corner of the text, not its baseline.
  SetTextAlign(dc_, TA_TOP | TA_LEFT | TA_NOUPDATECP);
  ExtTextOutW(dc_, x, y, ETO_CLIPPED, &r, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  // A font still selected into a DC cannot be deleted properly, so the cached one is taken out
  // again.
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
  // A raster face (neither vector nor TrueType) has sizes of its own.
  const bool scalable = (metrics.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)) != 0;
  // The height is the font's, not the string's, so empty text still has a full line's height.
  return TTextExtent{size.cx, metrics.tmHeight, scalable};
}

}  // namespace backend
