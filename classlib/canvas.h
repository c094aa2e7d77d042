// Painting for controls: their own coordinates, library colours and fonts,
// over the backend's canvas of the form's back buffer.
#pragma once

#include <string>

#include "classlib/backend.h"
#include "classlib/colors.h"
#include "classlib/font.h"

class TCanvas {
 public:
  TCanvas(backend::Canvas& target, int origin_x, int origin_y)
      : target_(target), origin_x_(origin_x), origin_y_(origin_y) {}

  void FillRect(const TRect& rect, TColor color);
  // A one-pixel outline in `frame` around a fill in `fill`; right and bottom
  // exclusive, as the window system's own rectangle.
  void Rectangle(const TRect& rect, TColor fill, TColor frame);
  // A one-pixel line from (x0, y0) to (x1, y1), the end point left out;
  // horizontal or vertical only.
  void Line(int x0, int y0, int x1, int y1, TColor color);
  // Text with its cell's top-left at (x, y), nothing painted outside clip.
  void TextRect(const TRect& clip, int x, int y, const std::string& text, const TFont& font);

 private:
  TRect ToTarget(const TRect& rect) const;

  backend::Canvas& target_;
  int origin_x_;
  int origin_y_;
};
