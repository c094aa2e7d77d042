// The probe's algorithm on a recording clock and priority control.
#include "measure/probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/unit/recording_seam.h"

namespace {

TEST(Probe, RaisesSettlesReadsATightPairAtEachEndOfThePauseAndRestores) {
  RecordingSeam seam;
  MeasureCpuSpeedOn(seam, seam);
  std::vector<std::string> expected = {"Save", "RaiseProcess", "RaiseThread", "Sleep 10"};
  // Four reads of each pair: the tightest of them is kept.
  for (int read = 0; read < 4; ++read) expected.insert(expected.end(), {"Now", "ReadCounter", "Now"});
  expected.push_back("Sleep 500");
  for (int read = 0; read < 4; ++read) expected.insert(expected.end(), {"Now", "ReadCounter", "Now"});
  expected.push_back("Restore");
  EXPECT_EQ(seam.calls, expected);
}

// The counter's ticks over the microseconds the clock measured between the
// pairs; the nominal 500,000 where the clock cannot be trusted.
TEST(Probe, DividesTheTicksByTheMeasuredIntervalOrTheNominalOneWhereTheClockFails) {
  struct Case {
    const char* what;
    std::uint64_t start, step;
    std::int64_t late_by;
    double megahertz;
    std::optional<int> fails_from_read = {}, stops_from_read = {};
    std::optional<std::int64_t> clock_moves = {};
  };
  constexpr std::uint64_t kWraps = ~std::uint64_t{0} - 99;
  const Case cases[] = {
      {"3e8 ticks over 500,000 us", 1'000'000, 300'000'000, 0, 600.0},
      {"3e8 ticks over 500,250 us", 1'000'000, 300'000'000, 250'000, 300'000'000 / 500'250.0},
      {"no ticks", 1'000'000, 0, 0, 0.0},
      // A whole unsigned 64-bit difference: right across a counter that wraps.
      {"a counter that wraps", kWraps, 300'000'000, 0, 600.0},
      // A pause stalled for seconds (a debugger, a stopped job, a paused
      // host) is still a pause the clock measured.
      {"a pause 2 s late", 1'000'000, 1'500'000'000, 2'000'000'000, 600.0},
      {"a pause 6 s late", 1'000'000, 3'900'000'000, 6'000'000'000, 600.0},
      {"a pause 60 s late", 1'000'000, 36'300'000'000, 60'000'000'000, 600.0},
      // The clock cannot be trusted: the nominal divisor, whatever the sleep took.
      {"the clock fails at once", 1'000'000, 300'000'000, 250'000, 600.0, 0},
      {"the clock fails in the closing pair", 1'000'000, 300'000'000, 250'000, 600.0, 9},
      {"the clock stops in the pause", 1'000'000, 300'000'000, 250'000, 600.0, {}, 8},
      {"the clock runs slow", 1'000'000, 300'000'000, 250'000, 600.0, {}, {}, 300'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSeam seam;
    seam.counter = c.start;
    seam.step = c.step;
    seam.pause_late_by = c.late_by;
    seam.fails_from_read = c.fails_from_read;
    seam.stops_from_read = c.stops_from_read;
    seam.clock_moves_in_pause = c.clock_moves;
    EXPECT_DOUBLE_EQ(MeasureCpuSpeedOn(seam, seam), c.megahertz);
  }
}

// A 3 GHz counter on true time, a clock whose reads take 40 ns, a pause
// 7 ms late (the nominal reading would be 3042 MHz): an interrupt of 20 us
// inside a pair would put its middle 10 us off (20 ppm). The tightest pair
// leaves it out, and a pair still wide after four reads is read again.
TEST(Probe, KeepsTheTightestPairAndReadsAgainWhileAllAreWide) {
  using Delay = RecordingSeam::Delay;
  constexpr std::int64_t kInterrupt = 20'000;
  struct Case {
    const char* what;
    std::vector<Delay> delays;
    int counter_reads;
  };
  const Case cases[] = {
      {"no interrupt", {}, 8},
      {"the first opening read", {{0, kInterrupt}}, 8},
      {"after the last opening counter read", {{3, kInterrupt, true}}, 8},
      {"the first four closing reads",
       {{4, kInterrupt}, {5, kInterrupt, true}, {6, kInterrupt}, {7, kInterrupt}},
       9},
      {"three of the four closing reads", {{4, kInterrupt}, {5, kInterrupt}, {6, kInterrupt}}, 8},
      {"the first five closing reads",
       {{4, kInterrupt}, {5, kInterrupt}, {6, kInterrupt}, {7, kInterrupt}, {8, kInterrupt}},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSeam seam;
    seam.ticks_per_nanosecond = 3;
    seam.read_cost = 40;
    seam.pause_late_by = 7'000'000;
    seam.delays = c.delays;
    EXPECT_DOUBLE_EQ(MeasureCpuSpeedOn(seam, seam), 3000.0);
    EXPECT_EQ(seam.counter_reads, c.counter_reads);
  }
}

// Granted, refused or cut short by a fault, the priorities are put back once.
TEST(Probe, RestoresThePrioritiesOnEveryWayOut) {
  struct Case {
    const char* what;
    bool refuse_raise, pause_throws;
  };
  const Case cases[] = {
      {"granted", false, false}, {"refused", true, false}, {"the pause throws", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSeam seam;
    seam.refuse_raise = c.refuse_raise;
    seam.pause_throws = c.pause_throws;
    seam.step = 300'000'000;
    bool raised_in_pause = false;
    seam.during_pause = [&] { raised_in_pause = seam.process_raised && seam.thread_raised; };
    if (c.pause_throws) {
      EXPECT_THROW(MeasureCpuSpeedOn(seam, seam), std::runtime_error);
    } else {
      EXPECT_EQ(MeasureCpuSpeedOn(seam, seam), 600.0);
    }
    EXPECT_EQ(raised_in_pause, !c.refuse_raise);
    EXPECT_FALSE(seam.process_raised || seam.thread_raised);
    EXPECT_EQ(std::count(seam.calls.begin(), seam.calls.end(), "Restore"), 1);
    EXPECT_EQ(seam.calls.back(), "Restore");
  }
}

}  // namespace
