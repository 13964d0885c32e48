#include "pipeline/zones/delay_filter.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"
#include "pipeline/strategy_interface.h"

namespace pipeline {

void DelayFilter::setProperty(const char* key, const void* value)
{
    if (key != key::STRATEGY)
        return;
    strategy = static_cast<StrategyInterface*>(const_cast<void*>(value));
    if (strategy != nullptr && !strategy->isZoneStable())
        throw LogicError("$Modelchecking_zone_unstable_strategy_unsupported");
}

bool DelayFilter::put(Successor* item)
{
    SymbolicState* state = item->state;
    {
        StateGuard guard(state);
        const bool mayWait = !state->hasUrgentOrCommittedLocation() && !state->hasEnabledUrgentSync();
        if (mayWait) {
            if (strategy != nullptr)
                strategy->restrictToWait(*state);
            else
                state->delay();
        }
        SymbolicEvalContext context(state);
        if (!state->system->checkInvariants(context))
            return false;
        guard.release();
    }
    return next->put(item);
}

}  // namespace pipeline
