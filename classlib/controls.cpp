/*
 * Keeps the tree of controls and their boxes. Changes of bounds, parent or colour end in
 * Invalidate, which climbs the parent links until an override handles it. Name changes climb the
 * same way. ScaleBy asks for no repaint.
 */
#include "classlib/controls.h"

#include <algorithm>

void TControl::SetBounds(int left, int top, int width, int height) {
  const int width_change = width - width_;
  const int height_change = height - height_;
  left_ = left, top_ = top, width_ = width, height_ = height;
  // Children anchored to both opposite edges keep their distance to each.
  for (TControl* child : children_) {
    const TAnchors a = child->anchors_;
    const int grow_x = (a & akRight) ? width_change : 0;
    const int grow_y = (a & akBottom) ? height_change : 0;
    if (grow_x == 0 && grow_y == 0) continue;
    const int shift_x = (a & akLeft) ? 0 : grow_x;
    const int shift_y = (a & akTop) ? 0 : grow_y;
    // When the width grows by 20, a child anchored right only moves 20 and keeps its width; one
    // anchored left and right stays put and widens by 20.
    child->SetBounds(child->left_ + shift_x, child->top_ + shift_y, child->width_ + grow_x - shift_x,
                     child->height_ + grow_y - shift_y);
  }
  Invalidate();
}

void TControl::SetParent(TControl* parent) {
  // Removed first, so setting the same parent again lists the control once.
  if (parent_) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  Invalidate();
}

TColor TControl::Color() const { return parent_color_ && parent_ ? parent_->Color() : color_; }

void TControl::SetColor(TColor color) {
  color_ = color;
  parent_color_ = false;
  Invalidate();
}

void TControl::SetParentColor(bool parent_color) {
  parent_color_ = parent_color;
  Invalidate();
}

void TControl::Invalidate() {
  if (parent_) parent_->Invalidate();
}

void TControl::AccessibleNameChanged(TControl& source) {
  if (parent_) parent_->AccessibleNameChanged(source);
}

void TControl::ScaleBy(int m, int d) {
  // Scale the edges, not the sizes, so that neighbours stay flush.
  const int left = MulDiv(left_, m, d), top = MulDiv(top_, m, d);
  // At 3/2 a box at 1, 1 wide, runs from 2 to 3, where its neighbour starts; its width scaled
  // alone would round to 2.
  const int right = MulDiv(left_ + width_, m, d), bottom = MulDiv(top_ + height_, m, d);
  left_ = left, top_ = top, width_ = right - left, height_ = bottom - top;
}

void TControl::RestoreDesignLayout() {
  left_ = design_bounds_.Left, top_ = design_bounds_.Top;
  width_ = design_bounds_.Width(), height_ = design_bounds_.Height();
  Invalidate();
}
