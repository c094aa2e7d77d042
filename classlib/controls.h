// Lightweight controls: a box in its parent's coordinates, painted by the
// form that holds it. Only a form owns a native window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "classlib/accessibility/accessibility.h"
#include "classlib/canvas.h"
#include "classlib/classes.h"
#include "classlib/colors.h"

enum TAnchorKind { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = int;

class TControl : public TComponent {
 public:
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int left) { SetBounds(left, top_, width_, height_); }
  void SetTop(int top) { SetBounds(left_, top, width_, height_); }
  void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
  void SetHeight(int height) { SetBounds(left_, top_, width_, height); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect ClientRect() const { return TRect{0, 0, width_, height_}; }

  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors) { anchors_ = anchors; }

  TControl* Parent() const { return parent_; }
  void SetParent(TControl* parent);
  const std::vector<TControl*>& Controls() const { return children_; }

  // The colour a control paints behind itself: its parent's with ParentColor.
  TColor Color() const;
  void SetColor(TColor color);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool parent_color);

  // Paints this control (not its children) with its own origin at (0, 0).
  virtual void Paint(TCanvas& canvas) { (void)canvas; }
  // Asks for a repaint: a control passes it up to its parent, a form to its
  // window; the next pass of the message loop paints.
  virtual void Invalidate();

  void ScaleBy(int m, int d) override;
  void SaveDesignLayout() override { design_bounds_ = TRect{left_, top_, left_ + width_, top_ + height_}; }
  // Straight back to the kept box: anchored children are laid out again from
  // their own.
  void RestoreDesignLayout() override;

  // What a screen reader is told this control is; none keeps the control
  // itself out of the tree (its children take its place).
  virtual std::optional<accessibility::Role> AccessibleRole() const { return std::nullopt; }
  virtual std::string AccessibleName() const { return {}; }
  // The control a label names for screen readers, if any.
  virtual TControl* AccessibleLabelFor() const { return nullptr; }
  // Tells screen readers that `source`'s name changed: a control passes it up
  // to its parent, a form to its window.
  virtual void AccessibleNameChanged(TControl& source);

 private:
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TRect design_bounds_;
  TAnchors anchors_ = akLeft | akTop;
  TControl* parent_ = nullptr;
  std::vector<TControl*> children_;
  TColor color_ = clBtnFace;
  bool parent_color_ = true;
};
