// A sleep that keeps its promise to the microsecond and says when it did not:
// the probe takes its counting interval as the nominal length of the sleep,
// so every microsecond of overshoot would show up in the reading.
#pragma once

#include <cstdint>
#include <optional>

// The two things a precise sleep needs of the platform.
class SleepClock {
 public:
  virtual ~SleepClock() = default;
  // A monotonic clock that is not slewed, in nanoseconds.
  virtual std::int64_t NowNanoseconds() = 0;
  // The platform's ordinary sleep; may end early (signals) or late (timer
  // granularity, a processor waking from a deep idle state, a busy core).
  virtual void CoarseSleep(std::int64_t nanoseconds) = 0;
};

// Sleeps coarsely until spin_margin before the deadline, then spins on the
// clock; with no margin it only sleeps. The deadline is `duration` after
// `start` (a clock reading taken earlier; by default, now), and it never
// returns before it. Returns how late it returned: the clock's last reading
// minus the deadline, so a coarse sleep that woke past the deadline shows.
std::int64_t PreciseSleep(SleepClock& clock, std::int64_t duration_nanoseconds,
                          std::int64_t spin_margin_nanoseconds, std::optional<std::int64_t> start = {});

// The clock around a pause between two counter reads. The pause is timed from
// the clock reading taken just before the counter read that opens it, and its
// overrun runs to the clock reading taken just before the counter read that
// closes it: a delay anywhere between the two counter reads (an interrupt
// before the sleep began, or after it ended) shows as overrun rather than
// lengthening the counted interval unseen.
class CounterPause {
 public:
  // least_spin_margin: the spin the platform's sleep needs to end on time.
  explicit CounterPause(SleepClock& clock, std::int64_t least_spin_margin_nanoseconds = 0)
      : clock_(clock), least_spin_margin_(least_spin_margin_nanoseconds) {}

  // Call just before each read of the counter.
  void BeforeCounterRead();
  // A sleep of `duration` that spins for its last spin_margin, or for the
  // least margin if that is more; a negative margin only sleeps. A spinning
  // one that directly follows a counter read is the pause, timed from that
  // read; any other sleep is timed from now. Returns the sleep's own overrun.
  std::int64_t Sleep(std::int64_t duration_nanoseconds, std::int64_t spin_margin_nanoseconds);
  // How far past its time the counter read after the last pause came.
  std::int64_t LastPauseOverrun() const { return pause_overrun_; }

 private:
  SleepClock& clock_;
  const std::int64_t least_spin_margin_;
  std::optional<std::int64_t> counter_read_at_;
  std::optional<std::int64_t> pause_deadline_;
  std::int64_t pause_overrun_ = 0;
};
