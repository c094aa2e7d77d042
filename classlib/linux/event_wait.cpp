#include "classlib/linux/event_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "classlib/linux/event_sources.h"
#include "classlib/linux/signals.h"

namespace linux_backend {
namespace {

// A poll never sleeps longer, so that a clock that jumps costs at most this.
constexpr std::int64_t kLongestPollMilliseconds = 60'000;

}  // namespace

void WaitForEvents(const WindowSystem& system, std::int64_t deadline_milliseconds) {
  for (;;) {
    // Painted first: a reading shown just before a signal is seen before the
    // program ends.
    system.repaint();
    if (system.dispatch_queued()) return;
    if (!system.flush() || QuitPending()) return;
    const std::int64_t timeout = deadline_milliseconds - backend::NowMilliseconds();
    if (timeout <= 0) return;
    std::vector<pollfd> fds = {{system.connection_fd(), POLLIN, 0}, {SignalPipeReadEnd(), POLLIN, 0}};
    AddEventSources(fds);
    if (!system.prepare_read()) continue;
    const int ready =
        poll(fds.data(), fds.size(), static_cast<int>(std::min(timeout, kLongestPollMilliseconds)));
    if (ready < 0 && errno != EINTR) {
      system.finish_read(0);
      return;
    }
    system.finish_read(ready > 0 ? fds[0].revents : 0);
    if (ready > 0 && (fds[1].revents & POLLIN)) TakeSignal();
    const bool answered = ready > 0 && DispatchEventSources(fds.data() + 2, fds.size() - 2);
    if (system.dispatch_queued() || answered) return;
  }
}

}  // namespace linux_backend
