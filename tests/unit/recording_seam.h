// The probe's clock and priority control as one fake on scripted time, for
// the probe's tests and for the form's tick without the real counter. It
// records every call. True time passes only where the script says: in a
// sleep, in a read's own cost, and in the delays placed before reads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/priority_control.h"
#include "measure/probe_clock.h"

class RecordingSeam : public ProbeClock, public PriorityControl {
 public:
  std::vector<std::string> calls;

  // The counter: `start`, `ticks_per_nanosecond` of true time, and `step`
  // more across the counting pause (the 500 ms sleep).
  std::uint64_t counter = 1'000'000;
  std::uint64_t ticks_per_nanosecond = 0;
  std::uint64_t step = 0;
  // True time, in ns; the clock shows it unless it fails or stops.
  std::int64_t time = 7'000'000'000;
  std::int64_t read_cost = 0;  // of each clock read
  // How much longer than asked the counting pause sleeps by true time, and
  // how far the clock moves meanwhile where it differs (a faulty clock).
  std::int64_t pause_late_by = 0;
  std::optional<std::int64_t> clock_moves_in_pause;
  // From the nth clock read on (0: the first), reads fail or stand still.
  std::optional<int> fails_from_read, stops_from_read;
  // Before the counter read of each listed pair read (counted from 0 over
  // the whole call), an interrupt: true time jumps by the length.
  struct Delay {
    int counter_read;
    std::int64_t length;
    bool after_counter = false;  // between the counter read and the clock read after it
  };
  std::vector<Delay> delays;
  std::function<void()> during_pause;  // what the world does meanwhile
  bool pause_throws = false;

  // The priorities: raised or not, and whether the raise is refused.
  bool refuse_raise = false;
  bool process_raised = false, thread_raised = false;
  int counter_reads = 0, clock_reads = 0;

  bool Now(std::int64_t& ticks) override {
    calls.push_back("Now");
    const int read = clock_reads++;
    const std::int64_t at = time;
    time += read_cost;
    // A failed read may still write a value; it must not be used.
    if (fails_from_read && read >= *fails_from_read) {
      ticks = at + clock_offset_;
      return false;
    }
    if (stops_from_read && read >= *stops_from_read && shown_) {
      ticks = *shown_;
      return true;
    }
    ticks = at + clock_offset_;
    shown_ = ticks;
    return true;
  }
  std::int64_t TicksPerSecond() const override { return 1'000'000'000; }
  void Sleep(std::uint32_t milliseconds) override {
    calls.push_back("Sleep " + std::to_string(milliseconds));
    const std::int64_t asked = milliseconds * 1'000'000LL;
    if (milliseconds != 500) {
      time += asked;
      return;
    }
    if (during_pause) during_pause();
    if (pause_throws) throw std::runtime_error("the sleep failed");
    time += asked + pause_late_by;
    if (clock_moves_in_pause) clock_offset_ += *clock_moves_in_pause - asked - pause_late_by;
    counter += step;
  }
  std::uint64_t ReadCounter() override {
    calls.push_back("ReadCounter");
    const int read = counter_reads++;
    for (const Delay& delay : delays)
      if (delay.counter_read == read && !delay.after_counter) time += delay.length;
    const std::uint64_t value = counter + static_cast<std::uint64_t>(time) * ticks_per_nanosecond;
    for (const Delay& delay : delays)
      if (delay.counter_read == read && delay.after_counter) time += delay.length;
    return value;
  }

  void Save() override { calls.push_back("Save"); }
  void RaiseProcess() override {
    calls.push_back("RaiseProcess");
    process_raised = !refuse_raise;
  }
  void RaiseThread() override {
    calls.push_back("RaiseThread");
    thread_raised = !refuse_raise;
  }
  void Restore() override {
    calls.push_back("Restore");
    process_raised = thread_raised = false;
  }
  bool ThreadRaised() override { return thread_raised; }

 private:
  std::int64_t clock_offset_ = 0;
  std::optional<std::int64_t> shown_;
};
