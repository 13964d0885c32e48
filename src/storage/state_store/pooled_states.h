#ifndef VASKEL_STORAGE_STATE_STORE_POOLED_STATES_H
#define VASKEL_STORAGE_STATE_STORE_POOLED_STATES_H

// The few operations on symbolic states that the stores and lists need from the run-time
// model, in one place: temporary states from the System's pool of released states, copies,
// and the rank of a state for coverage.
//
// A pooled state belongs to its System (which deletes what is still in its pool when it
// goes); whoever takes one gives it back with releasePooledState and must not use it after.

#include <cstdint>

class System;
class SymbolicState;

namespace storage {

// A state of the System from its pool, or a new one: the System's sizes, the empty
// federation of its zone dimension, trace index -1 and keep flag 0. Its discrete values
// are left as the pool had them.
SymbolicState* newPooledState(System& system);

// Gives the state back to its System's pool.
void releasePooledState(SymbolicState* state);

// A pooled copy of the state's discrete part, federation and trace index (keep flag 0).
SymbolicState* duplicatePooledState(const SymbolicState& state);

// The rank under which a state is stored and compared: a smaller rank is better, and a
// stored state covers a new one only when its rank is not larger. Every state has rank 0
// while no optimality criterion ranks states.
std::int32_t rankOf(const SymbolicState& state);

}  // namespace storage

#endif
