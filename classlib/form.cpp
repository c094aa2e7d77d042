/*
 * Runs a form's window: painting, layout changes and what screen readers are told. Controls keep
 * positions relative to their parents, so painting and the accessibility walk both add up offsets
 * from the form's corner. The full accessible tree is given after creation, a resize and a density
 * change. In between, only name changes go out, addressed by a control's index in that same walk.
 * A form without a native window can still be laid out, scaled and painted, since the window calls
 * are skipped while window_ is null.
 */
#include "classlib/form.h"

#include <algorithm>
#include <cctype>

#include "classlib/scaling.h"

namespace {

// A parent paints before its children and earlier siblings before later ones, so later ones cover
// them. A child at (10, 20) in a parent at (5, 5) gets a canvas starting at (15, 25).
void PaintChildren(TControl& parent, backend::Canvas& target, int origin_x, int origin_y) {
  for (TControl* child : parent.Controls()) {
    const int x = origin_x + child->Left(), y = origin_y + child->Top();
    TCanvas canvas(target, x, y);
    child->Paint(canvas);
    PaintChildren(*child, target, x, y);
  }
}

TRect Intersection(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  // Boxes that do not meet would get a negative size: spans 0 to 10 and 20 to 30 give Left 20 and
  // Right 10, so Right is raised to 20 and the width is zero.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// Adds the described descendants of `parent` below the node `parent_node`,
// and the control behind each node to `sources`.
void CollectAccessible(const TControl& parent, int origin_x, int origin_y, int parent_node,
                       std::vector<accessibility::Node>& nodes, std::vector<const TControl*>& sources) {
  for (const TControl* child : parent.Controls()) {
    const int x = origin_x + child->Left(), y = origin_y + child->Top();
    // A control without a role gets no node; its children hang below the nearest described
    // ancestor, while its offset still counts in x and y.
    int node = parent_node;
    if (const auto role = child->AccessibleRole()) {
      node = static_cast<int>(nodes.size());
      const TRect box{x, y, x + child->Width(), y + child->Height()};
      // The parent's bounds are already clipped, so clipping to them clips to all described
      // ancestors.
      nodes.push_back(
          {*role, child->AccessibleName(), parent_node, Intersection(box, nodes[parent_node].bounds)});
      // Grows in step with nodes, so one index names the same control in both.
      sources.push_back(child);
    }
    CollectAccessible(*child, x, y, node, nodes, sources);
  }
}

// The form's own node first, then its described descendants, with the
// control behind each node in `sources`.
std::vector<accessibility::Node> AccessibleNodes(const TForm& form, std::vector<const TControl*>& sources) {
  // The root has to be node 0 before the walk starts, since the walk clips against
  // nodes[parent_node].
  std::vector<accessibility::Node> nodes{
      {accessibility::Role::kFrame, form.AccessibleName(), -1, form.ClientRect()}};
  sources = {&form};
  CollectAccessible(form, 0, 0, 0, nodes, sources);
  return nodes;
}

}  // namespace

TForm::~TForm() {
  if (!window_) return;
  // Told first, while the handle still names a live window.
  accessibility::WindowGone(window_);
  backend::DestroyNativeWindow(window_);
}

void TForm::CreateHandle(const std::string& class_title) {
  if (window_) return;
  backend::WindowSpec request;
  request.caption = caption_;
  request.class_title = class_title;
  request.class_name = class_title;
  // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
  // accept.
  for (char& c : request.class_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  request.client_width = ClientWidth();
  request.client_height = ClientHeight();
  request.tool_window = border_style_ == TFormBorderStyle::bsToolWindow;
  request.default_position = position_ == TPosition::poDefault;
  request.pixels_per_inch = pixels_per_inch_;
  request.left = Left();
  request.top = Top();
  request.icon = icon_;
  window_ = backend::CreateNativeWindow(request, this);
  if (window_) accessibility::SetTree(window_, AccessibleTree());
}

std::vector<accessibility::Node> TForm::AccessibleTree() const {
  std::vector<const TControl*> sources;
  std::vector<accessibility::Node> nodes = AccessibleNodes(*this, sources);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const TControl* named = sources[i]->AccessibleLabelFor();
    // A label can point at a control that comes later in the walk, so links are resolved once all
    // nodes exist. A target without a node leaves label_for unset.
    const auto found = std::find(sources.begin(), sources.end(), named);
    if (named && found != sources.end()) nodes[i].label_for = static_cast<int>(found - sources.begin());
  }
  return nodes;
}

void TForm::AccessibleNameChanged(TControl& source) {
  if (!window_) return;
  std::vector<const TControl*> sources;
  // Walks the tree again to find the index; it matches the tree given last as long as no described
  // control has come or gone since.
  AccessibleNodes(*this, sources);
  const auto found = std::find(sources.begin(), sources.end(), &source);
  if (found != sources.end()) {
    accessibility::NameChanged(window_, static_cast<int>(found - sources.begin()), source.AccessibleName());
  }
}

void TForm::Resized(int client_width, int client_height) {
  SetBounds(Left(), Top(), client_width, client_height);
  if (window_) accessibility::SetTree(window_, AccessibleTree());
}

backend::ClientSize TForm::DensityChanged(int pixels_per_inch) {
  RescaleFormToDensity(*this, pixels_per_inch);
  Invalidate();
  if (window_) accessibility::SetTree(window_, AccessibleTree());
  // The size after rescaling, which the backend takes as the window's new client size.
  return {ClientWidth(), ClientHeight()};
}

void TForm::Show() {
  if (!window_) return;
  backend::ShowNativeWindow(window_);
  accessibility::WindowShown(window_);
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

void TForm::SaveDesignLayout() {
  TControl::SaveDesignLayout();
  // Restoring copies this back, so a save has to come first; otherwise the form would get a
  // default TFont.
  design_font_ = font_;
  ForEachComponent(*this, [](TComponent& component) { component.SaveDesignLayout(); });
}

void TForm::RestoreDesignLayout() {
  TControl::RestoreDesignLayout();
  font_ = design_font_;
  ForEachComponent(*this, [](TComponent& component) { component.RestoreDesignLayout(); });
}
