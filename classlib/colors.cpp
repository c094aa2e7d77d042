/*
 * Splits a stored colour into its channels, red lowest: 0xFF0000 comes out as pure blue.
 */
#include "classlib/colors.h"

#include "classlib/backend.h"

TRgb ColorToRGB(TColor color) {
  if ((color & clSystemColor) == clSystemColor) return backend::SystemColor(color & 0xFF);
  return TRgb{static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
              static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}
