/*
 * Keeps each thread's listener and gathered work, which a PulseScope replaces and later puts back,
 * so nested scopes must end innermost first.
 */
#include "base/work_pulse.h"

namespace base {

namespace detail {

constinit thread_local PulseState pulseState;

void firePulse()
{
    // Reset before the call, since onPulse may throw and gathering must still start afresh.
    pulseState.work = 0;
    pulseState.listener->onPulse();
}

void firePulseWithin() noexcept
{
    pulseState.work = 0;
    pulseState.listener->onPulseWithin();
}

}  // namespace detail

PulseScope::PulseScope(PulseListener* listener) noexcept
    : previous(detail::pulseState.listener), previousWork(detail::pulseState.work)
{
    detail::pulseState.listener = listener;
    detail::pulseState.work = 0;
}

PulseScope::~PulseScope()
{
    detail::pulseState.listener = previous;
    detail::pulseState.work = previousWork;
}

}  // namespace base
