// A periodic tick delivered through the message loop. It falls due every
// Interval from the moment it was armed; a tick that falls due while a
// handler runs is delivered once when the loop is back, never queued twice.
#pragma once

#include <cstdint>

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
