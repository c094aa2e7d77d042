// The platform's real probe seam (kernel priority calls, sleep, counter).
#pragma once

#include <memory>

#include "measure/pause_clock.h"
#include "measure/probe_seam.h"

enum class SleepPrecision {
  kPrecise,  // the sleep the program uses: ends within microseconds of its time
  kPlain,    // the platform's ordinary sleep, kept as the benchmark's baseline
};

// The platform's clock, counter and sleep, as the real seam uses them.
std::unique_ptr<PauseClock> MakePlatformPauseClock();

// The real seam; `clock`, where given, stands in for the platform's (a test's
// clock that wraps the real one to delay or stop it) and must outlive it.
std::unique_ptr<ProbeSeam> MakePlatformProbeSeam(SleepPrecision precision, PauseClock* clock = nullptr);
