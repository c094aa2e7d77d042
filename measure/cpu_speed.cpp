#include "measure/cpu_speed.h"

#include "measure/platform_probe.h"
#include "measure/probe.h"

namespace {

constexpr std::uint32_t kSettleMilliseconds = 10;
constexpr std::uint32_t kCountingMilliseconds = 500;

// Each pair is read at least this many times and the tightest kept: the first
// read runs code and touches data last used a tick ago.
constexpr int kLeastPairReads = 4;
// A pair wider than this (an interrupt between its reads) is read again, up
// to the most reads below; 2 µs at both ends is at most 8 ppm, and untroubled
// pairs are 30-40 ns wide natively, one 100 ns step under Wine.
constexpr std::int64_t kWidestTightPairPerSecond = 500'000;  // 1 s / 500,000 = 2 µs
constexpr int kMostPairReads = 64;
// A clock that says the pause lasted less than this has stopped or run slow:
// the sleep never ends early. There is no longest: the clocks the probe reads
// (a raw monotonic clock, the performance counter) never jump, and a pause
// that lasted seconds (a debugger, a stopped job, a host that paused the
// machine) was counted by the counter and measured by the clock alike.
constexpr double kShortestPlausibleMicroseconds = 0.9 * kNominalMicroseconds;

struct ClockPair {
  std::int64_t before = 0;  // the clock just before the counter read
  std::uint64_t counter = 0;
  std::int64_t after = 0;  // and just after it
  bool timed = false;
  std::int64_t Width() const { return after - before; }
};

// Reads the counter between two clock reads, again until a pair is tight
// enough, and keeps the tightest. Where a clock read fails the counter is
// still read, so that the count stands on the nominal interval.
ClockPair ReadTightPair(ProbeClock& clock) {
  const std::int64_t widest = clock.TicksPerSecond() / kWidestTightPairPerSecond;
  ClockPair tightest;
  for (int read = 0; read < kMostPairReads; ++read) {
    ClockPair pair;
    const bool before = clock.Now(pair.before);
    pair.counter = clock.ReadCounter();
    if (!before || !clock.Now(pair.after)) return pair;
    pair.timed = true;
    if (read == 0 || pair.Width() <= tightest.Width()) tightest = pair;
    if (read + 1 >= kLeastPairReads && tightest.Width() <= widest) break;
  }
  return tightest;
}

// From the middle of one pair to the middle of the other, where the counter
// was read as near as the clock can tell.
std::optional<double> MeasuredMicroseconds(const ClockPair& opening, const ClockPair& closing,
                                           std::int64_t ticks_per_second) {
  if (!opening.timed || !closing.timed) return std::nullopt;
  const double ticks = static_cast<double>(closing.before - opening.before) +
                       static_cast<double>(closing.Width() - opening.Width()) / 2.0;
  const double microseconds = ticks * 1e6 / static_cast<double>(ticks_per_second);
  if (!(microseconds >= kShortestPlausibleMicroseconds)) return std::nullopt;
  return microseconds;
}

// Saves the priorities on construction and puts them back on every way out
// of the probe: a fault that escaped with them raised would leave the
// program at the raised values for good, since every later call would save
// and restore those.
class SavedPriorities {
 public:
  explicit SavedPriorities(PriorityControl& priority) : priority_(priority) { priority_.Save(); }
  SavedPriorities(const SavedPriorities&) = delete;
  SavedPriorities& operator=(const SavedPriorities&) = delete;
  ~SavedPriorities() { Restore(); }

  void Restore() {
    if (restored_) return;
    restored_ = true;
    priority_.Restore();
  }

 private:
  PriorityControl& priority_;
  bool restored_ = false;
};

}  // namespace

CountedInterval CountAcrossThePause(ProbeClock& clock, PriorityControl& priority) {
  SavedPriorities saved(priority);
  // The process goes up before the thread; Restore brings the thread down first.
  priority.RaiseProcess();
  priority.RaiseThread();
  // Let the scheduler act on the raise before the counting starts.
  clock.Sleep(kSettleMilliseconds);
  const ClockPair opening = ReadTightPair(clock);
  clock.Sleep(kCountingMilliseconds);
  const ClockPair closing = ReadTightPair(clock);
  saved.Restore();

  CountedInterval interval;
  // A whole unsigned 64-bit difference: right across a counter that wraps.
  interval.ticks = closing.counter - opening.counter;
  interval.measured_microseconds = MeasuredMicroseconds(opening, closing, clock.TicksPerSecond());
  interval.widest_pair_ticks = opening.Width() > closing.Width() ? opening.Width() : closing.Width();
  return interval;
}

double Megahertz(const CountedInterval& interval) {
  return static_cast<double>(interval.ticks) / interval.measured_microseconds.value_or(kNominalMicroseconds);
}

double MeasureCpuSpeedOn(ProbeClock& clock, PriorityControl& priority) {
  return Megahertz(CountAcrossThePause(clock, priority));
}

namespace {
ProbeClock* clock_in_place_of_the_platform = nullptr;
PriorityControl* priority_in_place_of_the_platform = nullptr;
}  // namespace

ScopedProbeSeam::ScopedProbeSeam(ProbeClock& clock, PriorityControl& priority)
    : previous_clock_(clock_in_place_of_the_platform), previous_priority_(priority_in_place_of_the_platform) {
  clock_in_place_of_the_platform = &clock;
  priority_in_place_of_the_platform = &priority;
}

ScopedProbeSeam::~ScopedProbeSeam() {
  clock_in_place_of_the_platform = previous_clock_;
  priority_in_place_of_the_platform = previous_priority_;
}

double MeasureCpuSpeed() {
  if (clock_in_place_of_the_platform)
    return MeasureCpuSpeedOn(*clock_in_place_of_the_platform, *priority_in_place_of_the_platform);
  // Both hold no state between calls; one of each for the program's life
  // saves a per-tick allocation.
  static const auto clock = MakePlatformClock();
  static const auto priority = MakePlatformPriorityControl();
  return MeasureCpuSpeedOn(*clock, *priority);
}
