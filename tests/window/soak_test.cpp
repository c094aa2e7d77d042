// Long runs: memory, descriptors, the timer's rhythm and the priority promise,
// watched from outside through /proc, with the raise granted (root) and
// refused (an unprivileged user), both copies running side by side.
// ZARNCPU_SOAK_SECONDS sets the length; the test command runs it for 60 s.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "tests/support/face_checks.h"
#include "tests/support/realtime_watch.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ZARNCPU_BINARY;

int SoakSeconds() {
  const char* setting = std::getenv("ZARNCPU_SOAK_SECONDS");
  return setting ? std::max(10, std::atoi(setting)) : 60;
}

int OpenDescriptors(pid_t pid) {
  DIR* fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!fds) return -1;
  int count = 0;
  while (readdir(fds)) ++count;
  closedir(fds);
  return count - 2;
}

// What one copy did while it was watched.
struct Watch {
  Child child;
  Window window = 0;
  std::vector<Clock::time_point> raises;  // each time the priority went up
  std::vector<std::chrono::milliseconds> raised_for;
  Scheduling saved{};
  int samples_away_from_saved = 0;  // samples in a state no step of the probe leaves
  int samples_between_steps = 0;    // the class raised, the thread not (yet, or no more)
  long rss_start = 0, rss_end = 0;
  int fds_start = 0, fds_end = 0;
  bool raised = false;
  bool watching = false;                       // the first sample seen
  std::optional<Clock::time_point> raised_at;  // none: the raise began before the watch
};

void Sample(Watch& w) {
  const auto scheduling = ReadScheduling(w.child.pid);
  if (!scheduling) return;
  const bool highest = scheduling->policy == kPolicyFifo && scheduling->nice == -20;
  const bool saved = scheduling->policy == w.saved.policy && scheduling->nice == w.saved.nice;
  // The class goes up before the thread and comes down after it, so for a
  // few microseconds on either side only the class is raised.
  const bool between = scheduling->policy == w.saved.policy && scheduling->nice == -20;
  if (between) ++w.samples_between_steps;
  if (!highest && !saved && !between) ++w.samples_away_from_saved;
  const auto now = Clock::now();
  // Only whole measurements count: one already on at the first sample is let go.
  if (highest && !w.raised && w.watching) {
    w.raises.push_back(now);
    w.raised_at = now;
  }
  if (!highest && w.raised && w.raised_at)
    w.raised_for.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - *w.raised_at));
  if (!highest) w.raised_at.reset();
  w.raised = highest;
  w.watching = true;
}

