// A probe seam that records every call and plays back a script, for the
// probe's tests and for the form's tick without the real counter.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/probe_seam.h"

// Records every call. Each pause takes the next of `pauses` (none left: a
// pause on time that counts `step` ticks), and starts where the counter
// stands; the settle sleep reports `settle_lateness`.
class RecordingSeam : public ProbeSeam {
 public:
  struct Pause {
    std::uint64_t ticks = 0;
    std::int64_t overrun = 0;
    std::int64_t wake_lateness = 0;
    bool timed = true;
  };

  std::vector<std::string> calls;
  std::uint32_t priority_class = 0x20;
  std::int32_t thread_priority = 0;
  bool refuse_raise = false;
  std::uint64_t counter = 1'000'000;
  std::uint64_t step = 0;
  std::vector<Pause> pauses;
  std::int64_t settle_lateness = 0;
  std::vector<PauseRequest> requests;  // as each pause was asked
  bool sleep_throws = false;
  std::function<void()> during_pause;  // what the world does meanwhile

  std::uint32_t GetPriorityClass() override {
    calls.push_back("GetPriorityClass");
    return priority_class;
  }
  std::int32_t GetThreadPriority() override {
    calls.push_back("GetThreadPriority");
    return thread_priority;
  }
  void SetPriorityClass(std::uint32_t value) override {
    calls.push_back("SetPriorityClass " + std::to_string(value));
    if (!(refuse_raise && value == kRealtimePriorityClass)) priority_class = value;
  }
  void SetThreadPriority(std::int32_t value) override {
    calls.push_back("SetThreadPriority " + std::to_string(value));
    if (!(refuse_raise && value == kThreadPriorityTimeCritical)) thread_priority = value;
  }
  std::int64_t Sleep(std::uint32_t milliseconds) override {
    calls.push_back("Sleep " + std::to_string(milliseconds));
    if (sleep_throws) throw std::runtime_error("the sleep failed");
    return settle_lateness;
  }
  PauseCount CountAcrossPause(const PauseRequest& request) override {
    calls.push_back("CountAcrossPause " + std::to_string(request.milliseconds));
    requests.push_back(request);
    if (during_pause) during_pause();
    Pause pause{step, 0, 0, true};
    if (!pauses.empty()) {
      pause = pauses.front();
      pauses.erase(pauses.begin());
    }
    PauseCount count;
    count.first = counter;
    counter += pause.ticks;
    count.second = counter;
    count.overrun_nanoseconds = pause.overrun;
    count.wake_lateness_nanoseconds = pause.wake_lateness;
    count.timed = pause.timed;
    return count;
  }
  bool ThreadPriorityRaised() override {
    calls.push_back("ThreadPriorityRaised");
    return thread_priority == kThreadPriorityTimeCritical;
  }
};
