#include "tests/wine/i386_emulation.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

namespace window_test {
namespace {

const std::string kEmulator = "/usr/bin/qemu-i386-static";
const char kTable[] = "/proc/sys/fs/binfmt_misc";
// i386 executables and shared objects, matched as Debian's own qemu entries
// match them (the kernel reads the escapes).
const char kMagic[] = R"(\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00)";
const char kMask[] = R"(\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff)";

// A static i386 program that exits with 0: the ELF header, one program header
// that loads the whole file, and exit(0) through int 0x80. The last byte of
// the header's identification is padding that the kernel's loader ignores
// and every emulator's entry requires to be zero.
// clang-format off
const unsigned char kExitProgram[] = {
    0x7f, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1,              // identification
    2, 0, 3, 0, 1, 0, 0, 0,                                               // executable, i386
    0x54, 0x80, 0x04, 0x08, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        // entry, headers
    0x34, 0, 0x20, 0, 1, 0, 0, 0, 0, 0, 0, 0,                             // sizes, counts
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x04, 0x08, 0, 0x80, 0x04, 0x08,     // load at 0x8048000
    0x5d, 0, 0, 0, 0x5d, 0, 0, 0, 5, 0, 0, 0, 0, 0x10, 0, 0,              // 93 bytes, r-x
    0xb8, 1, 0, 0, 0, 0x31, 0xdb, 0xcd, 0x80};                            // mov eax, 1; xor ebx, ebx; int 0x80
// clang-format on  // mov eax, 1; xor ebx, ebx; int 0x80

// What the guardian tells the test process once it has tried to register:
// the step that failed and its errno, or zeros.
struct Report {
  int step = 0;
  int error = 0;
};
const char* const kSteps[] = {"", "making a private mount namespace", "making its mounts private",
                              "mounting binfmt_misc", "registering the entry"};

bool WriteAll(int fd, const char* text) {
  const size_t size = std::strlen(text);
  return write(fd, text, size) == static_cast<ssize_t>(size);
}

// Removes the entry at `entry_path` if it is there.
void RemoveEntry(const char* entry_path) {
  const int entry = open(entry_path, O_WRONLY | O_CLOEXEC);
  if (entry < 0) return;
  WriteAll(entry, "-1");
  close(entry);
}

// The guardian: async-signal-safe calls only, since it was forked from a
// process that may have threads.
[[noreturn]] void Guard(const char* rule, const char* register_path, const char* entry_path, int release,
                        int gone) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaction(signal, &ignore, nullptr);
  // Nothing of the test process's stays open here (its output pipe above
  // all, which ctest reads to the end) but the two pipes.
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
  const int low = release < gone ? release : gone, high = release < gone ? gone : release;
  close_range(3, low - 1, 0);
  close_range(low + 1, high - 1, 0);
  close_range(high + 1, ~0U, 0);
  [[maybe_unused]] const int moved = chdir("/");  // not to keep the build tree's folder in use

  Report report;
  if (unshare(CLONE_NEWNS) != 0) {
    report = {1, errno};
  } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    report = {2, errno};
  } else if (mount("binfmt_misc", kTable, "binfmt_misc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    report = {3, errno};
  } else {
    // An entry of this name outlived a run whose process had this number.
    RemoveEntry(entry_path);
    const int registry = open(register_path, O_WRONLY | O_CLOEXEC);
    if (registry < 0 || !WriteAll(registry, rule)) report = {4, errno};
    if (registry >= 0) close(registry);
  }
  if (write(gone, &report, sizeof report) != sizeof report || report.step != 0) _exit(1);
  char byte;
  while (read(release, &byte, 1) < 0 && errno == EINTR) {
  }
  RemoveEntry(entry_path);
  _exit(0);  // closes `gone`: the test process sees the entry gone
}

// Reads up to `size` bytes from `fd`, or fewer at end of file, waiting at
// most `timeout_ms` in all.
ssize_t ReadWithin(int fd, void* data, size_t size, int timeout_ms) {
  pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return -1;
  return read(fd, data, size);
}

}  // namespace

bool KernelRunsI386Code(const std::string& scratch_dir) {
  const std::string path = scratch_dir + "/i386_exit_" + std::to_string(getpid());
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(kExitProgram), sizeof kExitProgram);
    if (!file) return false;
  }
  chmod(path.c_str(), 0700);
  const pid_t child = fork();
  if (child == 0) {
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char* const envp[] = {nullptr};
    execve(path.c_str(), argv, envp);
    _exit(127);
  }
  int status = 0;
  const bool runs =
      child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  unlink(path.c_str());
  return runs;
}

std::unique_ptr<I386Emulation> I386Emulation::Register(std::string* why_not) {
  if (access(kEmulator.c_str(), X_OK) != 0) {
    *why_not = "qemu-user-static is not installed";
    return nullptr;
  }
  const std::string name = "zarncpu-i386-" + std::to_string(getpid());
  const std::string rule = ":" + name + ":M::" + kMagic + ":" + kMask + ":" + kEmulator + ":F";
  const std::string register_path = std::string(kTable) + "/register";
  const std::string entry_path = std::string(kTable) + "/" + name;
  int release[2], gone[2];
  if (pipe2(release, O_CLOEXEC) != 0) {
    *why_not = std::string("no pipe: ") + std::strerror(errno);
    return nullptr;
  }
  if (pipe2(gone, O_CLOEXEC) != 0) {
    *why_not = std::string("no pipe: ") + std::strerror(errno);
    close(release[0]);
    close(release[1]);
    return nullptr;
  }
  // Forked twice, in a session of its own: not this process's child, nor in
  // its group, so that whatever ends this process and its children (ctest at
  // a time-out, a Ctrl-C) leaves the guardian to remove the entry.
  const pid_t first = fork();
  if (first == 0) {
    setsid();
    const pid_t guardian = fork();
    if (guardian != 0) _exit(guardian < 0 ? 1 : 0);
    close(release[1]);
    close(gone[0]);
    Guard(rule.c_str(), register_path.c_str(), entry_path.c_str(), release[0], gone[1]);
  }
  close(release[0]);
  close(gone[1]);
  int status = 0;
  if (first > 0) waitpid(first, &status, 0);
  Report report;
  const ssize_t got = first > 0 ? ReadWithin(gone[0], &report, sizeof report, 30'000) : -1;
  if (got == sizeof report && report.step == 0)
    return std::unique_ptr<I386Emulation>(new I386Emulation(name, release[1], gone[0]));
  if (got != sizeof report) {
    *why_not = "the process that registers qemu did not answer";
  } else {
    *why_not = std::string(kSteps[report.step]) + ": " + std::strerror(report.error);
  }
  close(release[1]);
  close(gone[0]);
  return nullptr;
}

I386Emulation::~I386Emulation() {
  close(release_);
  char rest[16];
  while (ReadWithin(gone_, rest, sizeof rest, 10'000) > 0) {
  }
  close(gone_);
}

}  // namespace window_test
