#include "classlib/colors.h"

#include "classlib/backend.h"

TRgb ColorToRGB(TColor color) {
  if ((color & clSystemColor) == clSystemColor) return backend::SystemColor(color & 0xFF);
  return ColorToRgbValue(color);
}
