// How the program learns it must end without a close from the user: SIGINT,
// SIGTERM and SIGHUP, or a backend that lost its display server. A pipe that
// the signal handler writes to, a source of the event wait, wakes it.
#pragma once

namespace linux_backend {

void InstallSignalHandlers();
// A backend that can no longer go on asks the program to end with `code`.
void RequestQuit(int exit_code);
// Whether the program must end, and with which code (128 + the signal).
bool QuitPending(int* exit_code = nullptr);

}  // namespace linux_backend
