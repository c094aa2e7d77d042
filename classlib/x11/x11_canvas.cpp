// Drawing into a window's back buffer through Xft.
#include "classlib/x11/x11_canvas.h"

namespace x11 {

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
  XftDrawStringUtf8(draw_, &ToXftColor(rgb), font, x, y + font->ascent,
                    reinterpret_cast<const FcChar8*>(utf8.data()), static_cast<int>(utf8.size()));
  XftDrawSetClip(draw_, nullptr);
}

}  // namespace x11
