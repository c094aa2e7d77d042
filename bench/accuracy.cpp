// How close the probe comes to the counter's true rate, with the precise sleep
// the program uses and with the platform's plain sleep, under three loads of
// the benchmark's own, run by the same user as the probe: none; every core
// kept busy by three busy processes per core (threads on Windows), as a
// user's parallel build makes; and disk I/O, a process writing and syncing
// files in a loop, as a package upgrade does. For each cell: the error's
// bias (median signed error), the 95th percentile and worst of its size, the
// readings more than one display step (0.01 MHz) off,
// the readings counted again, the pause's overrun as the probe judges it,
// the processor time per reading and the time the calling thread is blocked
// per reading.
//   accuracy [readings per cell, default 120] [--who LABEL] [--precise-only]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "measure/cpu_speed.h"
#include "measure/platform_probe.h"
#include "measure/probe_seam.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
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

// Disk writes that reach the device: 4 MiB written and synced, again and
// again, in a folder of the load's own that it removes when it ends.
class IoLoad {
 public:
  IoLoad() {
#ifdef _WIN32
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    path_ = std::string(folder) + "zarncpu-bench-io.tmp";
    thread_ = CreateThread(nullptr, 0, &IoLoad::Write, this, 0, nullptr);
#else
    char folder[] = "/var/tmp/zarncpu-bench-io-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    path_ = folder_ + "/load";
    deadline_ = RawSeconds() + kLoadLimitSeconds;
    child_ = fork();
    if (child_ == 0) {
      Write(this);
      _exit(0);
    }
#endif
  }
  ~IoLoad() {
#ifdef _WIN32
    stop_ = true;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    DeleteFileA(path_.c_str());
#else
    if (child_ > 0) kill(child_, SIGKILL), waitpid(child_, nullptr, 0);
    if (!folder_.empty()) unlink(path_.c_str()), rmdir(folder_.c_str());
#endif
  }

 private:
#ifdef _WIN32
  static DWORD WINAPI Write(void* self) {
    auto* load = static_cast<IoLoad*>(self);
    std::vector<char> block(1 << 20, 'z');
    while (!load->stop_) {
      const HANDLE file = CreateFileA(load->path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) break;
      DWORD written = 0;
      for (int i = 0; i < 4; ++i)
        WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
      FlushFileBuffers(file);
      CloseHandle(file);
    }
    return 0;
  }
  volatile bool stop_ = false;
  HANDLE thread_ = nullptr;
#else
  static void Write(IoLoad* load) {
    std::vector<char> block(1 << 20, 'z');
    while (RawSeconds() < load->deadline_) {
      const int fd = open(load->path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) return;
      for (int i = 0; i < 4; ++i) {
        if (write(fd, block.data(), block.size()) < 0) break;
      }
      fsync(fd);
      close(fd);
    }
  }
  std::string folder_;
  double deadline_ = 0;
  pid_t child_ = -1;
#endif
  std::string path_;
};

struct Cell {
  double bias_ppm, p95_ppm, worst_ppm, cpu_ms_per_reading, blocked_median_ms, blocked_worst_ms;
  long off_by_a_step, recounted;
  double overrun_median_ns, overrun_p99_ns;
};

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// Passes every call through and keeps what each pause reported: a wrapper
// around the whole pause adds nothing between its two counter reads.
class WatchedSeam final : public ProbeSeam {
 public:
  explicit WatchedSeam(ProbeSeam& seam) : seam_(seam) {}
  std::uint32_t GetPriorityClass() override { return seam_.GetPriorityClass(); }
  std::int32_t GetThreadPriority() override { return seam_.GetThreadPriority(); }
  void SetPriorityClass(std::uint32_t value) override { seam_.SetPriorityClass(value); }
  void SetThreadPriority(std::int32_t value) override { seam_.SetThreadPriority(value); }
  std::int64_t Sleep(std::uint32_t milliseconds) override { return seam_.Sleep(milliseconds); }
  PauseCount CountAcrossPause(const PauseRequest& request) override {
    const PauseCount count = seam_.CountAcrossPause(request);
    pauses.push_back(count);
    return count;
  }
  bool ThreadPriorityRaised() override { return seam_.ThreadPriorityRaised(); }

  std::vector<PauseCount> pauses;  // of the last reading

 private:
  ProbeSeam& seam_;
};

