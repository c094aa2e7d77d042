/*
 * Shifts a control's coordinates by its origin, resolves library colours and passes the result to
 * the backend, reducing outlines and lines to filled rectangles.
 */
#include "classlib/canvas.h"

#include <cassert>

TRect TCanvas::ToTarget(const TRect& rect) const {
  return TRect{rect.Left + origin_x_, rect.Top + origin_y_, rect.Right + origin_x_, rect.Bottom + origin_y_};
}

void TCanvas::FillRect(const TRect& rect, TColor color) {
  if (rect.Empty()) return;
  target_.FillRect(ToTarget(rect), ColorToRGB(color));
}

void TCanvas::Rectangle(const TRect& rect, TColor fill, TColor frame) {
  FillRect(rect, frame);
  // Covers all but the outermost pixel of the frame colour just laid down, so the order matters.
  FillRect(TRect{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1}, fill);
}

void TCanvas::Line(int x0, int y0, int x1, int y1, TColor color) {
  assert((x0 == x1 || y0 == y1) && "only straight lines are drawn");
  TRect line;
  if (y0 == y1) {
    // Leftwards from x 5 to 2 fills pixels 3 to 5: the start is kept, the end left out.
    line = x1 >= x0 ? TRect{x0, y0, x1, y0 + 1} : TRect{x1 + 1, y0, x0 + 1, y0 + 1};
  } else {
    line = y1 >= y0 ? TRect{x0, y0, x0 + 1, y1} : TRect{x0, y1 + 1, x0 + 1, y0 + 1};
  }
  FillRect(line, color);
}

void TCanvas::TextRect(const TRect& clip, int x, int y, const std::string& text, const TFont& font) {
  if (text.empty() || clip.Empty()) return;
  target_.TextOut(x + origin_x_, y + origin_y_, ToTarget(clip), text, font.ToSpec(), ColorToRGB(font.Color));
}
