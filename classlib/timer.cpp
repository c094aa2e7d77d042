#include "classlib/timer.h"

#include <algorithm>
#include <vector>

#include "classlib/backend.h"

namespace {
std::vector<TTimer*> armed_timers;
}  // namespace

std::int64_t timers::NextDue(std::int64_t no_later_than) {
  for (const TTimer* timer : armed_timers) no_later_than = std::min(no_later_than, timer->NextDue());
  return no_later_than;
}

void timers::DeliverDue(std::int64_t now, void (*report)(const std::exception&)) {
  // A handler may arm or stop timers, or run a modal loop that delivers
  // ticks itself: walk a copy, skipping timers disarmed meanwhile.
  const std::vector<TTimer*> snapshot = armed_timers;
  for (TTimer* timer : snapshot) {
    if (std::find(armed_timers.begin(), armed_timers.end(), timer) == armed_timers.end()) continue;
    try {
      timer->DeliverIfDue(now);
    } catch (const std::exception& error) {
      report(error);
    }
  }
}

TTimer::~TTimer() {
  if (armed_) std::erase(armed_timers, this);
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
  if (armed_) std::erase(armed_timers, this);
  armed_ = false;
  if (!should_run) return;
  armed_ = true;
  armed_at_ = backend::NowMilliseconds();
  next_due_ = armed_at_ + interval_;
  armed_timers.push_back(this);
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
