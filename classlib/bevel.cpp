#include "classlib/bevel.h"

void TBevel::Paint(TCanvas& canvas) {
  // Lowered: shadow on the top and left edges, light on the bottom and right,
  // so the box reads as sunk into its parent.
  const bool lowered = style_ == TBevelStyle::bsLowered;
  const TColor top_left = lowered ? clBtnShadow : clBtnHighlight;
  const TColor bottom_right = lowered ? clBtnHighlight : clBtnShadow;
  const int right = Width() - 1, bottom = Height() - 1;
  // Drawn as one pen stroke round the box from its bottom-left corner, each
  // stretch leaving out its end point.
  canvas.Line(0, bottom, 0, 0, top_left);
  canvas.Line(0, 0, right, 0, top_left);
  canvas.Line(right, 0, right, bottom, bottom_right);
  canvas.Line(right, bottom, 0, bottom, bottom_right);
}
