// The Linux program's message box, the same on both window systems: a
// dialog window of the main window with the text and an OK button, in the
// screen reader's tree while it shows, closed by its button (clicked, or
// pressed by a screen reader), its frame's close, or Enter, Escape or Space.
#pragma once

#include <string>

#include "classlib/backend.h"

namespace linux_backend {

// Modal for input, not for time: while it is open the ordinary event wait
// runs, so the program's windows repaint and `pump` keeps the timers ticking.
void ShowMessageBox(const std::string& title, const std::string& text, backend::NativeWindow owner,
                    const backend::TickPump& pump);

}  // namespace linux_backend
