// The clock-rate probe: one reading of the processor's clock rate in MHz.
#pragma once

// Counts time-stamp-counter ticks across a 500 ms pause taken at the highest
// process and thread priority, and returns them per microsecond of the pause
// as a raw monotonic clock measured it. Blocks the calling thread for at
// least 510 ms; always returns a number.
double MeasureCpuSpeed();
