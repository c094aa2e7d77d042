// wintools messagebox: what a screen reader finds of the program's message box.
#pragma once

namespace wintools {

// Reads the box that the program of the window titled `title` shows, then
// presses its button as a reader does; prints what it found (see the .cpp).
// With `window_object` false it leaves the main window's own object alone.
int ReadMessageBox(const char* title, bool window_object);

}  // namespace wintools
