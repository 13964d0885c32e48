#ifndef VASKEL_PIPELINE_LIVENESS_LIVENESS_CHECKER_H
#define VASKEL_PIPELINE_LIVENESS_LIVENESS_CHECKER_H

// LivenessChecker: the depth-first search for a maximal run on which the search predicate
// (EXPRESSION) holds in every state: a loop that can be repeated for ever, a deadlock, or a
// state where time can pass without bound. The first such run found is reported on the
// output as a trace_t; the output must then set STOP on the checker (the trace stop sink
// does), which ends the search. No report means there is no such run from the start state.
//
// Each `put` (the start successor; the checker takes over its state) runs one whole search.
// Finished states stay in the passed list across `put` calls, so a later search prunes what
// an earlier one finished; `done` forgets them.
//
// Stages, all owned: the passed list ("passed-list", required), the successor stage
// ("successor-filter-liveness"), the trace-store stage ("tracestore-filter", used only when
// TRACESTORE is not null), the extrapolation stage ("extrapolation-filter"), the transition
// stage ("transition-filter-liveness", required), the waiting successors and the progress
// stage (given by the maker), the two delay stages, the path stack, the detectors and the
// fork. A successor taken from the waiting stack is counted (unless SILENT), computed,
// recorded, restricted to the predicate and delayed within it, extrapolated, then forked to
// the passed list (then the path stack), the detectors, and the transition stage (then the
// waiting stack).
//
// Order of use: construct, connect, setProperty (EXPRESSION before the first put), init,
// put..., done. Single-threaded; STOP may arrive during a put.

#include "pipeline/combinators.h"
#include "pipeline/liveness/passed_list.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"
#include "pipeline/trace_item.h"

#include <cstddef>
#include <functional>
#include <memory>

class ComponentRegistry;
class Expression;

namespace pipeline {

class ConvexDelayFilter;
class DeadlockDetector;
class DFSStack;
class RestrictedDelayFilter;
class UnboundednessDetector;

class LivenessChecker : public CompoundFilter<Successor, trace_t>
{
public:
    // `waiting` and `progress` (the job-progress stage over successors) become children.
    // Throws LogicError when the registry lacks a passed list or a transition stage.
    LivenessChecker(ComponentRegistry& registry, std::unique_ptr<WaitingSuccessors> waiting,
                    std::unique_ptr<Filter<Successor, Successor>> progress);

    void setProperty(const char* key, const void* value) override;
    void init() override;
    void done() override;
    bool put(Successor* start) override;

private:
    bool stop = false;
    bool silent = false;
    bool recordTraces = false;
    PassedList* passed = nullptr;
    Filter<Successor, Successor>* successorStage = nullptr;
    Filter<Successor, Successor>* traceStage = nullptr;
    Filter<Successor, Successor>* extrapolation = nullptr;
    Filter<SymbolicState, Successor>* transitions = nullptr;
    Filter<Successor, SymbolicState>* stateStage = nullptr;
    WaitingSuccessors* waiting = nullptr;
    RestrictedDelayFilter* restrictedDelay = nullptr;
    ConvexDelayFilter* convexDelay = nullptr;
    Filter<Successor, Successor>* delay = nullptr;
    DFSStack* path = nullptr;
    DeadlockDetector* deadlocks = nullptr;
    UnboundednessDetector* unbounded = nullptr;
    While<Successor>* fork = nullptr;
    Filter<Successor, Successor>* progress = nullptr;
    Sink<Successor>* entry = nullptr;
};

// LeadsToChecker: p --> q. The reachability search (not owned; it outlives the checker)
// looks for states satisfying p (the job's entry 0) and hands each, restricted to p, to a
// liveness search for a maximal run on which the job's entry 1 (the negation of q) always
// holds. The first run found leaves on the output; none means the property holds.
class LeadsToChecker : public CompoundFilter<Successor, trace_t>
{
public:
    // Reads entry k of the compiled query from the JOB value (the constant true when the
    // query has no such entry).
    using JobExpression = std::function<std::shared_ptr<Expression>(const void* job, std::size_t entry)>;

    // The liveness checker becomes the only child.
    LeadsToChecker(Filter<Successor, Successor>& reachability, std::unique_ptr<LivenessChecker> liveness,
                   JobExpression expressionOf);

    void setProperty(const char* key, const void* value) override;
    void init() override;
    void done() override;
    bool put(Successor* start) override;

private:
    Filter<Successor, Successor>& reachability;
    LivenessChecker* liveness;
    JobExpression expressionOf;
};

}  // namespace pipeline

#endif
