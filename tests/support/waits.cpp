#include "tests/support/waits.h"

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
    if (CountBlue(image, true) > 20) return std::make_pair(std::move(image), Clock::now() - child.started);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

bool WaitForMeasurement(pid_t pid, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    const auto scheduling = ReadScheduling(pid);
    if (scheduling && scheduling->policy == kPolicyFifo) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

}  // namespace window_test
