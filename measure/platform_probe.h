// The platform's real probe seam (kernel priority calls, sleep, counter).
#pragma once

#include <memory>

#include "measure/probe_seam.h"

enum class SleepPrecision {
  kPrecise,  // the sleep the program uses: ends within microseconds of its time
  kPlain,    // the platform's ordinary sleep, kept as the benchmark's baseline
};

std::unique_ptr<ProbeSeam> MakePlatformProbeSeam(SleepPrecision precision);
