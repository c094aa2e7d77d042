// Drawing into a window's back buffer through Xft, and measuring text as it
// is drawn. A character the request's face lacks (ps_AF's decimal separator,
// U+066B, in a Latin face) is drawn in the face fontconfig finds with it, on
// the same baseline, rather than as the face's missing-glyph box.
#include "classlib/x11/x11_canvas.h"

#include "classlib/linux/font_request.h"

namespace x11 {
namespace {

XftFont* FallbackFont(const TFontSpec& request, char32_t character, XftFont* own) {
  DisplayState& s = State();
  const auto key = std::make_pair(request, character);
  if (auto found = s.fallback_fonts.find(key); found != s.fallback_fonts.end()) return found->second;
  FcPattern* pattern = linux_backend::FallbackRequest(request, character);
  FcResult result;
  FcPattern* match = XftFontMatch(s.display, s.screen, pattern, &result);
  FcPatternDestroy(pattern);
  XftFont* font = match ? XftFontOpenPattern(s.display, match) : nullptr;
  if (!font && match) FcPatternDestroy(match);
  // No installed face has it: the own face's box says so.
  if (font && !XftCharExists(s.display, font, character)) {
    XftFontClose(s.display, font);
    font = nullptr;
  }
  s.fallback_fonts[key] = font;
  return font ? font : own;
}

// Calls `each` with every run of the text and the face that draws it.
template <class Each>
void ForEachRun(const TFontSpec& request, XftFont* own, const std::string& utf8, Each each) {
  Display* display = State().display;
  const auto has = [&](char32_t character) { return XftCharExists(display, own, character) == True; };
  for (const linux_backend::TextRun& run : linux_backend::SplitForFallback(utf8, has)) {
    each(run.fallback_for ? FallbackFont(request, run.fallback_for, own) : own, run.utf8);
  }
}

int Advance(XftFont* font, std::string_view utf8) {
  XGlyphInfo glyphs{};
  XftTextExtentsUtf8(State().display, font, reinterpret_cast<const FcChar8*>(utf8.data()),
                     static_cast<int>(utf8.size()), &glyphs);
  return glyphs.xOff;
}

}  // namespace

TTextExtent X11System::MeasureText(const TFontSpec& request, const std::string& utf8) {
  XftFont* font = FontFor(request);
  if (!font) return {};
  int width = 0;
  ForEachRun(request, font, utf8, [&](XftFont* face, std::string_view run) { width += Advance(face, run); });
  return TTextExtent{width, font->ascent + font->descent};
}

void XftCanvas::FillRect(const TRect& rect, TRgb rgb) {
  if (rect.Empty()) return;
  XftDrawRect(draw_, &ToXftColor(rgb), rect.Left, rect.Top, static_cast<unsigned>(rect.Width()),
              static_cast<unsigned>(rect.Height()));
}

void XftCanvas::TextOut(int x, int y, const TRect& clip, const std::string& utf8, const TFontSpec& request,
                        TRgb rgb) {
  XftFont* font = FontFor(request);
  if (!font || clip.Empty()) return;
  XRectangle rectangle{static_cast<short>(clip.Left), static_cast<short>(clip.Top),
                       static_cast<unsigned short>(clip.Width()), static_cast<unsigned short>(clip.Height())};
  XftDrawSetClipRectangles(draw_, 0, 0, &rectangle, 1);
  const int baseline = y + font->ascent;
  ForEachRun(request, font, utf8, [&](XftFont* face, std::string_view run) {
    XftDrawStringUtf8(draw_, &ToXftColor(rgb), face, x, baseline,
                      reinterpret_cast<const FcChar8*>(run.data()), static_cast<int>(run.size()));
    x += Advance(face, run);
  });
  XftDrawSetClip(draw_, nullptr);
}

}  // namespace x11
