#ifndef VASKEL_PIPELINE_LIVENESS_PASSED_LIST_H
#define VASKEL_PIPELINE_LIVENESS_PASSED_LIST_H

// PassedList: the store of finished states of the depth-first liveness search, and at the
// same time a stage of its successor chain.
//
// - `put` (a successor): drops the successor when finished states cover it (its state goes
//   back to the pool, answer false); otherwise passes it on, without the zones finished
//   states cover, and answers true whatever the next stage answers.
// - `add` (a state): records the state as finished. The state stays the caller's.
// - `clear`: forgets every finished state.
//
// The kinds (exact, convex hull, bit-state) live with the state storage; the search sees only
// this interface.

#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

class SymbolicState;

namespace pipeline {

class PassedList : public AbstractFilter<Successor, Successor>
{
public:
    virtual void clear() = 0;
    virtual void add(SymbolicState* state) = 0;
};

// The waiting successors of the depth-first liveness search: a stack of (source state,
// transition) pairs. `clear` empties it without releasing the states (they belong to the
// path stack of the search).
class WaitingSuccessors : public Buffer<Successor, Successor>
{
public:
    virtual void clear() = 0;
};

}  // namespace pipeline

#endif
