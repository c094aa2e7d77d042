#include "classlib/label.h"

#include "classlib/backend.h"

void TLabel::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  AdjustBounds();
  Invalidate();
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
  AdjustBounds();
}
