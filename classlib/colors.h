// Colours as the library stores them: 0x00BBGGRR (red in the low byte), or a
// system colour that is resolved when painting.
#pragma once

#include <cstdint>

#include "classlib/types.h"

using TColor = std::int32_t;

// A system colour carries this tag and the window system's colour index.
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBackground = clSystemColor | 1;  // desktop
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;

constexpr TRgb ColorToRgbValue(TColor color) {
  return TRgb{static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
              static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

// Resolves system colours through the window system.
TRgb ColorToRGB(TColor color);
