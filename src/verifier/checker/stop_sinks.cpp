/*
 * Receives the results at the end of a pipeline, keeps the last or best one, and reports to a
 * target by setting properties on it. The two state sinks hold at most one state, which they
 * release when it is replaced or when the sink is destroyed.
 */
#include "verifier/checker/stop_sinks.h"

#include "model/states/symbolic_state.h"
#include "model/system/system.h"

#include <cassert>

StopSink::StopSink(pipeline::Connectable& target, pipeline::StateFunction costFunction)
    : StopSink(target, costFunction, 0)
{}

StopSink::StopSink(pipeline::Connectable& target, pipeline::StateFunction costFunction, std::int32_t initialCost)
    : cost(initialCost), target(target), costFunction(costFunction)
{}

StopSink::~StopSink() { keep(nullptr); }

// Takes over next and releases the state held before. Passing the state already held would release
// it and then keep it.
void StopSink::keep(SymbolicState* next) noexcept
{
    if (state != nullptr)
        System::releaseSymbolicState(state);
    state = next;
}

bool StopSink::put(Successor* item)
{
    // A null item drops the kept state and reports false, without asking the target to stop.
    if (item == nullptr) {
        keep(nullptr);
        return false;
    }
    assert(item->state != nullptr);
    keep(item->state);
    if (costFunction != nullptr)
        cost = costFunction(state);
    target.setProperty(pipeline::key::STOP, "Stopped by StopSink");
    target.setProperty(pipeline::key::REACHEDSTATE, state);
    return true;
}

MinCostSink::MinCostSink(pipeline::Connectable& target, pipeline::StateFunction costFunction)
    : StopSink(target, costFunction, NO_COST)
{
    assert(costFunction != nullptr);
    target.setProperty(pipeline::key::MINCOST, &cost);
}

bool MinCostSink::put(Successor* item)
{
    assert(item != nullptr && item->state != nullptr);
    const std::int32_t itemCost = costFunction(item->state);
    // Only a strictly lower cost wins: with 5 kept, another 5 is released, while a 3 replaces it
    // and is published as the new bound.
    if (itemCost < cost) {
        cost = itemCost;
        target.setProperty(pipeline::key::MINCOST, &cost);
        keep(item->state);
        // Costs (times, depths) are never below 0: nothing cheaper is left to find, and the
        // search ends as one without a cost would (where it has met only what that one met).
        if (cost <= 0) {
            target.setProperty(pipeline::key::STOP, "Stopped by MinCostSink");
            target.setProperty(pipeline::key::REACHEDSTATE, state);
        }
    } else {
        System::releaseSymbolicState(item->state);
    }
    return true;
}

bool TraceStopSink::put(trace_t* item)
{
    assert(item != nullptr);
    // Copies the trace, so the result does not depend on the item after the call.
    trace = *item;
    found = true;
    target.setProperty(pipeline::key::STOP, "Stopped by TraceStopSink");
    return true;
}

bool SimpleStop::put(bool* item)
{
    assert(item != nullptr);
    value = *item;
    return value;
}
