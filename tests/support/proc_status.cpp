// What /proc tells of a process the tests started.
#include "tests/support/proc_status.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/processes.h"

namespace window_test {

std::string ProcStatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // A match at position 0 including the colon takes whole names only: "Cpus_allowed" does not
    // match the line "Cpus_allowed_list:".
    if (line.rfind(field + ":", 0) != 0) continue;
    const auto begin = line.find_first_not_of(" \t", field.size() + 1);
    return begin == std::string::npos ? "" : line.substr(begin);
  }
  return "";
}

std::optional<Scheduling> ReadScheduling(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself hold spaces or a ')', so counting starts
  // after the last one.
  const auto end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::vector<std::string> values;
  for (std::string field; fields >> field;) values.push_back(field);
  // values[0] is field 3 (state); nice is field 19, rt_priority 40, policy 41.
  if (values.size() < 39) return std::nullopt;
  // An index is the field number minus 3, so policy, field 41, is values[38]. The order follows
  // Scheduling's members, with policy before the priority.
  return Scheduling{std::stoi(values[16]), std::stoi(values[38]), std::stoi(values[37])};
}

double CpuMilliseconds(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  // Stays 0 when the file cannot be read, which looks the same as a process that has not run yet.
  double nanoseconds = 0;  // the first field
  schedstat >> nanoseconds;
  return nanoseconds / 1e6;
}

}  // namespace window_test
