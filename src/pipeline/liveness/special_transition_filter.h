#ifndef VASKEL_PIPELINE_LIVENESS_SPECIAL_TRANSITION_FILTER_H
#define VASKEL_PIPELINE_LIVENESS_SPECIAL_TRANSITION_FILTER_H

// SpecialLivenessTransitionFilter: the transition stage of the liveness search for systems
// with priorities or clock-guarded broadcast receivers. For a state s it emits the
// transitions really enabled in s after priorities (P) and after the receivers' clock
// guards (B), each carrying s itself (lent, never a copy); s stays the caller's.
//
// Inside, a copy of s runs through the registry's "transition-filter", then the stage that
// gives each transition a state of its own (the registry's "priority-filter" with P, else a
// lazy copy stage with B), then a broadcast successor stage (with B); whatever survives has
// its state replaced by s (RestoreSource). No end marker leaves the compound.
//
// - CopySource remembers the state it receives and passes a clone on.
// - RestoreSource releases the state of each item and puts the remembered one in its place;
//   a null item answers true and passes nothing on.

#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

class ComponentRegistry;
class SymbolicState;

namespace pipeline {

class CopySource : public AbstractFilter<SymbolicState, SymbolicState>
{
public:
    bool put(SymbolicState* state) override;
    SymbolicState* getSavedState() const noexcept { return savedState; }

private:
    SymbolicState* savedState = nullptr;
};

class RestoreSource : public AbstractFilter<Successor, Successor>
{
public:
    explicit RestoreSource(const CopySource& copySource) : copySource(copySource) {}
    bool put(Successor* item) override;

private:
    const CopySource& copySource;
};

class SpecialLivenessTransitionFilter : public CompoundFilter<SymbolicState, Successor>
{
public:
    SpecialLivenessTransitionFilter(ComponentRegistry& registry, bool priorities, bool broadcasts);

    void init() override;
    bool put(SymbolicState* state) override;

private:
    CopySource* copySource = nullptr;
    Filter<SymbolicState, Successor>* transitionFilter = nullptr;
    Filter<Successor, Successor>* copyFilter = nullptr;
    Filter<Successor, Successor>* broadcastFilter = nullptr;
    Filter<Successor, Successor>* priorityFilter = nullptr;
    RestoreSource* restoreSource = nullptr;
};

// The three registered variants: with priorities and broadcasts, priorities only, broadcasts
// only.
Connectable* makeLivenessTransitionFilterWithPrioritiesAndBroadcast(ComponentRegistry& registry);
Connectable* makeLivenessTransitionFilterWithPriorities(ComponentRegistry& registry);
Connectable* makeLivenessTransitionFilterWithBroadcast(ComponentRegistry& registry);

}  // namespace pipeline

#endif
