#ifndef VASKEL_BASE_JOB_SETUP_HOOK_H
#define VASKEL_BASE_JOB_SETUP_HOOK_H

namespace base {

// Called once when a verification job is set up; a place to attach diagnostics to every job.
// It does nothing.
void jobSetupHook() noexcept;

}  // namespace base

#endif
