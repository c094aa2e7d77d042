#include "classlib/linux/event_wait.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace linux_backend {
namespace {

// A poll never sleeps longer, so that a clock that jumps costs at most this.
constexpr std::int64_t kLongestPollMilliseconds = 60'000;

struct Registered {
  SourceId id;
  EventSource hooks;
  bool removed = false;
};

// Shared, so that a turn keeps what it polls alive while a hook removes it.
std::vector<std::shared_ptr<Registered>> sources;
SourceId last_id = 0;

std::vector<std::shared_ptr<Registered>>::iterator Find(SourceId id) {
  return std::find_if(sources.begin(), sources.end(), [id](const auto& source) { return source->id == id; });
}

std::int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

// One turn over the given sources: prepare, poll up to the timeout, dispatch.
// True when a source handled anything.
bool Turn(const std::vector<std::shared_ptr<Registered>>& turn, std::int64_t timeout) {
  std::vector<pollfd> fds;
  std::vector<std::size_t> firsts;
  bool sleep = true;
  for (const auto& source : turn) {
    firsts.push_back(fds.size());
    if (!source->removed && source->hooks.prepare && !source->hooks.prepare(fds)) sleep = false;
  }
  firsts.push_back(fds.size());
  const int ready =
      sleep ? poll(fds.data(), fds.size(), static_cast<int>(std::min(timeout, kLongestPollMilliseconds))) : 0;
  const bool failed = ready < 0 && errno != EINTR;
  if (ready <= 0) {
    for (pollfd& fd : fds) fd.revents = 0;
  }
  bool handled = false;
  for (std::size_t i = 0; i < turn.size(); ++i) {
    const Registered& source = *turn[i];
    if (source.removed || !source.hooks.dispatch) continue;
    if (source.hooks.dispatch(fds.data() + firsts[i], firsts[i + 1] - firsts[i])) handled = true;
  }
  return handled || failed;
}

}  // namespace

EventSource ConnectionSource(int fd, std::function<bool()> pending, std::function<bool()> prepare_read,
                             std::function<void(short revents)> finish_read) {
  return {.handle_pending = std::move(pending),
          .prepare =
              [fd, prepare_read = std::move(prepare_read)](std::vector<pollfd>& fds) {
                if (!prepare_read()) return false;
                fds.push_back({fd, POLLIN, 0});
                return true;
              },
          // Nothing appended: no read was prepared, none is to be cancelled.
          .dispatch =
              [finish_read = std::move(finish_read)](const pollfd* fds, std::size_t count) {
                if (count) finish_read(fds[0].revents);
                return false;
              }};
}

SourceId AddEventSource(EventSource source) {
  sources.push_back(std::make_shared<Registered>(Registered{++last_id, std::move(source)}));
  return last_id;
}

void RemoveEventSource(SourceId id) {
  const auto found = Find(id);
  if (found == sources.end()) return;
  (*found)->removed = true;
  sources.erase(found);
}

void WaitForEvents(std::int64_t deadline_milliseconds) {
  for (;;) {
    const std::vector<std::shared_ptr<Registered>> turn = sources;
    // Every source's, even once one has asked to return: a window system's
    // paints what is pending, so that a reading shown just before a signal
    // is seen before the program ends, whichever source came first.
    bool pending = false;
    for (const auto& source : turn) {
      if (!source->removed && source->hooks.handle_pending && source->hooks.handle_pending()) pending = true;
    }
    if (pending) return;
    const std::int64_t timeout = deadline_milliseconds - NowMilliseconds();
    if (timeout <= 0) return;
    if (Turn(turn, timeout)) return;
  }
}

void WaitForSourceAlone(SourceId id, std::int64_t deadline_milliseconds, const std::function<bool()>& done) {
  for (;;) {
    const auto found = Find(id);
    if (found == sources.end() || done()) return;
    const std::int64_t timeout = deadline_milliseconds - NowMilliseconds();
    if (timeout <= 0) return;
    Turn({*found}, timeout);
  }
}

}  // namespace linux_backend
