// What the Linux backends' message box shows: the text and an OK button in
// the classic scheme, laid out around the text. Each backend makes the window
// and paints this face into it.
#pragma once

#include <string>

#include "classlib/backend.h"

namespace linux_backend {

using MeasureFunction = TTextExtent (*)(const TFontSpec& font, const std::string& utf8);

struct MessageBoxFace {
  MessageBoxFace(const std::string& text, MeasureFunction measure);
  void Paint(backend::Canvas& canvas) const;
  bool OnButton(double x, double y) const;

  std::string text;
  MeasureFunction measure;
  int width = 0, height = 0;
  TRect button;
};

}  // namespace linux_backend
