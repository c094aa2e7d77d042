// What the running program costs natively on Wayland, beside bench_cost's
// X11 figures: the time from start to its first frame handed to the
// compositor, its resident memory, and its processor time per reading with
// its own frame (weston draws none), of which the measurement's own is a
// part. Runs the real binary on a private headless weston at output scale 1
// and 2.
//   cost_wayland PROGRAM [seconds of running, default 60]
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/proc_status.h"
#include "tests/support/wayland_log.h"
#include "tests/support/wayland_session.h"

using namespace window_test;
using namespace std::chrono_literals;

namespace {

// The first buffer attached to a surface, as libwayland logs the program's
// requests: the window's first frame, which the compositor then shows.
bool FirstFrameSent(const Child& child) { return Logged(child.Stderr(), ".attach(wl_buffer@"); }

double Mebibytes(pid_t pid, const char* field) {
  return static_cast<double>(std::atol(ProcStatusField(pid, field).c_str())) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cost_wayland PROGRAM [seconds]\n");
    return 64;
  }
  const std::string program = argv[1];
  const int seconds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 60;
  for (const int scale : {1, 2}) {
    WaylandSession session(Compositor::kWeston, scale);
    std::vector<double> frame_ms;
    for (int run = 0; run < 5; ++run) {
      Child child = session.Launch({program}, {{"WAYLAND_DEBUG", "client"}});
      const auto deadline = Clock::now() + 10s;
      while (!FirstFrameSent(child) && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
      if (!FirstFrameSent(child)) return 1;
      frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - child.started).count());
      kill(child.pid, SIGTERM);
      WaitExit(child, 5s);
    }
    std::sort(frame_ms.begin(), frame_ms.end());

    Child child = session.Launch({program});
    if (!session.WaitForFace(true, 20s)) return 1;
    const double rss_start = Mebibytes(child.pid, "VmRSS"), cpu_start = CpuMilliseconds(child.pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double rss_end = Mebibytes(child.pid, "VmRSS"), peak = Mebibytes(child.pid, "VmHWM");
    const double cpu = CpuMilliseconds(child.pid) - cpu_start, readings = seconds / 2.0;
    kill(child.pid, SIGTERM);
    WaitExit(child, 5s);
    std::printf("weston, scale %d: start to first frame: median %.1f ms, worst %.1f ms (5 starts)\n", scale,
                frame_ms[2], frame_ms.back());
    std::printf(
        "weston, scale %d: resident memory: %.2f MiB after the first reading, %.2f MiB after %d s "
        "(peak %.2f MiB)\n",
        scale, rss_start, rss_end, seconds, peak);
    std::printf("weston, scale %d: CPU time: %.1f ms over %d s, %.2f ms per reading\n", scale, cpu, seconds,
                cpu / readings);
  }
  return 0;
}
