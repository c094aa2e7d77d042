// The programs a test starts: spawning them with an environment of the
// test's choosing, stopping them, and waiting for them to end. Everything they
// start keeps its settings, caches and logs under the build tree's test home.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace window_test {

using Clock = std::chrono::steady_clock;

// A program started by a test. Its stderr goes to a file of its own, removed
// when the Child goes.
struct Child {
  pid_t pid = -1;
  std::string stderr_path;
  Clock::time_point started;
  std::optional<int> exit_code;  // once it is known to have ended

  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();
  std::string Stderr() const;
};

// The command run as the user nobody (no groups) through setpriv; unless
// `keep_file_capabilities`, also without any capability it could inherit or
// gain from a program file.
std::vector<std::string> AsNobody(const std::vector<std::string>& command,
                                  bool keep_file_capabilities = false);
// Whether setpriv and the user nobody are there to do that.
bool NobodyAvailable();

// This process's environment with the given entries added or replaced.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes);
// own_group: the child leads a process group of its own, which takes in the
// helpers it starts (a session bus, a settings daemon), so that Stop ends them
// all.
// Every child is killed when the test process ends, however it ends (a crash
// too), but where it runs a file with capabilities, which clears that.
// `in_child` runs in the child before its exec (only calls safe after a
// fork: open, dup2), and says whether it could put things in place.
pid_t SpawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::function<bool()>& in_child, bool own_group = false);
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& stderr_path = "/dev/null", bool own_group = false);
// Ends a process (or its group) with SIGTERM, then SIGKILL; pid becomes -1.
void Stop(pid_t& pid, bool group = false);

// The program a test runs: ZARNCPU_PROGRAM when set (an installed copy, say),
// otherwise the one this build made.
std::string ProgramUnderTest(const std::string& built);

// Waits for a child to end; returns its exit code, 128 + signal if a signal
// ended it, or nullopt on time-out (the child is then killed).
std::optional<int> WaitExit(Child& child, std::chrono::milliseconds timeout, bool* core_dumped = nullptr);
std::string ReadFile(const std::string& path);
// A new empty file of the test's own in the build tree (test-home/tmp), by
// its path; removing it is the caller's. What a killed run leaves stays in
// the build tree, not in /tmp.
std::string MakeTestFile(const std::string& prefix);

}  // namespace window_test
