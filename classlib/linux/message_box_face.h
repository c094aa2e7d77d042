// What the Linux message box shows: the text and an OK button in the classic
// scheme, laid out around the text, and what a screen reader is shown of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "classlib/accessibility/accessibility.h"
#include "classlib/backend.h"

namespace linux_backend {

struct MessageBoxFace {
  explicit MessageBoxFace(const std::string& text);
  void Paint(backend::Canvas& canvas) const;
  bool OnButton(double x, double y) const;
  // What screen readers are shown of the box: an alert named by its title,
  // the text as a label and the OK push button, which a reader presses with
  // `press`.
  std::vector<accessibility::Node> AccessibleNodes(const std::string& title,
                                                   std::function<void()> press) const;

  std::string text;
  int width = 0, height = 0;
  TRect button;
};

}  // namespace linux_backend
