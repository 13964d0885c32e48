#ifndef VASKEL_STORAGE_STATE_STORE_POOLED_STATES_H
#define VASKEL_STORAGE_STATE_STORE_POOLED_STATES_H

// What the stores and lists need of symbolic states beyond the System's pool: a pooled state
// made blank, and the rank of a state for coverage.
//
// A pooled state belongs to its System; whoever takes one gives it back with
// System::releaseSymbolicState and must not use it after.

#include <cstdint>

class System;
class SymbolicState;

namespace storage {

// A state of the System's pool with the empty federation of its zone dimension, trace index
// -1 and keep flag 0; its discrete values are left as the pool had them.
SymbolicState* newPooledState(System& system);

// The rank under which a state is stored and compared: a smaller rank is better, and a
// stored state covers a new one only when its rank is not larger. It is the value of the
// global state hook (the depth of a state in a search for a shortest trace), and 0 for every
// state while no hook is set.
std::int32_t rankOf(const SymbolicState& state);

}  // namespace storage

#endif
