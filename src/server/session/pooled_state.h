#ifndef VASKEL_SERVER_POOLED_STATE_H
#define VASKEL_SERVER_POOLED_STATE_H

// A symbolic state taken from its System's pool, given back when the owner goes out of scope.

#include "model/states/symbolic_state.h"
#include "model/system/system.h"

#include <memory>

using PooledState = std::unique_ptr<SymbolicState, void (*)(SymbolicState*)>;

// Takes over `state` (null gives an empty owner).
inline PooledState pooled(SymbolicState* state)
{
    return PooledState(state, System::releaseSymbolicState);
}

#endif
