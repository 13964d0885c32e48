#include "storage/state_store/pooled_states.h"

#include "model/symbolic_state.h"
#include "model/system.h"

#include <cassert>

namespace storage {

SymbolicState* newPooledState(System& system)
{
    if (system.statePool.empty())
        return new SymbolicState(system);
    SymbolicState* state = system.statePool.back();
    system.statePool.pop_back();
    state->getFed().setEmpty(static_cast<dbm::cindex_t>(system.clocks.size()));
    state->setTraceIndex(-1);
    state->setMark(0);
    return state;
}

void releasePooledState(SymbolicState* state)
{
    assert(state != nullptr && state->system != nullptr);
    state->system->statePool.push_back(state);
}

SymbolicState* duplicatePooledState(const SymbolicState& state)
{
    SymbolicState* copy = newPooledState(*state.system);
    copy->assign(state);
    copy->setFed(state.getFed());
    copy->setTraceIndex(state.getTraceIndex());
    return copy;
}

std::int32_t rankOf(const SymbolicState&)
{
    return 0;
}

}  // namespace storage
