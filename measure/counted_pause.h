// The probe's two pauses, written once over the platform's PauseClock.
#pragma once

#include <cstdint>

#include "measure/pause_clock.h"
#include "measure/probe_seam.h"

// Sleeps for at least `duration` by the clock, going back to sleep when a
// signal cuts the sleep short. Returns how late it woke (0 if the clock
// failed, when it sleeps the time on the platform's sleep alone).
std::int64_t SleepAtLeast(PauseClock& clock, std::int64_t duration_nanoseconds);

// Counts the counter across the platform's plain sleep of `duration`, timed
// by nothing: the benchmark's baseline, and what a pause falls back on when
// its clock fails at once.
PauseCount CountAcrossPlainSleep(PauseClock& clock, std::int64_t duration_nanoseconds);

// Counts the counter across a pause of `duration`. Each end is a tight pair:
// the opening counter read between two clock reads (the tightest of a few, so
// that code last run a tick ago is warm), the closing one in the spin that
// watches the deadline, between the clock read before it and the one that
// shows the deadline passed. The pause sleeps coarsely until spin_margin
// before its deadline, or the clock's least margin if that is more. It opens
// no sooner than start_after from now.
//
// A clock that fails or stops cannot hold the pause: the sleep then ends on
// the platform's sleep alone, and the spin on the counter, which goes on where
// the clock stood still; the count comes back untimed.
PauseCount CountAcrossPause(PauseClock& clock, std::int64_t duration_nanoseconds,
                            std::int64_t spin_margin_nanoseconds, std::int64_t start_after_nanoseconds = 0);
