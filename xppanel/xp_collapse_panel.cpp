#include "xppanel/xp_collapse_panel.h"

TPDJXPCollapsePanel::TPDJXPCollapsePanel() { SetColor(kDefaultColor); }

void TPDJXPCollapsePanel::SetColorBackground(TColor color) {
  color_background_ = color;
  Invalidate();
}

void TPDJXPCollapsePanel::SetColorFrame(TColor color) {
  color_frame_ = color;
  Invalidate();
}

void TPDJXPCollapsePanel::SetBorder(int border) {
  border_ = border;
  Invalidate();
}

void TPDJXPCollapsePanel::Paint(TCanvas& canvas) {
  canvas.FillRect(ClientRect(), color_background_);
  // The box starts one pixel above the panel, so its top edge never shows
  // and it reads as hanging from the panel's top.
  canvas.Rectangle(TRect{border_, -1, Width() - border_, Height() - 4}, Color(), color_frame_);
}
