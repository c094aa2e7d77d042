// A font as controls declare it: face, height, weight, colour, character set.
#pragma once

#include <string>

#include "classlib/colors.h"
#include "classlib/types.h"

enum class TFontStyle { fsNormal, fsBold };

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // negative: character height in pixels, no internal leading
  TFontStyle Style = TFontStyle::fsNormal;
  TColor Color = clWindowText;
  TFontCharset Charset = TFontCharset::Default;

  TFontSpec ToSpec() const { return TFontSpec{Name, Height, Style == TFontStyle::fsBold, Charset}; }
};
