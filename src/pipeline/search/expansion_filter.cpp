#include "pipeline/search/expansion_filter.h"

#include "base/exceptions.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/combinators.h"
#include "pipeline/component_registry.h"
#include "pipeline/properties.h"
#include "pipeline/create_component.h"
#include "pipeline/search/passed_waiting_list.h"
#include "pipeline/stage_support.h"

namespace pipeline {

ExpansionFilter::ExpansionFilter(ComponentRegistry& registry)
{
    transition = children.add(createAs<Filter<SymbolicState, Successor>>(registry, component::TRANSITION_FILTER));
    copy = children.add(createAs<Filter<Successor, Successor>>(registry, component::COPY_FILTER));
    successor = children.add(createAs<Filter<Successor, Successor>>(registry, component::SUCCESSOR_FILTER));
    delay = children.add(createAs<Filter<Successor, Successor>>(registry, component::DELAY_FILTER));
    traceStore = children.add(createAs<Filter<Successor, Successor>>(registry, component::TRACESTORE_FILTER));
    list = children.add(createAs<PassedWaitingList>(registry, component::PASSED_WAITING_LIST));
}

void ExpansionFilter::setProperty(const char* key, const void* value)
{
    if (key == key::STATISTICS)
        return;
    CompoundFilter::setProperty(key, value);
    if (key == key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
    else if (key == key::TRACESTORE)
        recordsTraces = value != nullptr;
    else if (key == key::SPACEOPT)
        level = *static_cast<const std::uint8_t*>(value);
}

void ExpansionFilter::init()
{
    CompoundFilter::init();
    if (transition == nullptr || successor == nullptr || list == nullptr)
        throw Bug("The expansion stage needs a transition stage, a successor stage and a passed/waiting list");
    Generator<Successor>* feed = transition;
    if (copy != nullptr) {
        transition->connect(copy);
        feed = copy;
    }
    feed->connectOwned(makeMemberSink(this, &ExpansionFilter::expandSuccessor));
    successor->connectOwned(makeMemberSink(this, &ExpansionFilter::keepForgotten));

    // After the successor stage: trace store, delay, the inner list.
    Generator<Successor>* current = nullptr;
    const auto then = [this, &current](Filter<Successor, Successor>* stage) {
        if (current != nullptr)
            current->connect(stage);
        else
            forgottenTarget = stage;
        current = stage;
    };
    if (recordsTraces && traceStore != nullptr)
        then(traceStore);
    if (delay != nullptr)
        then(delay);
    if (current != nullptr)
        current->connect(list);
    else
        forgottenTarget = list;
    list->connect(next);
}

bool ExpansionFilter::put(SymbolicState* state)
{
    if (level != 0) {
        // `state` is this stage's until it is passed on below.
        StateGuard given(state);
        transition->put(state->clone());
        SymbolicStateReference* reference = nullptr;
        while (list->get(&reference)) {
            SymbolicState* stored = system->newSymbolicState();
            StateGuard guard(stored);
            reference->read(*stored);
            reference->release(true);
            transition->put(guard.release());
        }
        given.release();
    }
    Successor item{state, nullptr, nullptr};
    return next->put(&item);
}

bool ExpansionFilter::expandSuccessor(Successor* item)
{
    // The end of the batch goes on: a broadcast stage emits what it collected then.
    if (item == nullptr)
        return successor->put(item);
    // A broadcast with clock-guarded receivers becomes successors in which some receivers
    // stay out: only the successor stage knows their edges, and marks them.
    if (system->hasClockGuardOnBroadcastReceive && item->edges[0] != nullptr && item->edges[1] != nullptr)
        return successor->put(item);
    // Otherwise every edge takes part: a successor the search stored (store mark 1) is not made
    // again, before its updates run. The test reads the target locations; the successor stage
    // is then given the source state as the search gave it (a strategy looks its moves up
    // there).
    SymbolicState* state = item->state;
    for (const Edge* const* edge = item->edges; *edge != nullptr; ++edge)
        state->setLocation((*edge)->process->index, (*edge)->target);
    const bool forgotten =
        state->noEdgeFromFlaggedLocation(item->edges) && (level >= 2 || state->hasCommittedLocation());
    for (const Edge* const* edge = item->edges; *edge != nullptr; ++edge)
        state->setLocation((*edge)->process->index, (*edge)->source);
    if (!forgotten) {
        releaseState(state);
        return false;
    }
    return successor->put(item);
}

bool ExpansionFilter::keepForgotten(Successor* item)
{
    if (item == nullptr)
        return false;
    // Only the successors the search forgot after expanding them (store mark 0) are made
    // again; the list still holds the others. The successor stage marks each successor by
    // the edges that really take part (a broadcast receiver may stay out).
    if (item->state->getMark() != 0) {
        releaseState(item->state);
        return false;
    }
    return forgottenTarget->put(item);
}

}  // namespace pipeline
