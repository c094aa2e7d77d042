// Ten seconds of the real program under valgrind's memcheck: no invalid
// access, and no leak of the program's own. What the X and font libraries
// keep for themselves is suppressed, and listed in x_libraries.supp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

TEST(Memcheck, TenSecondsOfRunningLeakNothingOfTheProgramsOwn) {
  // A log of this run's own, so another user's earlier run cannot block it.
  char log_path[] = "/tmp/zarncpu-memcheck-XXXXXX";
  const int fd = mkstemp(log_path);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string log = log_path;
  struct RemoveLog {
    std::string path;
    ~RemoveLog() { unlink(path.c_str()); }
  } remove_log{log};
  XSession session;
  Started program =
      session.Start({"valgrind", "--tool=memcheck", "--leak-check=full",
                     "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect",
                     "--suppressions=" ZARNCPU_SOURCE_DIR "/tests/window/x_libraries.supp",
                     "--error-exitcode=99", "--log-file=" + log, ZARNCPU_BINARY},
                    {}, 60s);
  ASSERT_NE(program.window, 0u) << program.failure << ReadFile(log);
  std::this_thread::sleep_for(10s);
  session.RequestClose(program.window);
  const auto code = WaitExit(program.child, 60s);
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
