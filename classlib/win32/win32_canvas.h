/*
 * Draws filled rectangles and clipped text through GDI into a device context that the caller owns
 * and keeps alive.
 */
#pragma once

#include "classlib/win32/win32_state.h"

namespace win32 {

class GdiCanvas final : public backend::Canvas {
 public:
  explicit GdiCanvas(HDC dc) : dc_(dc) {}
  void FillRect(const TRect& rect, TRgb color) override;
  void TextOut(int x, int y, const TRect& clip, const std::string& utf8, const TFontSpec& font,
               TRgb color) override;

 private:
  HDC dc_;
};

}  // namespace win32
