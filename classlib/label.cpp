/*
 * Keeps a label's box fitted to its text and its spoken name in step with its caption. Changes of
 * caption, font, auto-size or scale go through AdjustBounds, which measures the text with the
 * backend.
 */
#include "classlib/label.h"

#include "classlib/backend.h"

void TLabel::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  const std::string spoken_before = AccessibleName();
  caption_ = caption;
  AdjustBounds();
  Invalidate();
  // A caption going from " 5" to "5" is repainted but not announced, since the spoken name is the
  // same.
  if (AccessibleName() != spoken_before) AccessibleNameChanged(*this);
}

std::string TLabel::AccessibleName() const {
  const std::size_t first = caption_.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : caption_.substr(first);
}

void TLabel::SetFont(const TFont& font) {
  font_ = font;
  AdjustBounds();
  Invalidate();
}

void TLabel::SetAutoSize(bool auto_size) {
  auto_size_ = auto_size;
  AdjustBounds();
}

void TLabel::AdjustBounds() {
  // An empty caption leaves the box at its last size instead of shrinking it to nothing.
  if (!auto_size_ || caption_.empty()) return;
  const TTextExtent extent = backend::MeasureText(font_.ToSpec(), caption_);
  SetBounds(Left(), Top(), extent.Width, extent.Height);
}

void TLabel::Paint(TCanvas& canvas) {
  canvas.FillRect(ClientRect(), Color());
  canvas.TextRect(ClientRect(), 0, 0, caption_, font_);
}

void TLabel::ScaleBy(int m, int d) {
  TControl::ScaleBy(m, d);
  font_.Height = MulDiv(font_.Height, m, d);
  // Measured anew, because the text's extent need not scale by exactly m/d as the box just did.
  AdjustBounds();
}

void TLabel::SaveDesignLayout() {
  TControl::SaveDesignLayout();
  design_font_height_ = font_.Height;
}

void TLabel::RestoreDesignLayout() {
  TControl::RestoreDesignLayout();
  font_.Height = design_font_height_;
  AdjustBounds();
}
