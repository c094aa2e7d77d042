/*
 * Copies the process's capability state into two prepared sets, between which Raise and Lower
 * switch by installing one or the other whole.
 */
#include "measure/nice_capability.h"

#include <sys/capability.h>

NiceCapability::NiceCapability() {
  cap_t current = cap_get_proc();
  if (!current) return;
  cap_flag_value_t permitted = CAP_CLEAR, effective = CAP_CLEAR;
  cap_get_flag(current, CAP_SYS_NICE, CAP_PERMITTED, &permitted);
  cap_get_flag(current, CAP_SYS_NICE, CAP_EFFECTIVE, &effective);
  effective_ = effective == CAP_SET;
  if (permitted == CAP_SET && !effective_) {
    const cap_value_t nice[] = {CAP_SYS_NICE};
    lowered_ = cap_dup(current);
    raised_ = cap_dup(current);
    // Set only once both copies exist and the flag is in place; otherwise Raise and Lower do
    // nothing, and the destructor frees whichever copy was made.
    if (raised_ && lowered_ && cap_set_flag(raised_, CAP_EFFECTIVE, 1, nice, CAP_SET) == 0) raisable_ = true;
  }
  cap_free(current);
}

NiceCapability::~NiceCapability() {
  if (raised_) cap_free(raised_);
  if (lowered_) cap_free(lowered_);
}

void NiceCapability::Raise() {
  if (raisable_) cap_set_proc(raised_);
}

void NiceCapability::Lower() {
  if (raisable_) cap_set_proc(lowered_);
}
