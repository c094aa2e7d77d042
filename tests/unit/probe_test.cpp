// The probe's algorithm through a recording seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/probe_seam.h"
#include "tests/unit/recording_seam.h"

namespace {

TEST(Probe, RaisesCountsAcrossThePauseAloneAndRestoresInReverseOrder) {
  RecordingSeam seam;
  seam.priority_class = 0x20;
  seam.thread_priority = -2;
  MeasureCpuSpeedOn(seam);
  const std::vector<std::string> expected = {
      "GetPriorityClass",
      "GetThreadPriority",
      "SetPriorityClass 256",
      "SetThreadPriority 15",
      "Sleep 10",
      "ThreadPriorityRaised",
      "CountAcrossPause 500",
      "SetThreadPriority -2",
      "SetPriorityClass 32",
  };
  EXPECT_EQ(seam.calls, expected);
}

TEST(Probe, ConvertsTicksOverTheNominalPauseToMegahertz) {
  struct Case {
    std::uint64_t start, ticks;
    double megahertz;
  };
  const Case cases[] = {
      {1'000'000, 300'000'000, 600.0},
      {1'000'000, 0, 0.0},
      {1'000'000, 1'300'000'000, 2600.0},
      // The difference is taken as a whole unsigned 64-bit value, so a
      // counter that wraps between the reads still gives the right count.
      {~std::uint64_t{0} - 99, 300'000'000, 600.0},
  };
  for (const Case& c : cases) {
    RecordingSeam seam;
    seam.counter = c.start;
    seam.step = c.ticks;
    EXPECT_EQ(MeasureCpuSpeedOn(seam), c.megahertz) << c.ticks << " ticks from " << c.start;
  }
}

// Which counts the probe takes and which it shows, by how each pause went.
// Each pause counts 300,000,000 ticks (600 MHz) and 600 more per microsecond
// it overran; the settle sleep woke 100 µs late.
TEST(Probe, CountsAgainOnceAfterAPauseThatOverranAndShowsTheCountThatOverranLeast) {
  using Pause = RecordingSeam::Pause;
  const auto late = [](std::int64_t overrun, std::int64_t wake_lateness, bool timed = true) {
    return Pause{static_cast<std::uint64_t>(300'000'000 + overrun * 600 / 1000), overrun, wake_lateness,
                 timed};
  };
  constexpr std::int64_t kTolerance = 250;  // the overrun that still counts as on time
  struct Case {
    const char* what;
    std::vector<Pause> pauses;
    bool refuse_raise;
    std::vector<std::int64_t> spin_margins;  // asked of each pause
    std::size_t shown;                       // the pause whose count is shown
  };
  const Case cases[] = {
      {"on time", {late(120, 0)}, false, {200'000}, 0},
      {"just within the tolerance", {late(kTolerance, 0)}, false, {200'000}, 0},
      // Each recount spins for twice the wake-up lateness the pause before it
      // saw, whatever margin it was asked for: the platform's least margin may
      // have stood in for it.
      {"just past it, then on time",
       {late(kTolerance + 1, 1'700'000), late(0, 1'700'000)},
       false,
       {200'000, 3'400'000},
       1},
      {"far past it, then on time", {late(2'000'000, 2'300'000), late(0, 0)}, false, {200'000, 4'600'000}, 1},
      // Never more than two counts; of two that overran, the lesser; a slow
      // wake-up makes the spin long, but never beyond 5 ms.
      {"twice, the second less", {late(50'000, 9'000'000), late(40'000, 0)}, false, {200'000, 5'000'000}, 1},
      {"twice, the first less", {late(30'000, 9'000'000), late(40'000, 0)}, false, {200'000, 5'000'000}, 0},
      // Without the raise a recount would most likely overrun again, and a
      // longer spin would bring on the preemption it is meant to avoid.
      {"refused the raise", {late(3'000, 0)}, true, {0}, 0},
      // A pause no clock timed cannot be judged: no recount, and where it
      // followed one that overran, the timed one is kept.
      {"untimed", {late(0, 0, false)}, false, {200'000}, 0},
      {"overran, then untimed", {late(30'000, 0), Pause{310'000'000, 0, 0, false}}, false, {200'000, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSeam seam;
    seam.priority_class = 0x8000;
    seam.thread_priority = 1;
    seam.refuse_raise = c.refuse_raise;
    seam.settle_lateness = 100'000;
    seam.pauses = c.pauses;
    EXPECT_EQ(MeasureCpuSpeedOn(seam), static_cast<double>(c.pauses[c.shown].ticks) / 500'000.0);
    std::vector<std::int64_t> margins, start_afters;
    for (const PauseRequest& request : seam.requests) {
      EXPECT_EQ(request.milliseconds, 500u);
      margins.push_back(request.spin_margin_nanoseconds);
      start_afters.push_back(request.start_after_nanoseconds);
    }
    EXPECT_EQ(margins, c.spin_margins);
    // A count taken again starts half a 1 ms tick later than it would, so
    // that it does not end where a periodic interrupt met the one before.
    std::vector<std::int64_t> expected_start_afters = {0};
    if (margins.size() == 2) expected_start_afters.push_back(500'000);
    EXPECT_EQ(start_afters, expected_start_afters);
    EXPECT_EQ(seam.priority_class, 0x8000u);
    EXPECT_EQ(seam.thread_priority, 1);
  }
}

// Raised or refused, both saved values are put back, the thread first.
TEST(Probe, RestoresBothSavedPrioritiesOnEveryWayOut) {
  struct Case {
    const char* what;
    bool refuse_raise, sleep_throws;
  };
  const Case cases[] = {
      {"granted", false, false}, {"refused", true, false}, {"the sleep throws", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSeam seam;
    seam.refuse_raise = c.refuse_raise;
    seam.sleep_throws = c.sleep_throws;
    seam.priority_class = 0x8000;
    seam.thread_priority = 1;
    seam.step = 300'000'000;
    if (c.sleep_throws) {
      EXPECT_THROW(MeasureCpuSpeedOn(seam), std::runtime_error);
    } else {
      EXPECT_EQ(MeasureCpuSpeedOn(seam), 600.0);
    }
    const std::vector<std::string> last_two(seam.calls.end() - 2, seam.calls.end());
    EXPECT_EQ(last_two, (std::vector<std::string>{"SetThreadPriority 1", "SetPriorityClass 32768"}));
  }
}

}  // namespace
