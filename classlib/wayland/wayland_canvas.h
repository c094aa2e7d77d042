#pragma once

#include <cairo.h>

#include "classlib/wayland/wayland_state.h"

namespace wayland {

// Drawing in logical pixels into a buffer of device pixels: edges land on
// whole device pixels (so lines stay sharp at every scale) and text is set
// at the scaled pixel size.
class CairoCanvas final : public backend::Canvas {
 public:
  // origin: where logical (0, 0) lies in the surface, in logical pixels.
  CairoCanvas(cairo_t* cairo, double scale, int origin_x, int origin_y)
      : cairo_(cairo), scale_(scale), origin_x_(origin_x), origin_y_(origin_y) {}
  void FillRect(const TRect& rect, TRgb rgb) override;
  void TextOut(int x, int y, const TRect& clip, const std::string& utf8, const TFontSpec& request,
               TRgb rgb) override;
  // Nothing is drawn outside the rectangle from here on.
  void Clip(const TRect& rect);

 private:
  int DeviceX(int x) const;
  int DeviceY(int y) const;

  cairo_t* cairo_;
  double scale_;
  int origin_x_, origin_y_;
};

}  // namespace wayland
