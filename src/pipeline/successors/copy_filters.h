#ifndef VASKEL_PIPELINE_SUCCESSORS_COPY_FILTERS_H
#define VASKEL_PIPELINE_SUCCESSORS_COPY_FILTERS_H

// Small stages at the seams of the successor chain.
//
// LazyCopyFilter ("copy-filter") stands between the transition stage and the successor
// stage. Its producer puts, for one source state S, one item (S, t) per enabled transition
// and then (S, empty transition), which hands S over; S must not change before that end
// item. The stage gives every transition its own state, copying S once less than there are
// transitions (the last transition gets S itself), and ends the batch with a null item; a
// batch without transitions returns S to the pool and emits nothing. Its `put` always
// answers true. Pending transitions are interned, so the producer may reuse its buffer.
//
// CanonizeZoneFilter ("canonize-filter") passes every item on unchanged.
// SuccessorToSymbolicStateFilter passes each successor's state on as a SymbolicState item.

#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <memory>

class SymbolicState;

namespace pipeline {

class LazyCopyFilter : public AbstractFilter<Successor, Successor>
{
public:
    bool put(Successor* item) override;

private:
    void emit(SymbolicState* state);

    const Edge* const* pendingTransition = emptyTransition();
    std::shared_ptr<Expression> pendingAttachment;
};

class CanonizeZoneFilter : public AbstractFilter<Successor, Successor>
{
public:
    bool put(Successor* item) override { return next->put(item); }
};

class SuccessorToSymbolicStateFilter : public AbstractFilter<Successor, SymbolicState>
{
public:
    bool put(Successor* item) override { return next->put(item->state); }
};

}  // namespace pipeline

#endif
