// Colours as the library stores them: 0x00BBGGRR (red in the low byte), or a
// system colour that is resolved when painting.
#pragma once

#include <cstdint>

#include "classlib/types.h"

using TColor = std::int32_t;

// A system colour carries this tag and the window system's colour index.
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);

// The window system's colour indices (the low bits of a system TColor).
inline constexpr int kColorDesktop = 1;
inline constexpr int kColorWindowText = 8;
inline constexpr int kColorButtonFace = 15;
inline constexpr int kColorButtonShadow = 16;
inline constexpr int kColorButtonHighlight = 20;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBackground = clSystemColor | kColorDesktop;
inline constexpr TColor clBtnFace = clSystemColor | kColorButtonFace;
inline constexpr TColor clBtnShadow = clSystemColor | kColorButtonShadow;
inline constexpr TColor clWindowText = clSystemColor | kColorWindowText;
inline constexpr TColor clBtnHighlight = clSystemColor | kColorButtonHighlight;

// The colour as red, green and blue; system colours resolved through the
// window system.
TRgb ColorToRGB(TColor color);
