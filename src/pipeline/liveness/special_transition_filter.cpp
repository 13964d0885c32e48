/*
 * Runs a clone of each incoming state through a chain of stages and puts the original state back
 * into every transition that survives. The constructor only creates the stages; init() wires them,
 * and put() enters the chain at its first stage. The first and last stage share the remembered
 * state pointer, so one put has to finish before the next begins.
 */
#include "pipeline/liveness/special_transition_filter.h"

#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/component_registry.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/successors/successor_filters.h"

#include <cassert>
#include <memory>

namespace pipeline {

bool CopySource::put(SymbolicState* state)
{
    // Only the pointer is kept, so the caller's state must stay alive until the chain has
    // returned.
    savedState = state;
    return next->put(state->clone());
}

bool RestoreSource::put(Successor* item)
{
    if (item == nullptr)
        return true;
    // Released before the pointer is overwritten, or the state would be lost to the pool. This
    // needs items that do not share a state: a shared one would be released twice.
    System::releaseSymbolicState(item->state);
    item->state = copySource.getSavedState();
    return next->put(item);
}

SpecialLivenessTransitionFilter::SpecialLivenessTransitionFilter(ComponentRegistry& registry, bool priorities,
                                                                 bool broadcasts)
{
    copySource = children.add(new CopySource());
    // Held by a unique_ptr until the cast has succeeded, so that a stage of another type is
    // deleted instead of leaked.
    std::unique_ptr<Connectable> transitions(registry.create(component::TRANSITION_FILTER));
    transitionFilter = dynamic_cast<Filter<SymbolicState, Successor>*>(transitions.get());
    if (transitionFilter != nullptr)
        children.add(transitions.release());
    if (broadcasts) {
        // The priority filter, when there is one, already gives every surviving transition a
        // state of its own and ends each batch with a null item, which the lazy copy stage
        // (made for end markers) would take for no batch at all.
        if (!priorities)
            copyFilter = children.add(new LazyCopyFilter());
        broadcastFilter = children.add(new SuccessorFilterBroadcast());
    }
    if (priorities) {
        std::unique_ptr<Connectable> made(registry.create(component::PRIORITY_FILTER));
        priorityFilter = dynamic_cast<Filter<Successor, Successor>*>(made.get());
        if (priorityFilter != nullptr)
            children.add(made.release());
    }
    restoreSource = children.add(new RestoreSource(*copySource));
}

void SpecialLivenessTransitionFilter::init()
{
    assert(transitionFilter != nullptr);
    copySource->connect(transitionFilter);
    // `last` is the end of the chain so far. With priorities and broadcasts the order becomes
    // copySource, transitionFilter, priorityFilter, broadcastFilter, restoreSource; with
    // broadcasts only, copyFilter stands in the place of priorityFilter.
    Generator<Successor>* last = transitionFilter;
    if (priorityFilter != nullptr) {
        last->connect(priorityFilter);
        last = priorityFilter;
    }
    if (copyFilter != nullptr) {
        last->connect(copyFilter);
        last = copyFilter;
    }
    if (broadcastFilter != nullptr) {
        last->connect(broadcastFilter);
        last = broadcastFilter;
    }
    last->connect(restoreSource);
    // `next` is read here once, so the downstream sink must be connected before init(); a later
    // connect would not reach restoreSource.
    restoreSource->connect(next);
    CompoundFilter::init();
}

bool SpecialLivenessTransitionFilter::put(SymbolicState* state) { return copySource->put(state); }

Connectable* makeLivenessTransitionFilterWithPrioritiesAndBroadcast(ComponentRegistry& registry)
{
    return new SpecialLivenessTransitionFilter(registry, true, true);
}

Connectable* makeLivenessTransitionFilterWithPriorities(ComponentRegistry& registry)
{
    return new SpecialLivenessTransitionFilter(registry, true, false);
}

Connectable* makeLivenessTransitionFilterWithBroadcast(ComponentRegistry& registry)
{
    return new SpecialLivenessTransitionFilter(registry, false, true);
}

}  // namespace pipeline
