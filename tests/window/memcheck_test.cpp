// Ten seconds of the real program under valgrind's memcheck: no invalid
// access, and no leak of the program's own. What the X and font libraries
// keep for themselves is suppressed, and listed in x_libraries.supp.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

TEST(Memcheck, TenSecondsOfRunningLeakNothingOfTheProgramsOwn) {
  const std::string log = std::string(::testing::TempDir()) + "zarncpu-memcheck.log";
  XSession session;
  Child child =
      session.Launch({"valgrind", "--tool=memcheck", "--leak-check=full",
                      "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect",
                      "--suppressions=" ZARNCPU_SOURCE_DIR "/tests/window/x_libraries.supp",
                      "--error-exitcode=99", "--log-file=" + log, ZARNCPU_BINARY});
  const Window window = session.WaitForWindow(child.pid, 60s);
  ASSERT_NE(window, 0u) << ReadFile(child.stderr_path);
  std::this_thread::sleep_for(10s);
  session.RequestClose(window);
  const auto code = WaitExit(child, 60s);
  const std::string report = ReadFile(log);
  std::smatch summary;
  std::regex_search(report, summary, std::regex("ERROR SUMMARY: [^\\n]*"));
  std::printf("%s\n", summary.str().c_str());
  std::smatch leaks;
  if (std::regex_search(report, leaks, std::regex("LEAK SUMMARY:[\\s\\S]*?suppressed:[^\\n]*"))) {
    std::printf("%s\n", leaks.str().c_str());
  }
  EXPECT_EQ(code, 0) << report;
}

}  // namespace
}  // namespace window_test
