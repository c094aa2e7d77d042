// A line of text on its parent's colour: no wrapping, cut off at its box.
#pragma once

#include <string>

#include "classlib/controls.h"
#include "classlib/font.h"

class TLabel : public TControl {
 public:
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  // With AutoSize the box fits its text whenever text or font change.
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool auto_size);
  // The control this label names; screen readers read the label as its name.
  TControl* FocusControl() const { return focus_control_; }
  void SetFocusControl(TControl* control) { focus_control_ = control; }

  void Paint(TCanvas& canvas) override;
  void Loaded() override { AdjustBounds(); }
  void ScaleBy(int m, int d) override;
  void SaveDesignLayout() override;
  void RestoreDesignLayout() override;

  std::optional<accessibility::Role> AccessibleRole() const override { return accessibility::Role::kLabel; }
  // The caption as read aloud: without the blanks that only place it.
  std::string AccessibleName() const override;
  TControl* AccessibleLabelFor() const override { return focus_control_; }

 private:
  void AdjustBounds();

  std::string caption_;
  TFont font_;
  int design_font_height_ = 0;
  bool auto_size_ = true;
  TControl* focus_control_ = nullptr;
};
