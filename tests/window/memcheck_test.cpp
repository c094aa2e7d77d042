// Ten seconds of the real program under valgrind's memcheck: no invalid
// access, and no leak of the program's own. What the X and font libraries
// keep for themselves is suppressed, and listed in x_libraries.supp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/processes.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

TEST(Memcheck, TenSecondsOfRunningLeakNothingOfTheProgramsOwn) {
  // A log of this run's own, so another user's earlier run cannot block it.
  const std::string log = MakeTestFile("memcheck");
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
  // From the first line that starts with `first` to the end of the first
  // line after it that holds `last`.
  const auto excerpt = [&report](const std::string& first, const std::string& last) {
    const std::size_t begin = report.find(first);
    if (begin == std::string::npos) return std::string();
    const std::size_t found = report.find(last, begin);
    return report.substr(begin,
                         found == std::string::npos ? std::string::npos : report.find('\n', found) - begin);
  };
  std::printf("%s\n", excerpt("ERROR SUMMARY: ", "ERROR SUMMARY: ").c_str());
  std::printf("%s\n", excerpt("LEAK SUMMARY:", "suppressed:").c_str());
  EXPECT_EQ(code, 0) << report;
}

}  // namespace
}  // namespace window_test
