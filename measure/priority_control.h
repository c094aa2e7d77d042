// What the probe needs of the platform's scheduler: the process's priority
// and the calling thread's, saved, raised to the highest the process is
// granted, and put back. The saved values stay inside the control, in the
// platform's own terms.
#pragma once

class PriorityControl {
 public:
  virtual ~PriorityControl() = default;
  virtual void Save() = 0;
  // Refusals are not reported: the probe measures at whatever priority it got.
  virtual void RaiseProcess() = 0;
  virtual void RaiseThread() = 0;
  // Puts back what Save found, the thread before the process.
  virtual void Restore() = 0;
  // Whether the calling thread runs at the raised priority now.
  virtual bool ThreadRaised() = 0;
};
