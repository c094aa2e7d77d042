// The platform's real clock and priority control.
#pragma once

#include <memory>

#include "measure/priority_control.h"
#include "measure/probe_clock.h"

std::unique_ptr<ProbeClock> MakePlatformClock();
std::unique_ptr<PriorityControl> MakePlatformPriorityControl();
