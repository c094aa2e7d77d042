// The classic desktop scheme's system colours, for window systems that have
// none of their own (X11, and the headless backend of the tests): fixed, so
// the window looks the same on every desktop.
#pragma once

#include "classlib/types.h"

// By the window system's colour index (the low bits of a system TColor).
TRgb ClassicSystemColor(int index);

inline constexpr int kColorDesktop = 1;
inline constexpr int kColorWindowText = 8;
inline constexpr int kColorButtonFace = 15;
inline constexpr int kColorButtonShadow = 16;
inline constexpr int kColorButtonHighlight = 20;
