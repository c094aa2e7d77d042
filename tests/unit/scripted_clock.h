// A clock and counter on scripted time, for the pauses' tests: each clock
// read takes `read_cost` of true time, the counter runs at a fixed rate on
// true time, and each coarse sleep wakes `wake_lateness` after the time it
// was asked for. Faults and delays can be placed at a moment of true time.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "measure/pause_clock.h"

class ScriptedClock : public PauseClock {
 public:
  std::int64_t time = 1'000'000'000;  // true time, ns
  std::int64_t read_cost = 50;
  std::uint64_t counter_per_nanosecond = 3;  // a 3 GHz counter
  std::int64_t least_margin = 300'000;
  std::int64_t wake_lateness = 60'000;
  // The first coarse sleeps' own lateness, where it differs; a negative one
  // is a sleep cut short by a signal that much before its time.
  std::vector<std::int64_t> wake_latenesses;
  // How much longer than asked a coarse sleep runs by true time: a sleep on
  // a clock that time synchronisation slews against this one.
  double sleep_stretch = 1.0;
  // Sleeps in whole milliseconds, as Windows does: less than one is a yield.
  bool whole_milliseconds = false;
  // From this true time on, clock reads fail, or stand still.
  std::optional<std::int64_t> fails_from, stops_from;
  // Before the first read of the kind at or after `at`, true time jumps by
  // `length`: an interrupt just before that read. kCounterAfterClock waits
  // for a counter read after the clock has shown `at`.
  enum class Read { kCounter, kClock, kCounterAfterClock };
  struct Delay {
    std::int64_t at, length;
    Read before;
  };
  std::vector<Delay> delays;

  // What happened: when each counter read was taken, and each sleep asked.
  std::vector<std::int64_t> counter_read_times;
  struct Sleep {
    std::optional<std::int64_t> clock_before;  // the clock's last good reading
    std::int64_t asked;
  };
  std::vector<Sleep> sleeps;

  bool Now(std::int64_t& ticks) override {
    // A pause that reads on and on would hang the test: a bound of its own.
    if (++reads_ > kMostReads) throw std::runtime_error("the pause never ended");
    ApplyDelay(Read::kClock);
    const std::int64_t at = time;
    time += read_cost;
    if (fails_from && at >= *fails_from) return false;
    if (stops_from && at >= *stops_from) {
      if (!last_reading_) last_reading_ = at;
      ticks = *last_reading_;
      return true;
    }
    ticks = at;
    last_reading_ = at;
    return true;
  }
  std::int64_t TicksPerSecond() const override { return 1'000'000'000; }
  void CoarseSleep(std::int64_t nanoseconds) override {
    sleeps.push_back({last_reading_, nanoseconds});
    const std::size_t index = sleeps.size() - 1;
    const std::int64_t late = index < wake_latenesses.size() ? wake_latenesses[index] : wake_lateness;
    if (whole_milliseconds && nanoseconds < 1'000'000) {
      time += 2'000;
      return;
    }
    if (whole_milliseconds) nanoseconds -= nanoseconds % 1'000'000;
    const auto stretched = static_cast<std::int64_t>(static_cast<double>(nanoseconds) * sleep_stretch);
    time += late < 0 ? std::max<std::int64_t>(0, stretched + late) : stretched + late;
  }
  std::int64_t LeastSpinMarginNanoseconds() const override { return least_margin; }
  std::uint64_t ReadCounter() override {
    ApplyDelay(Read::kCounter);
    ApplyDelay(Read::kCounterAfterClock);
    counter_read_times.push_back(time);
    return CounterAt(time);
  }

  std::uint64_t CounterAt(std::int64_t at) const {
    return 7'000'000 + static_cast<std::uint64_t>(at) * counter_per_nanosecond;
  }

 private:
  void ApplyDelay(Read read) {
    for (Delay& delay : delays) {
      const std::int64_t seen = read == Read::kCounterAfterClock ? last_reading_.value_or(0) : time;
      if (delay.length > 0 && delay.before == read && seen >= delay.at) {
        time += delay.length;
        delay.length = 0;
      }
    }
  }
  static constexpr int kMostReads = 20'000'000;
  int reads_ = 0;
  std::optional<std::int64_t> last_reading_;
};