Cell Measure(SleepPrecision precision, int readings, double reference) {
  const auto platform = MakePlatformProbeSeam(precision);
  WatchedSeam seam(*platform);
  std::vector<double> errors, signed_errors, blocked, first_overruns;
  long recounted = 0;
  const double cpu_start = CpuSeconds();
  for (int i = 0; i < readings; ++i) {
    seam.pauses.clear();
    const double start = RawSeconds();
    const double reading = MeasureCpuSpeedOn(seam);
    blocked.push_back((RawSeconds() - start) * 1000.0);
    signed_errors.push_back((reading - reference) / reference * 1e6);
    errors.push_back(std::fabs(signed_errors.back()));
    if (seam.pauses.size() > 1) ++recounted;
    if (!seam.pauses.empty() && seam.pauses.front().timed)
      first_overruns.push_back(static_cast<double>(seam.pauses.front().overrun_nanoseconds));
  }
  const double cpu = CpuSeconds() - cpu_start;
  // One step of the display, 0.01 MHz, at this machine's rate.
  const double step_ppm = 0.01 / reference * 1e6;
  const auto off =
      static_cast<long>(std::count_if(errors.begin(), errors.end(), [&](double e) { return e > step_ppm; }));
  Cell cell{};
  cell.bias_ppm = Quantile(signed_errors, 0.5);
  cell.p95_ppm = Quantile(errors, 0.95);
  cell.worst_ppm = *std::max_element(errors.begin(), errors.end());
  cell.cpu_ms_per_reading = cpu * 1000.0 / readings;
  cell.blocked_median_ms = Quantile(blocked, 0.5);
  cell.blocked_worst_ms = *std::max_element(blocked.begin(), blocked.end());
  cell.off_by_a_step = off;
  cell.recounted = recounted;
  cell.overrun_median_ns = first_overruns.empty() ? -1 : Quantile(first_overruns, 0.5);
  cell.overrun_p99_ns = first_overruns.empty() ? -1 : Quantile(first_overruns, 0.99);
  return cell;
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

enum class Load { kIdle, kBusy, kIo };

int main(int argc, char** argv) {
  int readings = 120;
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
  std::printf(
      "%d readings per cell; error against the reference in ppm (one display step is %.1f ppm): bias is\n"
      "the median signed error, p95 and worst of its size; recounted: readings whose pause was counted\n"
      "again; overrun: the first pause's, median and 99th percentile, as the probe judges it;\n"
      "busy: %d processes per core; io: 4 MiB written and synced in a loop; blocked: ms per reading\n\n",
      readings, 0.01 / reference * 1e6, kBusyPerCore);
  std::printf("%-14s %-5s %-8s %8s %8s %8s %8s %9s %10s %10s %7s %8s %8s\n", "who", "load", "sleep",
              "bias ppm", "p95 ppm", "worst", "> 1 step", "recounted", "overrun ns", "p99 ns", "CPU ms",
              "blocked", "worst");
  for (const Load kind : {Load::kIdle, Load::kBusy, Load::kIo}) {
    BusyLoad* busy = kind == Load::kBusy ? new BusyLoad(CoreCount() * kBusyPerCore) : nullptr;
    IoLoad* io = kind == Load::kIo ? new IoLoad : nullptr;
    for (const SleepPrecision precision : {SleepPrecision::kPrecise, SleepPrecision::kPlain}) {
      if (precise_only && precision == SleepPrecision::kPlain) continue;
      const Cell cell = Measure(precision, readings, reference);
      std::printf(
          "%-14s %-5s %-8s %8.2f %8.2f %8.1f %8ld %5ld/%-3d %10.0f %10.0f %7.2f %8.1f %8.1f\n", who.c_str(),
          kind == Load::kIdle   ? "idle"
          : kind == Load::kBusy ? "busy"
                                : "io",
          precision == SleepPrecision::kPrecise ? "precise" : "plain", cell.bias_ppm, cell.p95_ppm,
          cell.worst_ppm, cell.off_by_a_step, cell.recounted, readings, cell.overrun_median_ns,
          cell.overrun_p99_ns, cell.cpu_ms_per_reading, cell.blocked_median_ms, cell.blocked_worst_ms);
      std::fflush(stdout);
    }
    delete busy;
    delete io;
  }
  return 0;
}
