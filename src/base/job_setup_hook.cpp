/*
 * Keeps the hook's empty body out of the header, so callers need only the declaration.
 */
#include "base/job_setup_hook.h"

void base::jobSetupHook() noexcept {}
