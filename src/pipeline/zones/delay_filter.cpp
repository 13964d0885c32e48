/*
 * Lets time pass on a successor's zone where waiting is allowed, applies the invariants and hands
 * the successor on if anything is left.
 */
#include "pipeline/zones/delay_filter.h"

#include "model/expressions/evaluation_context.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/stage_support.h"

namespace pipeline {

void DelayFilter::setProperty(const char* key, const void* value) { time.setProperty(key, value); }

bool DelayFilter::put(Successor* item)
{
    SymbolicState* state = item->state;
    {
        StateGuard guard(state);
        const bool mayWait = !state->hasUrgentOrCommittedLocation() && !state->hasEnabledUrgentSync();
        if (mayWait)
            time.letTimePass(*state);
        SymbolicEvalContext context(state);
        if (!state->system->checkInvariants(context))
            return false;
        // From here on the next stage is responsible for the state; keeping the guard armed would
        // give it back too early.
        guard.release();
    }
    return next->put(item);
}

}  // namespace pipeline
