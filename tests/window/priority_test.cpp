// An ordinary user's measurements, on the real kernel: what the scheduler
// grants through a file capability, through resource limits, and with
// neither. Each copy runs as the user nobody; root sets the grants up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/face_checks.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ZARNCPU_BINARY;
constexpr int kCapSysNice = 23;

// A copy of the program that nobody may run, granted cap_sys_nice+p.
class GrantedCopy {
 public:
  GrantedCopy() {
    char dir[] = "/tmp/zarncpu-grant-XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    chmod(dir, 0755);
    path_ = dir_ + "/zarncpu";
    std::filesystem::copy_file(kProgram, path_);
    chmod(path_.c_str(), 0755);
    granted_ = std::system(("setcap cap_sys_nice+p " + path_).c_str()) == 0;
  }
  ~GrantedCopy() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool Granted() const { return granted_; }
  const std::string& Path() const { return path_; }

 private:
  std::string dir_, path_;
  bool granted_ = false;
};

struct UserCase {
  const char* how;
  std::vector<std::string> argv;
  std::string locale;
  // Expected while measuring; nice 0 and policy 0 mean nothing is raised.
  int nice_measuring, policy_measuring, priority_measuring;
};

// What one copy was seen doing.
struct Seen {
  Child child;
  Window window = 0;
  Scheduling saved{};
  std::vector<Scheduling> raised;  // a sample from each measurement
  int back_to_saved = 0;           // measurements seen to end where they began
  int samples_elsewhere = 0;       // neither saved nor the expected raise
  std::vector<unsigned long long> effective_between_ticks;
  bool measuring = false;
  Clock::time_point ended_at{};
};

bool Same(const Scheduling& a, const Scheduling& b) {
  return a.nice == b.nice && a.policy == b.policy && a.realtime_priority == b.realtime_priority;
}

TEST(Priority, AnOrdinaryUserMeasuresAtTheHighestPriorityItIsGranted) {
  if (geteuid() != 0) GTEST_SKIP() << "granting a user a capability or limits needs root (CI runs as root)";
  ASSERT_TRUE(NobodyAvailable()) << "setpriv and the user nobody are needed";
  ASSERT_EQ(std::system("locale -a | grep -qix 'de_DE.utf8'"), 0) << "the setup generates de_DE.UTF-8";
  GrantedCopy copy;
  ASSERT_TRUE(copy.Granted()) << "setcap failed on /tmp";

  std::vector<UserCase> cases;
  {
    // With the file capability: nice -20 and FIFO's top, in the kernel's
    // secure mode, which must not cost the window its locale.
    cases.push_back({"cap_sys_nice+p", AsNobody({copy.Path()}, true), "de_DE.UTF-8", -20, kPolicyFifo, 99});
  }
  cases.push_back({"nothing granted", AsNobody({kProgram}), "C.UTF-8", 0, 0, 0});
  if (std::system("prlimit --rtprio=50 --nice=30 true 2>/dev/null") == 0) {
    std::vector<std::string> argv = {"prlimit", "--rtprio=50", "--nice=30"};
    const auto as_nobody = AsNobody({kProgram});
    argv.insert(argv.end(), as_nobody.begin(), as_nobody.end());
    cases.push_back({"RLIMIT_RTPRIO 50, RLIMIT_NICE 30", argv, "C.UTF-8", -10, kPolicyFifo, 50});
  } else {
    std::printf(
        "skipped RLIMIT_RTPRIO 50 / RLIMIT_NICE 30: root here cannot raise hard limits "
        "(no CAP_SYS_RESOURCE); the unit table carries that case\n");
  }

  XSession session;
  std::vector<Seen> seen(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    seen[i].child = session.Launch(cases[i].argv, {{"LC_ALL", cases[i].locale}});
    // Read at once: the first measurement comes two seconds after start-up
    // at the earliest, however long the window then takes to show.
    seen[i].saved = *ReadScheduling(seen[i].child.pid);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    seen[i].window = session.WaitForWindow(seen[i].child.pid, 10s);
    ASSERT_NE(seen[i].window, 0u) << cases[i].how << ": " << ReadFile(seen[i].child.stderr_path);
  }

  // Three ticks of each copy.
  const auto end = Clock::now() + 7s;
  while (Clock::now() < end) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      Seen& s = seen[i];
      const auto now = ReadScheduling(s.child.pid);
      if (!now) continue;
      const bool raised = now->policy == kPolicyFifo;
      // The class goes up before the thread and comes down after it, so for
      // a moment only the nice value is raised; that is part of a measurement.
      const bool class_only = now->policy == s.saved.policy && now->nice == cases[i].nice_measuring;
      if (raised && !s.measuring) {
        s.raised.push_back(*now);
        s.measuring = true;
      } else if (s.measuring && Same(*now, s.saved)) {
        ++s.back_to_saved;
        s.ended_at = Clock::now();
        s.measuring = false;
      }
      if (!Same(*now, s.saved) && !raised && !class_only) ++s.samples_elsewhere;
      // Well inside the pause between two ticks.
      if (!s.measuring && s.ended_at != Clock::time_point{} && Clock::now() - s.ended_at > 300ms) {
        s.effective_between_ticks.push_back(std::stoull(ProcStatusField(s.child.pid, "CapEff"), nullptr, 16));
        s.ended_at = {};
      }
    }
    std::this_thread::sleep_for(1ms);
  }

  Image point, comma;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const UserCase& c = cases[i];
    Seen& s = seen[i];
    SCOPED_TRACE(c.how);
    EXPECT_EQ(s.saved.nice, 0);
    EXPECT_EQ(s.saved.policy, 0);
    EXPECT_EQ(s.samples_elsewhere, 0);
    if (c.policy_measuring == 0) {
      EXPECT_TRUE(s.raised.empty()) << "raised without a grant";
    } else {
      EXPECT_GE(s.raised.size(), 2u);
      for (const Scheduling& r : s.raised) {
        EXPECT_EQ(r.nice, c.nice_measuring);
        EXPECT_EQ(r.policy, c.policy_measuring);
        EXPECT_EQ(r.realtime_priority, c.priority_measuring);
      }
      EXPECT_GE(s.back_to_saved, 2) << "the saved values come back after each measurement";
      EXPECT_FALSE(s.effective_between_ticks.empty());
      for (const unsigned long long effective : s.effective_between_ticks) {
        EXPECT_EQ(effective, 0u) << "capabilities left effective between ticks (bit " << kCapSysNice
                                 << " is CAP_SYS_NICE)";
      }
    }
    const Image image = session.Capture(s.window);
    EXPECT_GT(CountBlue(image, true), 20) << "no reading";
    (c.locale == "de_DE.UTF-8" ? comma : point) = image;
    session.RequestClose(s.window);
    EXPECT_EQ(WaitExit(s.child, 5s), 0);
  }
  // A comma reaches below the digits' baseline; a point does not.
  EXPECT_GT(LowestInkRow(comma), LowestInkRow(point)) << "the granted copy lost its locale";
}

}  // namespace
}  // namespace window_test
