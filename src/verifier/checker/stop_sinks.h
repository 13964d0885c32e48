#ifndef VASKEL_VERIFIER_CHECKER_STOP_SINKS_H
#define VASKEL_VERIFIER_CHECKER_STOP_SINKS_H

// The sinks a search ends in. Each records what reaches it, and the symbolic ones tell the
// search (their `target`, the head of the run's pipeline) through its properties:
//
// - StopSink keeps the last state it received (with its cost, when it has a cost function)
//   and stops the search (pipeline::key::STOP) after telling it the state
//   (pipeline::key::REACHEDSTATE).
// - MinCostSink keeps the cheapest state so far: it hands the address of its best cost to
//   the target (pipeline::key::MINCOST) when it is made and again whenever the cost improves,
//   so that the search can prune by it; it stops the search only at a state of cost 0.
// - TraceStopSink keeps the witness run a liveness stage reports and stops the search.
// - SimpleStop keeps the verdict of a statistical run; a false verdict stops the producer.
//
// A symbolic sink owns the state it keeps (it came with the item) and returns it, and every
// state it drops, to the System's pool. The target must outlive the sink.

#include "pipeline/pipeline.h"
#include "pipeline/properties.h"
#include "pipeline/successor.h"
#include "pipeline/trace_item.h"

#include <cstdint>

class SymbolicState;

class StopSink : public pipeline::Sink<Successor>
{
public:
    // `costFunction` may be null (no cost is recorded).
    StopSink(pipeline::Connectable& target, pipeline::StateFunction costFunction);
    ~StopSink() override;
    StopSink(const StopSink&) = delete;
    StopSink& operator=(const StopSink&) = delete;

    // A null item releases the kept state and answers false. Otherwise the item's state
    // replaces the kept one, and the target is stopped and told the state.
    bool put(Successor* item) override;

    // The kept state (still owned by the sink), or null.
    SymbolicState* getState() const noexcept { return state; }
    std::int32_t getCost() const noexcept { return cost; }

protected:
    StopSink(pipeline::Connectable& target, pipeline::StateFunction costFunction, std::int32_t initialCost);

    // Releases the kept state (if any) and keeps `next` instead (may be null).
    void keep(SymbolicState* next) noexcept;

    SymbolicState* state = nullptr;
    std::int32_t cost = 0;
    pipeline::Connectable& target;
    pipeline::StateFunction costFunction;
};

class MinCostSink : public StopSink
{
public:
    // The cost that no state reaches: nothing is kept yet.
    static constexpr std::int32_t NO_COST = 0x3fffffff;

    // `costFunction` is required. Hands the target the address of the best cost.
    MinCostSink(pipeline::Connectable& target, pipeline::StateFunction costFunction);

    // Keeps the item's state when it is cheaper than the kept one (and tells the target the
    // new best cost); releases it otherwise. A state of cost 0, the least there is, stops the
    // search as StopSink does. Always answers true.
    bool put(Successor* item) override;
};

class TraceStopSink : public pipeline::Sink<trace_t>
{
public:
    explicit TraceStopSink(pipeline::Connectable& target) : target(target) {}

    // Records the run and stops the target. Answers true.
    bool put(trace_t* item) override;

    bool hasFound() const noexcept { return found; }
    const trace_t& getTrace() const noexcept { return trace; }

private:
    trace_t trace;
    pipeline::Connectable& target;
    bool found = false;
};

class SimpleStop : public pipeline::Sink<bool>
{
public:
    // Records the verdict and answers it.
    bool put(bool* item) override;

    bool getValue() const noexcept { return value; }

private:
    bool value = false;
};

#endif
