/*
 * Blanks a pooled state for reuse and obtains a state's rank from the global hook.
 */
#include "storage/state_store/pooled_states.h"

#include "model/states/symbolic_state.h"
#include "model/system/system.h"

namespace storage {

SymbolicState* newPooledState(System& system)
{
    SymbolicState* state = system.newSymbolicState();
    // The dimension is the clock count, which includes the reference clock.
    state->getFed().setEmpty(static_cast<dbm::cindex_t>(system.clocks.size()));
    state->setTraceIndex(-1);
    state->setMark(0);
    return state;
}

std::int32_t rankOf(const SymbolicState& state)
{
    // The hook only reads the state.
    return applyGlobalStateHook(const_cast<SymbolicState*>(&state));
}

}  // namespace storage
