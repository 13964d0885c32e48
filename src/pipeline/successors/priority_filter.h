#ifndef VASKEL_PIPELINE_SUCCESSORS_PRIORITY_FILTER_H
#define VASKEL_PIPELINE_SUCCESSORS_PRIORITY_FILTER_H

// PriorityFilter ("priority-filter", serving as "copy-filter" when the model declares
// priorities): a transition may be taken only where no transition of strictly higher
// priority is enabled.
//
// It takes the place of the lazy copy stage: it buffers the transitions of one source state
// (interned) and, at the end marker, passes on each surviving transition with its own copy
// of the state, then one null item. In a model without clocks the survivors are decided
// discretely; with clocks a lower transition keeps only the part of the zone where no higher
// one is enabled, and carries that restriction as its attachment. `put` always answers true
// and never stops on a refusal downstream.
//
// Priority of a transition: channel priority first (the System's relation over channel ids,
// 0 standing for transitions without synchronisation), then process priority: the sender's
// alone for a broadcast, otherwise the largest of the processes taking part. With channel
// priorities that form no total order (read from SYSTEM) every pair is compared; otherwise
// the transitions are sorted once, highest first.

#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <deque>
#include <memory>

class SymbolicState;
class System;

namespace pipeline {

class PriorityFilter : public AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    // The item must not be null.
    bool put(Successor* item) override;

    // Whether transition a has strictly higher priority than b in the state.
    bool hasHigherPriority(SymbolicState* state, const Edge* const* a, const Edge* const* b) const;

private:
    void resolveState(SymbolicState* state);
    void forwardTopGroup(SymbolicState* state);
    void forwardMaximal(SymbolicState* state);
    void forwardRestricted(SymbolicState* state);
    void forwardByGroups(SymbolicState* state);
    void pass(SymbolicState* state, const Edge* const* transition, std::shared_ptr<Expression> attachment);
    // The condition under which the transition is disabled: the disjunction of its edges'
    // negated clock guards (for a broadcast the sender's only).
    std::shared_ptr<Expression> disablingCondition(SymbolicState* state, const Edge* const* transition) const;

    std::deque<const Edge* const*> pendingTransitions;
    bool partialOrder = false;
};

}  // namespace pipeline

#endif
