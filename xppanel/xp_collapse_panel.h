// A framed panel in the XP manner: its area in a background colour, with a
// pale box outlined by a thin frame inset by Border on either side.
#pragma once

#include "classlib/controls.h"

class TPDJXPCollapsePanel : public TControl {
 public:
  TPDJXPCollapsePanel();

  TColor ColorBackground() const { return color_background_; }
  void SetColorBackground(TColor color);
  TColor ColorFrame() const { return color_frame_; }
  void SetColorFrame(TColor color);
  int Border() const { return border_; }
  void SetBorder(int border);

  void Paint(TCanvas& canvas) override;
  // A strip of readouts: screen readers read a status bar with one key,
  // without anything in it taking the focus.
  std::optional<accessibility::Role> AccessibleRole() const override {
    return accessibility::Role::kStatusBar;
  }

 private:
  static constexpr TColor kDefaultColor = 16309195;  // red 203, green 219, blue 248

  TColor color_background_ = clBtnFace;
  TColor color_frame_ = clWhite;
  int border_ = 4;
};
