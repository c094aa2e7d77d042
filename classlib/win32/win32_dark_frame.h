// The window keeps the frame Windows draws. Since Windows 10 1809 the
// system can draw that frame dark for a program that asks, and every program
// of the system's own turns dark with the user's choice of dark apps; a light
// title bar over our face would be the odd one out. Nothing of it is imported:
// dwmapi.dll and the attribute are found at run time, so that the program
// still starts on Windows 7 and wherever either is missing (under Wine the
// attribute is accepted and does nothing).
#pragma once

#include "classlib/win32/win32_state.h"

namespace win32 {

// Whether the user has chosen dark apps (AppsUseLightTheme is a DWORD 0). A
// missing key or value, or a value of another type, is light.
bool AppsAreDark();

// Whether this WM_SETTINGCHANGE announces a change of the apps' colours
// (light or dark among them).
bool IsColourSetChange(LPARAM lparam);

// Asks the system to draw the window's frame dark or light as the user's
// apps are, where the system offers it; does nothing when the frame already
// is so. A window on the screen has its frame repainted at once.
void MatchFrameToApps(NativeWindow& window);

}  // namespace win32
