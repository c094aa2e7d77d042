// How close the probe comes to the counter's true rate, by whoever runs it
// and under whatever load the caller has started beside it (bench/run.sh
// starts them): one row per run. For the reading over the measured interval
// and, beside it, the same count over the nominal 500,000 us: the error's
// bias (median signed error), its 95th percentile and worst size, and the
// readings more than one display step (0.01 MHz) off. Then the time the
// measurement holds the calling thread, from the call to the restore
// (median, 99th percentile, worst), and the worst of the whole call,
// the processor time per reading, the readings that fell back on the nominal
// interval, the widest pair seen and how many pauses ran at the raised
// thread priority.
//   accuracy [readings, default 120] [--who LABEL] [--load LABEL]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "measure/platform_probe.h"
#include "measure/probe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif
#include <x86intrin.h>

namespace {

// A clock that is never slewed, in seconds.
double RawSeconds() {
#ifdef _WIN32
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
#else
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#endif
}

// CPU time of the calling thread, so that a load's own does not count.
double CpuSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ticks = [](FILETIME t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
#else
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#endif
}

void SleepTenthOfASecond() {
#ifdef _WIN32
  Sleep(100);
#else
  usleep(100'000);
#endif
}

// Counter ticks per microsecond over one window of at least three seconds.
double ReferenceWindow() {
  const double start = RawSeconds();
  const unsigned long long first = __rdtsc();
  double now = start;
  while (now - start < 3.0) {
    SleepTenthOfASecond();
    now = RawSeconds();
  }
  const unsigned long long second = __rdtsc();
  return static_cast<double>(second - first) / ((now - start) * 1e6);
}

// The median of three windows: a virtual machine's clocks can stumble for a
// moment, and one stumble must not move the yardstick.
double ReferenceMegahertz() {
  double windows[3] = {ReferenceWindow(), ReferenceWindow(), ReferenceWindow()};
  std::sort(windows, windows + 3);
  return windows[1];
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// Passes every call through, and notes whether the thread ran raised during
// the counting pause; a wrapper adds nothing between the pairs and the sleep
// that the platform's own sleep does not.
class WatchedClock final : public ProbeClock {
 public:
  WatchedClock(ProbeClock& clock, PriorityControl& priority) : clock_(clock), priority_(priority) {}
  bool Now(std::int64_t& ticks) override { return clock_.Now(ticks); }
  std::int64_t TicksPerSecond() const override { return clock_.TicksPerSecond(); }
  void Sleep(std::uint32_t milliseconds) override {
    if (milliseconds == 500 && priority_.ThreadRaised()) ++raised_pauses;
    clock_.Sleep(milliseconds);
  }
  std::uint64_t ReadCounter() override { return clock_.ReadCounter(); }

  int raised_pauses = 0;

 private:
  ProbeClock& clock_;
  PriorityControl& priority_;
};

// Passes every call through, and notes when the priorities start to come
// down: the measurement's own time ends there. What follows is the wait of a
// thread back at normal priority for its turn on a busy machine, which any
// program's thread meets at its next wake-up.
class WatchedPriority final : public PriorityControl {
 public:
  explicit WatchedPriority(PriorityControl& priority) : priority_(priority) {}
  void Save() override { priority_.Save(); }
  void RaiseProcess() override { priority_.RaiseProcess(); }
  void RaiseThread() override { priority_.RaiseThread(); }
  void Restore() override {
    restored_at = RawSeconds();
    priority_.Restore();
  }
  bool ThreadRaised() override { return priority_.ThreadRaised(); }

  double restored_at = 0;

 private:
  PriorityControl& priority_;
};

struct Errors {
  double bias_ppm, p95_ppm, worst_ppm;
  long past_a_step;
};

Errors ErrorsOf(const std::vector<double>& signed_ppm, double step_ppm) {
  std::vector<double> sizes;
  for (const double e : signed_ppm) sizes.push_back(std::fabs(e));
  return Errors{
      Quantile(signed_ppm, 0.5), Quantile(sizes, 0.95), *std::max_element(sizes.begin(), sizes.end()),
      static_cast<long>(std::count_if(sizes.begin(), sizes.end(), [&](double e) { return e > step_ppm; }))};
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [readings, default 120] [--who LABEL] [--load LABEL]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int readings = 120;
  std::string who = "self", load = "-";
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    char* end = nullptr;
    if (std::strcmp(arg, "--who") == 0 && i + 1 < argc) {
      who = argv[++i];
    } else if (std::strcmp(arg, "--load") == 0 && i + 1 < argc) {
      load = argv[++i];
    } else if (const long n = std::strtol(arg, &end, 10);
               *arg != '\0' && *end == '\0' && n > 0 && n < 100'000) {
      readings = static_cast<int>(n);
    } else {
      return Usage(argv[0]);
    }
  }

  const auto clock = MakePlatformClock();
  const auto priority = MakePlatformPriorityControl();
  WatchedPriority watched_priority(*priority);
  WatchedClock watched(*clock, watched_priority);
  const double reference = ReferenceMegahertz();
  const double step_ppm = 0.01 / reference * 1e6;

  std::vector<double> measured_ppm, nominal_ppm, blocked_ms, call_ms;
  long fell_back = 0;
  std::int64_t widest_pair = 0;
  const double cpu_start = CpuSeconds();
  for (int i = 0; i < readings; ++i) {
    const double start = RawSeconds();
    const CountedInterval interval = CountAcrossThePause(watched, watched_priority);
    call_ms.push_back((RawSeconds() - start) * 1000.0);
    blocked_ms.push_back((watched_priority.restored_at - start) * 1000.0);
    measured_ppm.push_back((Megahertz(interval) - reference) / reference * 1e6);
    nominal_ppm.push_back((static_cast<double>(interval.ticks) / kNominalMicroseconds - reference) /
                          reference * 1e6);
    if (!interval.measured_microseconds) ++fell_back;
    widest_pair = std::max(widest_pair, interval.widest_pair_ticks);
  }
  const double cpu_ms = (CpuSeconds() - cpu_start) * 1000.0 / readings;

  const Errors measured = ErrorsOf(measured_ppm, step_ppm), nominal = ErrorsOf(nominal_ppm, step_ppm);
  std::printf(
      "%s %s: %d readings; reference %.4f MHz (counter over a raw monotonic clock, median of three 3 s "
      "windows); one display step is %.1f ppm; the clock counts %lld ticks a second\n",
      who.c_str(), load.c_str(), readings, reference, step_ppm,
      static_cast<long long>(clock->TicksPerSecond()));
  std::printf("%-12s %-5s | %-30s | %-30s | %-27s | %6s %8s %9s %7s\n", "", "", "measured interval (ppm)",
              "nominal 500,000 us (ppm)", "blocked ms (call: worst)", "CPU ms", "fell back", "widest ns",
              "raised");
  std::printf("%-12s %-5s | %6s %6s %7s %8s | %6s %6s %7s %8s | %6s %6s %6s %6s | %6s %8s %9s %7s\n", "who",
              "load", "bias", "p95", "worst", "> 1 step", "bias", "p95", "worst", "> 1 step", "median", "p99",
              "worst", "call", "", "", "", "");
  const auto worst = [](const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
  };
  std::printf(
      "%-12s %-5s | %+6.2f %6.2f %7.2f %4ld/%-3d | %+6.1f %6.1f %7.1f %4ld/%-3d | %6.1f %6.1f %6.1f %6.1f | "
      "%6.2f %8ld %9.0f %3d/%-3d\n",
      who.c_str(), load.c_str(), measured.bias_ppm, measured.p95_ppm, measured.worst_ppm,
      measured.past_a_step, readings, nominal.bias_ppm, nominal.p95_ppm, nominal.worst_ppm,
      nominal.past_a_step, readings, Quantile(blocked_ms, 0.5), Quantile(blocked_ms, 0.99), worst(blocked_ms),
      worst(call_ms), cpu_ms, fell_back,
      static_cast<double>(widest_pair) * 1e9 / static_cast<double>(clock->TicksPerSecond()),
      watched.raised_pauses, readings);
  return 0;
}
