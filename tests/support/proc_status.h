// What /proc tells of a process: its scheduling and its status fields.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace window_test {

// Scheduling policies as /proc/PID/stat shows them.
inline constexpr int kPolicyOther = 0, kPolicyFifo = 1;

// Fields of /proc/PID/stat: nice (19th), realtime priority (40th) and policy (41st).
struct Scheduling {
  int nice = 0, policy = 0, realtime_priority = 0;
};
std::optional<Scheduling> ReadScheduling(pid_t pid);
// The value of one field of /proc/PID/status ("VmRSS", "CapEff"), trimmed;
// empty when the process or the field is gone.
std::string ProcStatusField(pid_t pid, const std::string& field);
// Milliseconds the process has run on a processor (/proc/PID/schedstat).
double CpuMilliseconds(pid_t pid);

}  // namespace window_test
