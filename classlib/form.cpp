#include "classlib/form.h"

#include <cctype>

namespace {

void PaintChildren(TControl& parent, backend::Canvas& target, int origin_x, int origin_y) {
  for (TControl* child : parent.Controls()) {
    const int x = origin_x + child->Left(), y = origin_y + child->Top();
    TCanvas canvas(target, x, y);
    child->Paint(canvas);
    PaintChildren(*child, target, x, y);
  }
}

}  // namespace

TForm::~TForm() {
  if (window_) backend::DestroyNativeWindow(window_);
}

void TForm::CreateHandle(const std::string& class_title) {
  if (window_) return;
  backend::WindowSpec request;
  request.caption = caption_;
  request.class_title = class_title;
  request.class_name = class_title;
  for (char& c : request.class_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  request.client_width = ClientWidth();
  request.client_height = ClientHeight();
  request.tool_window = border_style_ == TFormBorderStyle::bsToolWindow;
  request.default_position = position_ == TPosition::poDefault;
  request.left = Left();
  request.top = Top();
  request.icon = icon_;
  window_ = backend::CreateNativeWindow(request, this);
}

void TForm::Show() {
  if (window_) backend::ShowNativeWindow(window_);
}

void TForm::Close() {
  if (on_close_) on_close_();
}

void TForm::Invalidate() {
  if (window_) backend::InvalidateNativeWindow(window_);
}

void TForm::PaintTo(backend::Canvas& target) {
  TCanvas canvas(target, 0, 0);
  canvas.FillRect(ClientRect(), Color());
  PaintChildren(*this, target, 0, 0);
}

void TForm::ScaleBy(int m, int d) {
  // Every part scales itself; resizing through SetBounds would move anchored
  // children a second time.
  TControl::ScaleBy(m, d);
  ForEachComponent(*this, [m, d](TComponent& component) { component.ScaleBy(m, d); });
}
