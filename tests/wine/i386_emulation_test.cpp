// The emulator's entry in the machine-wide binfmt_misc table: there while its
// owner lives, gone however the owner ends; and the kernel's own answer about
// 32-bit code unchanged by it.
#include "tests/wine/i386_emulation.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/waits.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

// A process that keeps a binfmt_misc mount of its own (in a private mount
// namespace) while it lives, as systemd keeps one on most machines: the
// table then outlives the guardian's own mount, and only a removal takes an
// entry out. The table is read through the witness's view of the files.
class Witness {
 public:
  Witness() {
    int ready[2];
    if (pipe(ready) != 0 || pipe(hold_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold_[1]);
      const bool mounted = unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                           mount("binfmt_misc", kTable, "binfmt_misc", 0, nullptr) == 0;
      const char said = mounted ? 'y' : 'n';
      [[maybe_unused]] ssize_t written = write(ready[1], &said, 1);
      char byte;
      [[maybe_unused]] ssize_t got = read(hold_[0], &byte, 1);  // until the test lets go
      _exit(0);
    }
    close(ready[1]);
    close(hold_[0]);
    char said = 0;
    mounted_ = pid_ > 0 && read(ready[0], &said, 1) == 1 && said == 'y';
    close(ready[0]);
  }
  ~Witness() {
    close(hold_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Mounted() const { return mounted_; }
  bool EntryExists(const std::string& name) const {
    struct stat entry;
    return stat(("/proc/" + std::to_string(pid_) + "/root" + kTable + "/" + name).c_str(), &entry) == 0;
  }

 private:
  static constexpr const char* kTable = "/proc/sys/fs/binfmt_misc";
  int hold_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool mounted_ = false;
};

// The name the entry of a process of this number has.
std::string EntryOf(pid_t pid) { return "zarncpu-i386-" + std::to_string(pid); }

enum class Ending { kReleased, kKilled, kGroupKilled };

// An owner process registers, says so through a pipe, and waits to be ended.
TEST(I386Emulation, EntryLivesWithItsOwnerAndGoesHoweverTheOwnerEnds) {
  const struct {
    const char* what;
    Ending ending;
  } cases[] = {{"released", Ending::kReleased},
               {"killed", Ending::kKilled},
               {"its process group killed, as ctest does at a time-out", Ending::kGroupKilled}};
  const Witness witness;
  if (!witness.Mounted()) GTEST_SKIP() << "binfmt_misc cannot be mounted here (needs root)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t owner = fork();
    if (owner == 0) {
      setpgid(0, 0);
      close(ready[0]);
      close(release[1]);
      std::string why_not;
      auto entry = I386Emulation::Register(&why_not);
      const char said = entry ? 'y' : 'n';
      [[maybe_unused]] ssize_t written = write(ready[1], &said, 1);
      if (!entry) _exit(1);
      char byte;
      [[maybe_unused]] ssize_t got = read(release[0], &byte, 1);  // until the test closes its end
      entry.reset();
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char said = 0;
    ASSERT_EQ(read(ready[0], &said, 1), 1);
    close(ready[0]);
    if (said != 'y') {
      close(release[1]);
      waitpid(owner, nullptr, 0);
      GTEST_SKIP() << "qemu cannot be registered here (needs root and qemu-user-static)";
    }
    EXPECT_TRUE(witness.EntryExists(EntryOf(owner))) << "no entry while its owner lives";
    switch (c.ending) {
      case Ending::kReleased: close(release[1]); break;
      case Ending::kKilled: kill(owner, SIGKILL); break;
      case Ending::kGroupKilled: kill(-owner, SIGKILL); break;
    }
    waitpid(owner, nullptr, 0);
    if (c.ending != Ending::kReleased) close(release[1]);
    EXPECT_TRUE(WaitUntil([&] { return !witness.EntryExists(EntryOf(owner)); }, 10s))
        << "the entry outlived its owner";
  }
}

// The kernel's answer is its own even while an emulator is registered for
// every ordinary i386 program, which then runs.
TEST(I386Emulation, KernelsOwnAnswerIsNotTheEmulators) {
  const std::string scratch = std::string(ZARNCPU_WINE_TEMP);
  std::filesystem::create_directories(scratch);
  const bool kernel = KernelRunsI386Code(scratch);
  std::string why_not;
  auto entry = I386Emulation::Register(&why_not);
  if (!entry) GTEST_SKIP() << "qemu cannot be registered here: " << why_not;
  EXPECT_EQ(KernelRunsI386Code(scratch), kernel);
  // An ordinary i386 program (Wine's loader) runs, through the kernel or the
  // emulator.
  if (access("/usr/lib/wine/wine", X_OK) == 0) {
    EXPECT_EQ(std::system("/usr/lib/wine/wine --version >/dev/null 2>&1"), 0);
  }
}

}  // namespace
}  // namespace window_test
