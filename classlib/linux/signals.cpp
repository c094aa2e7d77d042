#include "classlib/linux/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "classlib/linux/event_wait.h"

namespace linux_backend {
namespace {

int signal_pipe[2] = {-1, -1};
volatile std::sig_atomic_t pending_signal = 0;
int requested_exit_code = -1;

// The write may set errno, which the code it interrupted may be about to read.
void OnSignal(int signal_number) {
  const int saved_errno = errno;
  pending_signal = signal_number;
  const char byte = static_cast<char>(signal_number);
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

void InstallSignalHandlers() {
  if (signal_pipe[0] >= 0 || pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the shell left ignored (nohup, a background job's SIGINT)
    // stays ignored, as it would for any program that did not catch it.
    struct sigaction inherited{};
    if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
  // The pipe wakes the wait; the wait then returns to the program, which ends.
  AddEventSource({.handle_pending = [] { return QuitPending(); },
                  .prepare =
                      [](std::vector<pollfd>& fds) {
                        fds.push_back({signal_pipe[0], POLLIN, 0});
                        return true;
                      },
                  .dispatch =
                      [](const pollfd* fds, std::size_t count) {
                        char bytes[16];
                        if (count && (fds[0].revents & POLLIN)) {
                          while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
                          }
                        }
                        return false;
                      }});
}

void RequestQuit(int exit_code) { requested_exit_code = exit_code; }

bool QuitPending(int* exit_code) {
  int code = -1;
  // A signal outranks a requested code: SIGTERM (15) gives 143.
  if (pending_signal)
    code = 128 + pending_signal;
  else if (requested_exit_code >= 0)
    code = requested_exit_code;
  if (code < 0) return false;
  if (exit_code) *exit_code = code;
  return true;
}

}  // namespace linux_backend
