// The one Linux event wait over the sources that register with it: pipes
// stand in for the window system's connection and the buses.
#include "classlib/linux/event_wait.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using linux_backend::AddEventSource;
using linux_backend::EventSource;
using linux_backend::RemoveEventSource;
using linux_backend::SourceId;

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

// Long enough never to be reached when the wait works.
constexpr std::int64_t kNeverMilliseconds = 60'000;

// A pipe polled for reading; each dispatch is recorded by name, and one
// that finds a byte reads it and counts as handled.
struct PipeSource {
  std::string name;
  std::vector<std::string>* log;
  int ends[2] = {-1, -1};
  SourceId id = 0;
  PipeSource(std::string source_name, std::vector<std::string>* shared_log)
      : name(std::move(source_name)), log(shared_log) {
    EXPECT_EQ(pipe(ends), 0);
  }
  ~PipeSource() {
    RemoveEventSource(id);
    close(ends[0]);
    close(ends[1]);
  }
  void Write() { ASSERT_EQ(write(ends[1], "x", 1), 1); }
  EventSource Hooks() {
    return {.handle_pending = {},
            .prepare =
                [this](std::vector<pollfd>& fds) {
                  fds.push_back({ends[0], POLLIN, 0});
                  return true;
                },
            .dispatch = [this](const pollfd* fds, std::size_t count) { return Dispatch(fds, count); }};
  }
  bool Dispatch(const pollfd* fds, std::size_t count) {
    if (count != 1 || !(fds[0].revents & POLLIN)) return false;
    char byte = 0;
    EXPECT_EQ(read(ends[0], &byte, 1), 1);
    log->push_back(name);
    return true;
  }
  void Register() { id = AddEventSource(Hooks()); }
};

TEST(EventWait, EachSourceHearsItsOwnDescriptorsAndTheWaitReturnsOnceOneHandledSomething) {
  std::vector<std::string> log;
  PipeSource a("a", &log), b("b", &log), c("c", &log);
  a.Register();
  b.Register();
  c.Register();
  b.Write();
  linux_backend::WaitForEvents(Now() + kNeverMilliseconds);
  EXPECT_EQ(log, std::vector<std::string>{"b"});
  a.Write();
  c.Write();
  linux_backend::WaitForEvents(Now() + kNeverMilliseconds);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(EventWait, SourcesAddedAndRemovedFromAHookTakeEffectAtOnceAndFromTheNextTurn) {
  std::vector<std::string> log;
  PipeSource first("first", &log), removed("removed", &log), added("added", &log);
  // The first source's handler removes the second (ready in the same turn,
  // never to be called again) and adds a third.
  first.id = AddEventSource({.handle_pending = {},
                             .prepare = first.Hooks().prepare,
                             .dispatch = [&](const pollfd* fds, std::size_t count) {
                               const bool handled = first.Dispatch(fds, count);
                               if (handled && !added.id) {
                                 RemoveEventSource(std::exchange(removed.id, 0));
                                 added.Register();
                               }
                               return handled;
                             }});
  removed.Register();
  removed.Write();
  first.Write();
  linux_backend::WaitForEvents(Now() + kNeverMilliseconds);
  EXPECT_EQ(log, std::vector<std::string>{"first"});
  added.Write();
  linux_backend::WaitForEvents(Now() + kNeverMilliseconds);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
}

TEST(EventWait, EventsThatCameInWhilePreparingAreHandledWithoutSleeping) {
  // As a connection whose read cannot be prepared since events are queued:
  // the turn polls nothing, the prepared reads of the others are cancelled
  // (dispatched with nothing), and the queue is handled before any sleep.
  std::vector<std::string> log;
  bool queued = true;
  std::vector<short> other_saw;
  PipeSource other("other", &log);
  const SourceId connection = AddEventSource({.handle_pending =
                                                  [&] {
                                                    if (!queued || log.empty()) return false;
                                                    queued = false;
                                                    log.push_back("queue handled");
                                                    return true;
                                                  },
                                              .prepare =
                                                  [&](std::vector<pollfd>&) {
                                                    log.push_back("prepare refused");
                                                    return !queued;
                                                  },
                                              .dispatch = {}});
  other.id = AddEventSource({.handle_pending = {},
                             .prepare = other.Hooks().prepare,
                             .dispatch = [&](const pollfd* fds, std::size_t count) {
                               other_saw.push_back(count ? fds[0].revents : -1);
                               return false;
                             }});
  other.Write();  // ready, but not polled in a turn that does not sleep
  linux_backend::WaitForEvents(Now() + kNeverMilliseconds);
  EXPECT_EQ(log, (std::vector<std::string>{"prepare refused", "queue handled"}));
  EXPECT_EQ(other_saw, std::vector<short>{0});
  RemoveEventSource(connection);
}

TEST(EventWait, WaitingOnOneSourceAloneLeavesTheOthersWaiting) {
  std::vector<std::string> log;
  PipeSource answer("answer", &log), window("window", &log);
  window.Register();
  answer.Register();
  window.Write();
  answer.Write();
  linux_backend::WaitForSourceAlone(answer.id, Now() + kNeverMilliseconds, [&] { return !log.empty(); });
  EXPECT_EQ(log, std::vector<std::string>{"answer"});
  linux_backend::WaitForEvents(Now() + kNeverMilliseconds);
  EXPECT_EQ(log, (std::vector<std::string>{"answer", "window"}));
}

TEST(EventWait, ADeadlineThatPassesWithNothingToHandleEndsTheWait) {
  std::vector<std::string> log;
  PipeSource idle("idle", &log);
  idle.Register();
  const std::int64_t deadline = Now() + 20;
  linux_backend::WaitForEvents(deadline);
  EXPECT_GE(Now(), deadline);
  EXPECT_TRUE(log.empty());
}

}  // namespace
