// CAP_SYS_NICE held in the permitted set only (a program file granted
// cap_sys_nice+p) and raised into the effective set just around the calls
// that raise the scheduling priority. Nothing else is ever made effective.
#pragma once

typedef struct _cap_struct* cap_t;

class NiceCapability {
 public:
  // Reads the process's capability sets once; they do not change afterwards.
  NiceCapability();
  ~NiceCapability();
  NiceCapability(const NiceCapability&) = delete;
  NiceCapability& operator=(const NiceCapability&) = delete;

  // True when the process has CAP_SYS_NICE, effective or ready to raise.
  bool Held() const { return effective_ || raisable_; }

  template <class Call>
  void RunRaised(const Call& call) {
    Raise();
    call();
    Lower();
  }

 private:
  void Raise();
  void Lower();

  bool effective_ = false;  // already effective (root): nothing to raise or drop
  bool raisable_ = false;   // permitted only
  // Both sets prepared up front, so that a tick allocates nothing.
  cap_t raised_ = nullptr;
  cap_t lowered_ = nullptr;
};
