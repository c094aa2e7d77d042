// What passing keys on to the screen reader's registry costs: the release
// build on Xvfb and openbox beside a private accessibility bus and its
// registry, 200 key events typed into its window, and each
// NotifyListenersSync call's time to its answer as a monitor on the bus sees
// it (the wait the window spends on the key), with the program's CPU time
// per key. Figures only.
//   key_cost PROGRAM [key presses, default 100]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/atspi_session.h"
#include "tests/support/proc_status.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"

using namespace window_test;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// Milliseconds from each NotifyListenersSync call to its answer, in a
// dbus-monitor --profile log.
std::vector<double> AnswerTimes(const std::string& log) {
  std::map<std::pair<std::string, std::string>, double> calls;  // (sender, serial) -> time
  std::vector<double> times;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto f = Fields(line);
    if (f.size() >= 8 && f[0] == "mc" && f[7] == "NotifyListenersSync") {
      calls[{f[3], f[2]}] = std::atof(f[1].c_str());
    } else if (f.size() >= 6 && (f[0] == "mr" || f[0] == "err")) {
      const auto call = calls.find({f[4], f[5]});
      if (call != calls.end()) times.push_back((std::atof(f[1].c_str()) - call->second) * 1000.0);
    }
  }
  return times;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: key_cost PROGRAM [key presses]\n");
    return 64;
  }
  const std::string program = argv[1];
  const int presses = argc > 2 ? std::max(10, std::atoi(argv[2])) : 100;
  XSession session;
  AccessibilityBuses buses;
  const auto env = buses.Environment();
  Child child = session.Launch({program}, env);
  const Window window = session.WaitForWindow(child.pid, 10s, 1ms);
  if (!window) return 1;
  std::this_thread::sleep_until(child.started + 3s);  // past the first reading

  const std::string log_path = MakeTestFolder("key-cost") + "/monitor.log";
  // dbus-monitor writes to stdout, which Spawn sends nowhere: the shell it
  // replaces points it at the log.
  pid_t monitor = Spawn({"/bin/sh", "-c", "exec dbus-monitor --address \"$0\" --profile > \"$1\"",
                         env.at("AT_SPI_BUS_ADDRESS"), log_path},
                        EnvironmentWith({}), "/dev/null", false);
  WaitUntil([&] { return !ReadFile(log_path).empty(); }, 10s);

  const double cpu_start = CpuMilliseconds(child.pid);
  std::vector<std::string> typing = {"xdotool", "key", "--delay", "20"};
  for (int i = 0; i < presses; ++i) typing.push_back("a");
  Child typist = session.Launch(typing);
  WaitExit(typist, 600s);
  const std::size_t events = 2 * static_cast<std::size_t>(presses);
  WaitUntil([&] { return AnswerTimes(ReadFile(log_path)).size() >= events; }, 60s);
  const double cpu = CpuMilliseconds(child.pid) - cpu_start;
  Stop(monitor);
  const std::string log = ReadFile(log_path);
  session.RequestClose(window);
  WaitExit(child, 5s);

  std::vector<double> times = AnswerTimes(log);
  const std::size_t calls = Count(log, "\tNotifyListenersSync");
  if (times.empty()) {
    std::printf("no key reached the registry (%zu calls seen)\n", calls);
    return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("keys passed on: %zu of %zu events, %zu answered\n", calls, events, times.size());
  std::printf("registry's answer: median %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n",
              times[times.size() / 2], times[times.size() * 9 / 10], times.back());
  std::printf("program's CPU time while typing: %.1f ms, %.3f ms per key event (readings included)\n", cpu,
              cpu / static_cast<double>(events));
  return 0;
}
