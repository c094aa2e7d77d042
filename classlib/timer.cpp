#include "classlib/timer.h"

#include "classlib/application.h"
#include "classlib/backend.h"

TTimer::~TTimer() {
  if (armed_ && Application) Application->UnregisterTimer(this);
}

void TTimer::SetInterval(unsigned milliseconds) {
  interval_ = milliseconds;
  UpdateTimer();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  on_timer_ = std::move(handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  const bool should_run = enabled_ && interval_ > 0 && on_timer_ != nullptr;
  if (armed_ && Application) Application->UnregisterTimer(this);
  armed_ = false;
  if (!should_run) return;
  armed_ = true;
  armed_at_ = backend::NowMilliseconds();
  next_due_ = armed_at_ + interval_;
  if (Application) Application->RegisterTimer(this);
}

bool TTimer::DeliverIfDue(std::int64_t now) {
  if (!armed_ || now < next_due_) return false;
  // Every due point up to now collapses into this one tick; the next stays on
  // the grid that started when the timer was armed.
  const std::int64_t periods_passed = (now - armed_at_) / interval_;
  next_due_ = armed_at_ + (periods_passed + 1) * static_cast<std::int64_t>(interval_);
  on_timer_(this);
  return true;
}
