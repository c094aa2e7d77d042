// What the running program costs: the time from start to its window being
// mapped, its resident memory, its CPU time per reading, its size on disk, and
// how long each measurement keeps it blocked.
// Runs the real binary on a private Xvfb with openbox; with
// --accessibility-bus, beside a private accessibility bus and its registry,
// as on a desktop where a screen reader is on.
//   cost PROGRAM [seconds of running, default 60] [--accessibility-bus]
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/atspi_session.h"
#include "tests/support/proc_status.h"
#include "tests/support/realtime_watch.h"
#include "tests/support/x_session.h"

using namespace window_test;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cost PROGRAM [seconds] [--accessibility-bus]\n");
    return 64;
  }
  const std::string program = argv[1];
  const int seconds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 60;
  const bool with_bus = argc > 3 && std::string(argv[3]) == "--accessibility-bus";
  XSession session;
  std::unique_ptr<AccessibilityBuses> buses;
  std::map<std::string, std::string> env;
  if (with_bus) {
    buses = std::make_unique<AccessibilityBuses>();
    env = buses->Environment();
  }

  std::vector<double> map_ms;
  for (int run = 0; run < 5; ++run) {
    Child child = session.Launch({program}, env);
    const Window window = session.WaitForWindow(child.pid, 10s, 1ms);
    if (!window) return 1;
    map_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - child.started).count());
    session.RequestClose(window);
    WaitExit(child, 5s);
  }
  std::sort(map_ms.begin(), map_ms.end());

  Child child = session.Launch({program}, env);
  const Window window = session.WaitForWindow(child.pid, 10s, 1ms);
  if (!window) return 1;
  std::this_thread::sleep_until(child.started + 3s);  // past the first reading
  const double cpu_start = CpuMilliseconds(child.pid);
  const long rss_start = std::atol(ProcStatusField(child.pid, "VmRSS").c_str());
  const auto start = Clock::now();
  // Each measurement, seen from outside as the time its priority is raised
  // (where the raise is granted: as root). One that was already on when the
  // watch began is let go.
  std::vector<double> raised_ms;
  bool raised = true, whole = false;
  Clock::time_point raised_at;
  auto watch = std::make_unique<RealtimeWatch>();
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    const auto scheduling = ReadScheduling(child.pid);
    const bool now_raised = scheduling && scheduling->policy == kPolicyFifo;
    if (now_raised && !raised) raised_at = Clock::now(), whole = true;
    if (!now_raised && raised && whole)
      raised_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - raised_at).count());
    raised = now_raised;
    std::this_thread::sleep_for(1ms);
  }
  watch.reset();
  const double cpu = CpuMilliseconds(child.pid) - cpu_start;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const long rss_end = std::atol(ProcStatusField(child.pid, "VmRSS").c_str());
  const long hwm = std::atol(ProcStatusField(child.pid, "VmHWM").c_str());
  session.RequestClose(window);
  WaitExit(child, 5s);

  struct stat file{};
  stat(program.c_str(), &file);
  const double readings = elapsed / 2.0;
  std::printf("start to window mapped: median %.1f ms, worst %.1f ms (5 starts)\n", map_ms[2], map_ms.back());
  std::printf("resident memory: %.2f MiB after the first reading, %.2f MiB after %.0f s (peak %.2f MiB)\n",
              static_cast<double>(rss_start) / 1024.0, static_cast<double>(rss_end) / 1024.0, elapsed,
              static_cast<double>(hwm) / 1024.0);
  std::printf("CPU time: %.1f ms over %.0f s, %.2f ms per reading\n", cpu, elapsed, cpu / readings);
  std::printf("binary: %lld bytes\n", static_cast<long long>(file.st_size));
  if (raised_ms.empty()) {
    std::printf("blocked per measurement: not seen (the raise is not granted here)\n");
  } else {
    std::sort(raised_ms.begin(), raised_ms.end());
    const std::size_t p99 = std::min(raised_ms.size() - 1, raised_ms.size() * 99 / 100);
    std::printf(
        "blocked per measurement (raised, seen from /proc every ms at SCHED_FIFO 50): median %.0f ms, 99th "
        "percentile %.0f "
        "ms, "
        "worst %.0f ms of %zu\n",
        raised_ms[raised_ms.size() / 2], raised_ms[p99], raised_ms.back(), raised_ms.size());
  }
  return 0;
}
