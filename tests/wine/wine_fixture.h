// What the Wine tests share: where each build runs, its prefix, running
// programs and the helper wintools inside it, and the fixture.
//
// Every test runs twice: with the 32-bit executable that ships and with the
// 64-bit build of the same source. The 32-bit one runs under Wine's 32-bit
// loader: natively where the kernel runs 32-bit code, and elsewhere under
// qemu's user-mode emulation, through a binfmt_misc entry of the test's own
// that lives as long as the test (ZARNCPU_WINE_ROUTE=emulated takes that route
// on any machine). The entry is there before the prefix is laid out, so that
// Wine lays out its 32-bit system folder too; Wine's own services run
// natively as 64-bit programs in that 64-bit prefix.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/face_checks.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"
#include "tests/wine/i386_emulation.h"

namespace window_test {

inline const std::string kTitle = "Zarn CPU 1.00";

enum class Build { k32, k64 };

// How a test's name in ctest shows the build it runs.
inline void PrintTo(Build build, std::ostream* out) { *out << (build == Build::k32 ? "i686" : "x86_64"); }

// How one build's programs run, and which Wine looks things up for the tests.
struct Wine {
  std::string route;                // for the log: native 32-bit, emulated 32-bit, 64-bit
  std::vector<std::string> loader;  // what runs the build's programs
  std::string dir;                  // where zarncpu.exe, wintools.exe and the fault program are
  std::string prefix;               // a Windows prefix of the tests' own
  std::map<std::string, std::string> environment;  // beyond the prefix's own
  // The window lookups and the font helper need not be the build under
  // test: under emulation they run as the 64-bit helper, natively.
  std::vector<std::string> helper_loader;
  std::string helper_dir;
  // ZARNCPU_WINDOWS_EXE picks another 32-bit copy (the one unpacked from the zip).
  std::string Exe(Build build) const {
    const char* chosen = std::getenv("ZARNCPU_WINDOWS_EXE");
    return build == Build::k32 && chosen && *chosen ? chosen : dir + "/zarncpu.exe";
  }
  std::string FaultProgram() const { return dir + "/zarncpu_fault.exe"; }
};

// Where one build runs here, or why it cannot.
struct Route {
  std::optional<Wine> wine;
  std::string why_not;
  bool emulated = false;  // the 32-bit side runs under qemu (for the 64-bit build too: they share a prefix)
};

// The route of each build, picked once.
const Route& TheRoute(Build build);

// The environment that runs the build's programs in its prefix.
std::map<std::string, std::string> WineEnvironment(const Wine& wine);

// Runs a command with the prefix's environment; returns its output and sets
// its exit code.
std::string RunIn(const Wine& wine, const std::string& display, const std::vector<std::string>& command,
                  int* exit_code, bool with_stderr = false);

// The helper of the build under test (for what it measures itself), or the
// quicker one that looks at windows and fonts.
std::string RunTools(const Wine& wine, const std::string& display, const std::vector<std::string>& arguments,
                     int* exit_code, bool own_build = false);

// A helper that runs while the test goes on, its output into a file.
class RunningHelper {
 public:
  RunningHelper(const Wine& wine, const std::string& display, const std::vector<std::string>& command,
                const std::string& name);
  ~RunningHelper() {
    Finish();
    std::filesystem::remove(path_);
  }
  RunningHelper(const RunningHelper&) = delete;
  RunningHelper& operator=(const RunningHelper&) = delete;
  bool Started() const { return shell_ != nullptr; }
  // Whether the helper says `word` within the time (a 32-bit helper under
  // qemu takes half a minute to start on a busy machine).
  bool WaitFor(const std::string& word, std::chrono::seconds timeout) const {
    return WaitUntil([&] { return Output().find(word) != std::string::npos; }, timeout);
  }
  // Waits for the helper to end (it gives up by itself); its exit status.
  int Finish() {
    const int status = shell_ ? pclose(shell_) : -1;
    shell_ = nullptr;
    return status;
  }
  std::string Output() const { return ReadFile(path_); }

 private:
  std::string path_;
  FILE* shell_ = nullptr;
};

// Lays out the prefix (and the emulator's entry where the 32-bit side is
// emulated) before each test, and ends the prefix's server after it.
class WineTest : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override;
  void TearDown() override;
  const Wine& wine() const { return *TheRoute(GetParam()).wine; }
  std::string Exe() const { return wine().Exe(GetParam()); }
  std::vector<std::string> Command(const std::string& program) const {
    std::vector<std::string> command = wine().loader;
    command.push_back(program);
    return command;
  }

 private:
  static bool HasSystemFolder32(const std::filesystem::path& prefix) {
    return std::filesystem::exists(prefix / "drive_c/windows/syswow64/kernel32.dll");
  }
  std::unique_ptr<I386Emulation> emulation_;
};

// Where the client area lies in the Wine window (from inside Windows), or
// nothing when the helper cannot find the window.
std::optional<Box> ClientArea(const Wine& wine, const XSession& session);

// The client area, captured until the reading shows or the time is up.
Image WaitForClientReading(XSession& session, Window window, const Box& client, std::chrono::seconds timeout);

}  // namespace window_test
