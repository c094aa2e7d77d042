// How close the probe comes to the counter's true rate, with the precise sleep
// the program uses and with the platform's plain sleep, on an idle machine and
// with every core kept busy by a bounded load of the benchmark's own: three
// busy processes per core (threads on Windows), as a user's parallel build
// makes, run by the same user as the probe.
//   accuracy [readings per cell, default 30] [--who LABEL] [--precise-only]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "measure/platform_probe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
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

// CPU time of the calling thread, so that the load's own does not count.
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

// Counter ticks per microsecond over one window of at least three seconds.
double ReferenceWindow() {
  const double start = RawSeconds();
  const unsigned long long first = __rdtsc();
  double now = start;
  while (now - start < 3.0) {
#ifdef _WIN32
    Sleep(100);
#else
    usleep(100'000);
#endif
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

constexpr int kBusyPerCore = 3;
constexpr double kLoadLimitSeconds = 600.0;

void SpinUntil(double deadline, const volatile bool* stop) {
  volatile unsigned long long sink = 0;
  while (!*stop && RawSeconds() < deadline) {
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<unsigned long long>(i);
  }
}

// Busy workers that stop when the load is destroyed or after a time limit.
class BusyLoad {
 public:
  explicit BusyLoad(int workers) {
    const double deadline = RawSeconds() + kLoadLimitSeconds;
    for (int i = 0; i < workers; ++i) {
#ifdef _WIN32
      handles_.push_back(CreateThread(nullptr, 0, &BusyLoad::Spin, this, 0, nullptr));
      deadline_ = deadline;
#else
      const pid_t pid = fork();
      if (pid == 0) {
        static const bool never = false;
        SpinUntil(deadline, &never);
        _exit(0);
      }
      if (pid > 0) children_.push_back(pid);
#endif
    }
  }
  ~BusyLoad() {
#ifdef _WIN32
    stop_ = true;
    for (HANDLE h : handles_) WaitForSingleObject(h, INFINITE), CloseHandle(h);
#else
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
#endif
  }

 private:
#ifdef _WIN32
  static DWORD WINAPI Spin(void* self) {
    auto* load = static_cast<BusyLoad*>(self);
    SpinUntil(load->deadline_, &load->stop_);
    return 0;
  }
  volatile bool stop_ = false;
  double deadline_ = 0;
  std::vector<HANDLE> handles_;
#else
  std::vector<pid_t> children_;
#endif
};

// A reading this far off counts as an outlier.
constexpr double kOutlierPpm = 50.0;

struct Cell {
  double median_ppm, worst_ppm, cpu_ms_per_reading;
  long outliers;
};

Cell Measure(SleepPrecision precision, int readings, double reference) {
  const auto seam = MakePlatformProbeSeam(precision);
  std::vector<double> errors;
  const double cpu_start = CpuSeconds();
  for (int i = 0; i < readings; ++i) {
    const double reading = MeasureCpuSpeedOn(*seam);
    errors.push_back(std::fabs(reading - reference) / reference * 1e6);
  }
  const double cpu = CpuSeconds() - cpu_start;
  std::sort(errors.begin(), errors.end());
  const auto outliers = static_cast<long>(
      std::count_if(errors.begin(), errors.end(), [](double e) { return e > kOutlierPpm; }));
  return Cell{errors[errors.size() / 2], errors.back(), cpu * 1000.0 / readings, outliers};
}

int CoreCount() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int>(info.dwNumberOfProcessors);
#else
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
#endif
}

}  // namespace

int main(int argc, char** argv) {
  int readings = 30;
  std::string who = "self";
  bool precise_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--who" && i + 1 < argc) {
      who = argv[++i];
    } else if (arg == "--precise-only") {
      precise_only = true;
    } else {
      readings = std::max(1, std::atoi(argv[i]));
    }
  }
  const double reference = ReferenceMegahertz();
  std::printf("reference rate: %.4f MHz (counter over a raw monotonic clock, median of three 3 s windows)\n",
              reference);
  std::printf("%d readings per cell; |error| against the reference in ppm; busy: %d processes per core\n\n",
              readings, kBusyPerCore);
  std::printf("%-16s %-8s %-8s %12s %12s %10s %16s\n", "who", "load", "sleep", "median ppm", "worst ppm",
              "> 50 ppm", "CPU ms/reading");
  for (const bool loaded : {false, true}) {
    BusyLoad* load = loaded ? new BusyLoad(CoreCount() * kBusyPerCore) : nullptr;
    for (const SleepPrecision precision : {SleepPrecision::kPrecise, SleepPrecision::kPlain}) {
      if (precise_only && precision == SleepPrecision::kPlain) continue;
      const Cell cell = Measure(precision, readings, reference);
      std::printf("%-16s %-8s %-8s %12.1f %12.1f %10ld %16.2f\n", who.c_str(), loaded ? "busy" : "idle",
                  precision == SleepPrecision::kPrecise ? "precise" : "plain", cell.median_ppm,
                  cell.worst_ppm, cell.outliers, cell.cpu_ms_per_reading);
      std::fflush(stdout);
    }
    delete load;
  }
  return 0;
}
