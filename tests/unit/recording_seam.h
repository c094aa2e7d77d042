// A probe seam that records every call and plays back a script, for the
// probe's tests and for the form's tick without the real counter.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/probe_seam.h"

// Records every call; the counter advances by a set step per read, or by
// the next of `steps` while any are left. Each sleep takes the next of
// `overruns` (none: on time) as its overrun, returns it and reports it as the
// last pause's, and records the spin margin it was given.
class RecordingSeam : public ProbeSeam {
 public:
  std::vector<std::string> calls;
  std::uint32_t priority_class = 0x20;
  std::int32_t thread_priority = 0;
  bool refuse_raise = false;
  std::uint64_t counter = 1'000'000;
  std::uint64_t step = 0;
  std::vector<std::uint64_t> steps;
  std::vector<std::int64_t> overruns;
  std::vector<std::int64_t> spin_margins;
  bool sleep_throws = false;
  std::int64_t last_overrun = 0;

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
  std::int64_t Sleep(std::uint32_t milliseconds, std::int64_t spin_margin) override {
    calls.push_back("Sleep " + std::to_string(milliseconds));
    spin_margins.push_back(spin_margin);
    if (sleep_throws) throw std::runtime_error("the sleep failed");
    last_overrun = 0;
    if (overruns.empty()) return 0;
    last_overrun = overruns.front();
    overruns.erase(overruns.begin());
    return last_overrun;
  }
  std::int64_t LastPauseOverrun() override {
    calls.push_back("LastPauseOverrun");
    return last_overrun;
  }
  bool ThreadPriorityRaised() override {
    calls.push_back("ThreadPriorityRaised");
    return thread_priority == kThreadPriorityTimeCritical;
  }
  std::uint64_t ReadTimeStampCounter() override {
    calls.push_back("ReadTimeStampCounter");
    const std::uint64_t value = counter;
    std::uint64_t advance = step;
    if (!steps.empty()) {
      advance = steps.front();
      steps.erase(steps.begin());
    }
    counter += advance;
    return value;
  }
};
