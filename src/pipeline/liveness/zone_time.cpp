/*
 * Extends zones backwards in time, as far as the state lets time pass.
 */
#include "pipeline/liveness/zone_time.h"

#include "model/expressions/evaluation_context.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"

#include <cstdint>
#include <vector>

namespace pipeline {

bool timeMayPass(const SymbolicState& state)
{
    return !state.hasUrgentOrCommittedLocation() && !state.hasEnabledUrgentSync();
}

void timePredecessors(dbm::fed_t& zones, SymbolicState& state)
{
    if (!timeMayPass(state))
        return;
    const System& system = *state.system;
    if (system.hasClockRates) {
        // Two bit sets with one bit per clock, each rounded up to whole 32-bit words: dimension 33
        // gives 2 * 2 = 4 words.
        std::vector<std::int32_t> rates(2 * ((zones.dimension() + 31) / 32), 0);
        SymbolicEvalContext context(&state);
        // On false no clock is held fixed and the plain past below applies.
        if (system.computeRates(context, rates.data())) {
            zones.pastStopped(reinterpret_cast<const std::uint32_t*>(rates.data()));
            return;
        }
    }
    zones.past();
}

}  // namespace pipeline
