/*
 * Polls until a window, a process or a caller's condition reaches the wanted state or time runs
 * out. Each wait alternates a check with a short sleep, measured on the steady clock, and reports
 * a time-out as false or nullopt, leaving the verdict to the caller.
 */
#include "tests/support/waits.h"

#include <algorithm>
#include <thread>

#include "tests/support/face_checks.h"

namespace window_test {

using namespace std::chrono_literals;

std::optional<std::pair<Image, Clock::duration>> WaitForReading(XSession& session, Window window,
                                                                const Child& child,
                                                                std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    Image image = session.Capture(window);
    // The same threshold as ExpectFace sets for the reading. The duration runs from child.started,
    // so it includes the capture and any polling delay.
    if (CountBlue(image, true) > 20) return std::make_pair(std::move(image), Clock::now() - child.started);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The condition is tested before the deadline, so even a zero timeout checks it once.
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool WaitUntilManaged(XSession& session, Window window, std::chrono::milliseconds timeout) {
  const Window root = DefaultRootWindow(session.Connection());
  return WaitUntil(
      [&] {
        const auto clients = session.CardinalListProperty(root, "_NET_CLIENT_LIST");
        return std::find(clients.begin(), clients.end(), static_cast<long>(window)) != clients.end() &&
               Contains(session.AtomListProperty(window, "_NET_WM_ALLOWED_ACTIONS"), "_NET_WM_ACTION_CLOSE");
      },
      timeout);
}

bool WaitForMeasurement(pid_t pid, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    const auto scheduling = ReadScheduling(pid);
    // A process that is gone yields no scheduling and is polled until the deadline.
    if (scheduling && scheduling->policy == kPolicyFifo) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

}  // namespace window_test