TEST(Soak, PriorityRaisedOnlyInsideMeasurementsMemoryAndDescriptorsFlatTicksEveryTwoSeconds) {
  if (geteuid() != 0) GTEST_SKIP() << "the granted case needs root (CI runs as root)";
  ASSERT_TRUE(NobodyAvailable()) << "setpriv and the user nobody are needed";
  XSession session;
  Watch granted, refused;
  granted.child = session.Launch({kProgram});
  refused.child = session.Launch(AsNobody({kProgram}));
  // Read at once: the first measurement comes two seconds after start-up at
  // the earliest, however long the window then takes to show.
  for (Watch* w : {&granted, &refused}) w->saved = *ReadScheduling(w->child.pid);
  for (Watch* w : {&granted, &refused}) {
    w->window = session.WaitForWindow(w->child.pid, 10s);
    ASSERT_NE(w->window, 0u) << ReadFile(w->child.stderr_path);
  }
  // Memory and descriptors from the first reading on, once its text is drawn.
  for (Watch* w : {&granted, &refused}) {
    ASSERT_TRUE(WaitForReading(session, w->window, w->child, 20s)) << "no first reading";
  }
  for (Watch* w : {&granted, &refused}) {
    w->rss_start = std::atol(ProcStatusField(w->child.pid, "VmRSS").c_str());
    w->fds_start = OpenDescriptors(w->child.pid);
  }
  {
    // Watched at a real-time priority, a raise is seen to end on time.
    const RealtimeWatch watch;
    const auto end = Clock::now() + std::chrono::seconds(SoakSeconds());
    while (Clock::now() < end) {
      Sample(granted);
      Sample(refused);
      std::this_thread::sleep_for(2ms);
    }
  }
  for (Watch* w : {&granted, &refused}) {
    w->rss_end = std::atol(ProcStatusField(w->child.pid, "VmRSS").c_str());
    w->fds_end = OpenDescriptors(w->child.pid);
  }
  // The refused copy still shows readings.
  EXPECT_GT(CountBlue(session.Capture(refused.window), true), 20);
  EXPECT_GT(CountBlue(session.Capture(granted.window), true), 20);

  std::printf("granted: rss %ld -> %ld KiB, fds %d -> %d, %zu raises, longest %lld ms\n", granted.rss_start,
              granted.rss_end, granted.fds_start, granted.fds_end, granted.raises.size(),
              granted.raised_for.empty()
                  ? 0LL
                  : static_cast<long long>(
                        std::max_element(granted.raised_for.begin(), granted.raised_for.end())->count()));
  std::printf("granted: %d samples caught between the two raises or the two restores\n",
              granted.samples_between_steps);
  std::printf("refused: rss %ld -> %ld KiB, fds %d -> %d, %zu raises\n", refused.rss_start, refused.rss_end,
              refused.fds_start, refused.fds_end, refused.raises.size());

  EXPECT_EQ(granted.saved.policy, kPolicyOther);
  EXPECT_EQ(granted.samples_away_from_saved, 0);
  EXPECT_EQ(refused.samples_away_from_saved, 0);
  EXPECT_TRUE(refused.raises.empty()) << "an unprivileged copy cannot raise its priority";

  // A raise per tick, every 2000 ms, each lasting about one measurement. The
  // raises are seen by sampling /proc, late by however long a busy machine
  // keeps this test from running: single gaps get room for that, while
  // their mean, whose sampling delays do not add up, holds the timer to its
  // grid.
  const std::size_t expected_ticks = static_cast<std::size_t>(SoakSeconds() / 2);
  EXPECT_GE(granted.raises.size() + 1, expected_ticks);
  EXPECT_LE(granted.raises.size(), expected_ticks + 1);
  for (std::size_t i = 1; i < granted.raises.size(); ++i) {
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(granted.raises[i] - granted.raises[i - 1]);
    EXPECT_NEAR(static_cast<double>(gap.count()), 2000.0, 400.0) << "tick " << i;
  }
  if (granted.raises.size() > 2) {
    const auto span =
        std::chrono::duration_cast<std::chrono::milliseconds>(granted.raises.back() - granted.raises.front());
    EXPECT_NEAR(static_cast<double>(span.count()) / static_cast<double>(granted.raises.size() - 1), 2000.0,
                20.0)
        << "the ticks drift off the 2000 ms grid";
  }
  // A measurement blocks the program for 510 ms and a few, however late its
  // pause wakes: the probe never counts twice. The bound leaves a stalled
  // virtual machine room; a probe that raised only around its settle sleep,
  // or paused twice, fails.
  std::vector<std::chrono::milliseconds> raised_for = granted.raised_for;
  std::sort(raised_for.begin(), raised_for.end());
  if (!raised_for.empty()) {
    std::printf("granted: blocked (raised, seen from /proc) for %lld ms median, %lld ms worst of %zu\n",
                static_cast<long long>(raised_for[raised_for.size() / 2].count()),
                static_cast<long long>(raised_for.back().count()), raised_for.size());
  }
  for (const auto raised : raised_for) {
    EXPECT_GE(raised.count(), 300) << "raised for less than a measurement";
    EXPECT_LE(raised.count(), 700) << "raised beyond one measurement";
  }
  if (!raised_for.empty()) {
    EXPECT_LE(raised_for[raised_for.size() / 2].count(), 600)
        << "most measurements took longer than one pause";
  }

  for (Watch* w : {&granted, &refused}) {
    EXPECT_EQ(w->fds_end, w->fds_start);
    EXPECT_LE(w->rss_end - w->rss_start, 256) << "resident memory grew";
    session.RequestClose(w->window);
    EXPECT_EQ(WaitExit(w->child, 5s), 0);
  }
}

}  // namespace
}  // namespace window_test
