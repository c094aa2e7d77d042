// How the helper stands in for Windows when a window moves to a monitor of
// another density: Wine never says so itself.
#pragma once

namespace wintools {

// Sends the window titled `title` WM_DPICHANGED for `pixels_per_inch`, with
// the window's own rectangle moved by (dx, dy) as the suggested one, written
// into the window's process; prints the suggestion and then where the window
// and its client are. 2 where there is no such window, 3 where the
// rectangle cannot be written there.
int SendDensityChange(const char* title, int pixels_per_inch, int dx, int dy);

}  // namespace wintools
