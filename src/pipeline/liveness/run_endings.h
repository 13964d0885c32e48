#ifndef VASKEL_PIPELINE_LIVENESS_RUN_ENDINGS_H
#define VASKEL_PIPELINE_LIVENESS_RUN_ENDINGS_H

// The stages of the liveness search that end a maximal run without a loop, and the delay
// stages that keep the search predicate while time passes.
//
// - DeadlockDetector: reports trace_t {i, i} (i the state's trace index) for a state that has
//   clock valuations from which no transition can be taken, now or after a delay, and from
//   which time cannot leave the state's zone. Made with the component registry (its
//   DeadlockHelper builds its chain from it). Every key reaches the helper.
// - UnboundednessDetector: reports trace_t {i, i} for a state in which time can pass without
//   bound. Under a strategy it tests the part of the state where the strategy waits, on a
//   copy: the state itself (the one just pushed on the path stack) is not changed. With
//   EXTRAPOLATE_LU set, zones may have lost the upper bounds their invariants impose (the
//   lower/upper extrapolation drops an upper bound no lower-bound guard reads), so the test
//   is made on a copy cut back to the invariants; every other extrapolation keeps them.
// - RestrictedDelayFilter: restricts a successor to the predicate (EXPRESSION), lets time
//   pass and keeps only the delays that stay inside the predicate, for any predicate.
// - ConvexDelayFilter: the same for convex predicates, cutting the delayed zone back to the
//   predicate once.
// Both delay stages drop (state back to the pool, answer false) a successor of which
// nothing is left, or whose invariants fail; otherwise they answer what the next stage does.
// Detectors answer true always.
//
// All four take STRATEGY: a strategy that is not zone-stable raises LogicError
// "$Modelchecking_zone_unstable_strategy_unsupported" (the value stays set). The ones that
// let time pass also take SYSTEM and EXPRESSION_INFO for the strategy's waiting
// (TimePassing).

#include "dbm/fed.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"
#include "pipeline/trace_item.h"
#include "pipeline/zones/time_passing.h"

#include <memory>

class ComponentRegistry;
class Expression;
class StrategyInterface;
class SymbolicState;

namespace pipeline {

class DeadlockHelper;

class DeadlockDetector : public CompoundFilter<Successor, trace_t>
{
public:
    explicit DeadlockDetector(ComponentRegistry& registry);

    void setProperty(const char* key, const void* value) override;
    bool put(Successor* successor) override;

    // Whether some valuation of the state can neither take a transition (now or later) nor
    // leave the state's zone by delay. The state is not changed.
    bool isDeadlocked(const SymbolicState& state);

private:
    bool collect(dbm::fed_t* enabling);

    DeadlockHelper* helper = nullptr;
    dbm::fed_t remaining;
    TimePassing time;
};

class UnboundednessDetector : public AbstractFilter<Successor, trace_t>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* successor) override;

    // Whether time can pass without bound in the state (in the part where the strategy waits,
    // when one is set). The state is not changed.
    bool isUnbounded(const SymbolicState& state) const;

private:
    StrategyInterface* strategy = nullptr;
    bool beyondInvariants = false;
};

class RestrictedDelayFilter : public AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* successor) override;

private:
    std::shared_ptr<Expression> predicate;
    std::shared_ptr<Expression> negated;
    TimePassing time;
};

class ConvexDelayFilter : public AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* successor) override;

private:
    std::shared_ptr<Expression> predicate;
    TimePassing time;
};

}  // namespace pipeline

#endif
