// Reaching the X server without waiting on it for ever. Xlib's open blocks
// until the server answers the connection setup (libxcb polls without a
// timeout), so a server that accepts and never answers, a full backlog, a
// stopped server or an authority file without end would hold the start for
// good. Before Xlib opens the display, its socket is connected here without
// blocking, the authority is read and the setup sent, and the answer's
// first bytes awaited, all within one deadline; each failure is told in one
// line that names the display and says why.
//
// Xlib then opens the display itself: it has no call that takes a
// connection made elsewhere (libxcb's xcb_connect_to_fd does, but Xlib's
// Display cannot be built on an xcb connection from outside), and Xlib is
// what the drawing, Xft and the event loop are built on. Its open repeats a
// connect that has just been answered; the authority entry chosen here is
// handed to it, so it does not read the file again.
#pragma once

#include <cstdint>
#include <string>

namespace x11 {

// How long the start waits for the X server, in all.
inline constexpr std::int64_t kStartLimitMilliseconds = 5000;

// The display's name as the error lines show it.
std::string DisplayName();
// The line for a display that cannot be opened: not named, malformed, or
// nothing listening there.
std::string CannotOpenLine();

// Whether the server DISPLAY names answers the connection setup as an X
// server by the deadline (CLOCK_MONOTONIC milliseconds), and accepts it.
// False and *error if not, or if a signal asked the program to end
// meanwhile (*error empty then). True leaves Xlib ready to open it, and the
// check's connection open in *held, for the caller to close once Xlib has
// opened its own: a server started to end with its last client (Xvfb
// -terminate), or to reset then, does neither in between.
bool CheckDisplayAnswers(std::int64_t deadline_milliseconds, std::string* error, int* held);

}  // namespace x11
