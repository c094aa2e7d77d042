// Windows that follow the density of the monitor they show on: what Windows
// 10 added for it, found at run time, so that the program still starts on
// Windows 7 (which keeps one density for the whole system).
#pragma once

#include "classlib/win32/win32_state.h"

namespace win32 {

// The density of the monitor the window shows on, or `fallback` (the
// system's) where the system cannot say (before Windows 10) or may say an
// old one (under Wine).
int WindowDensity(HWND hwnd, int fallback);

// The window now shows at another density: its client lays itself out again,
// the frame and client take the new size at the top-left corner of
// `suggested` (where it is, when null), and it is painted whole.
void ApplyDensity(NativeWindow& window, int pixels_per_inch, const RECT* suggested);

}  // namespace win32
