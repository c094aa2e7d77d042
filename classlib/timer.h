// A periodic tick delivered through the message loop. It falls due every
// Interval from the moment it was armed; a tick that falls due while a
// handler runs is delivered once when the loop is back, never queued twice.
#pragma once

#include <cstdint>
#include <exception>

#include "classlib/classes.h"

class TTimer : public TComponent {
 public:
  ~TTimer() override;

  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  void SetOnTimer(TNotifyEvent handler);

  bool Armed() const { return armed_; }
  // When the next tick falls due, on the backend's monotonic clock.
  std::int64_t NextDue() const { return next_due_; }
  // Runs the handler if a tick is due at `now`; reports whether it did.
  bool DeliverIfDue(std::int64_t now);

 private:
  void UpdateTimer();

  unsigned interval_ = 1000;
  bool enabled_ = true;
  TNotifyEvent on_timer_;
  bool armed_ = false;
  std::int64_t armed_at_ = 0;
  std::int64_t next_due_ = 0;
};

// The armed timers, for whatever loop runs: the application's, or a modal
// one such as a message box's.
namespace timers {
// The earliest due time of any armed timer, or no_later_than if that is sooner.
std::int64_t NextDue(std::int64_t no_later_than);
// Runs every tick that is due at `now`. An exception escaping a handler goes
// to `report`, and the other timers still get their ticks.
void DeliverDue(std::int64_t now, void (*report)(const std::exception&));
}  // namespace timers
