// What a screen reader's requests cost the running program: sequential
// Component.GetExtents calls from a client on a private accessibility bus
// (with its registry), their median and 95th-percentile round trip, and the
// program's CPU time per thousand answers. The client is the tests' Gio peer,
// so the figures include its own time; compare builds, not absolutes.
//   bench_bus_calls PROGRAM [calls, default 2000]
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/atspi_session.h"
#include "tests/support/proc_status.h"
#include "tests/support/x_session.h"

using namespace window_test;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_bus_calls PROGRAM [calls]\n");
    return 64;
  }
  const int calls = argc > 2 ? std::max(100, std::atoi(argv[2])) : 2000;
  AccessibilityBuses buses;
  XSession session;
  const auto env = buses.Environment();
  Started program = session.Start({argv[1]}, env);
  if (!program.window) {
    std::fprintf(stderr, "bench_bus_calls: no window: %s\n", program.failure.c_str());
    return 1;
  }
  AtspiClient client(ZARNCPU_ATSPI_CLIENT, env);
  const std::string pid = std::to_string(program.child.pid);
  const auto registered = client.Ask("apps " + pid, 30s);
  if (registered.size() != 1 || registered[0].kind != "ok") {
    std::fprintf(stderr, "bench_bus_calls: the program never registered\n");
    return 1;
  }
  AtspiClient peer(ZARNCPU_BUS_PEER, {{"PEER_BUS", env.at("AT_SPI_BUS_ADDRESS")}});
  const double cpu_before = CpuMilliseconds(program.child.pid);
  const auto timed = peer.Ask("time " + pid + " " + std::to_string(calls), 300s);
  const double cpu = CpuMilliseconds(program.child.pid) - cpu_before;
  if (timed.size() != 1 || timed[0].kind != "time") {
    std::fprintf(stderr, "bench_bus_calls: the client failed: %s\n", peer.Errors().c_str());
    return 1;
  }
  std::printf("%d GetExtents calls: median %s us, p95 %s us, %s calls/s; program CPU %.1f ms per 1000\n",
              calls, timed[0]["median_us"].c_str(), timed[0]["p95_us"].c_str(),
              timed[0]["calls_per_s"].c_str(), cpu * 1000.0 / calls);
  session.RequestClose(program.window);
  WaitExit(program.child, 5s);
  return 0;
}
