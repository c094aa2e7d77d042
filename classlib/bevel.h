// A sunken or raised outline, one pixel wide, not filled.
#pragma once

#include "classlib/controls.h"

enum class TBevelShape { bsBox };
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public TControl {
 public:
  void SetShape(TBevelShape shape) {
    shape_ = shape;
    Invalidate();
  }
  void SetStyle(TBevelStyle style) {
    style_ = style;
    Invalidate();
  }
  void Paint(TCanvas& canvas) override;

 private:
  TBevelShape shape_ = TBevelShape::bsBox;
  TBevelStyle style_ = TBevelStyle::bsLowered;
};
