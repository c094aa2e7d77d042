// The classic desktop scheme's system colours, for window systems that have
// none of their own (X11, and the headless backend of the tests): fixed, so
// the window looks the same on every desktop.
#pragma once

#include "classlib/colors.h"

// By the window system's colour index (kColorButtonFace and the others).
TRgb ClassicSystemColor(int index);
