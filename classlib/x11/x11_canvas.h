/*
 * Draws rectangles and text through an XftDraw it only borrows: whoever made the XftDraw destroys
 * it, after the last drawing.
 */
#pragma once

#include "classlib/x11/x11_state.h"

namespace x11 {

class XftCanvas final : public backend::Canvas {
 public:
  explicit XftCanvas(XftDraw* draw) : draw_(draw) {}
  void FillRect(const TRect& rect, TRgb rgb) override;
  void TextOut(int x, int y, const TRect& clip, const std::string& utf8, const TFontSpec& request,
               TRgb rgb) override;

 private:
  XftDraw* draw_;
};

}  // namespace x11
