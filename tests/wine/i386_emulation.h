// Running 32-bit x86 programs on a kernel that cannot: a binfmt_misc entry of
// this process's own that hands them to qemu's user-mode emulator, and the
// question whether the kernel needs one at all.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace window_test {

// Whether the kernel itself runs 32-bit x86 programs. A tiny static program
// written into `scratch_dir` is started; the padding of its ELF header is not
// zero, so that no emulator's entry (this process's or anybody else's)
// catches it and only the kernel's own loader can run it.
bool KernelRunsI386Code(const std::string& scratch_dir);

// While it lives, the kernel runs i386 programs through
// /usr/bin/qemu-i386-static (flags F: the emulator is opened now, so it
// serves in any mount namespace and inside Wine's own folders).
//
// The binfmt_misc table is the whole machine's, so the entry is named after
// this process and kept by a guardian process outside this one's process
// group and session: it registers the entry through a binfmt_misc mount of
// its own (in a private mount namespace, so nothing is mounted machine-wide)
// and removes it when this object goes or this process ends in any way,
// killed included. Two test runs at once each have their own entry, alike, so
// one leaving takes nothing from the other.
class I386Emulation {
 public:
  // The entry, registered; or nullptr with the reason in `why_not`.
  static std::unique_ptr<I386Emulation> Register(std::string* why_not);
  // Removes the entry, and waits (a few seconds at most) until it is gone.
  ~I386Emulation();
  I386Emulation(const I386Emulation&) = delete;
  I386Emulation& operator=(const I386Emulation&) = delete;

  const std::string& Name() const { return name_; }

 private:
  I386Emulation(std::string name, int release, int gone)
      : name_(std::move(name)), release_(release), gone_(gone) {}
  std::string name_;
  int release_;  // closing it tells the guardian to remove the entry
  int gone_;     // reads end of file once the guardian has done so and left
};

}  // namespace window_test
