#ifndef VASKEL_PIPELINE_ZONES_DEADLOCK_H
#define VASKEL_PIPELINE_ZONES_DEADLOCK_H

// The query predicate "deadlock" and its negation.
//
// A symbolic state is deadlocked in the clock valuations of its zone from which no action
// transition can ever be taken, neither now nor after any delay. Evaluating `DeadlockExpr`
// on a symbolic state replaces the state's zone by its deadlocked part and answers whether
// anything is left; `NotDeadlockExpr` replaces it by the part from which some transition is
// enabled now or after a delay (within the zone it had). Both refuse a context without a
// symbolic state with LogicError "Deadlock check is supported only on symbolic states.".
//
// Both are built on `DeadlockHelper`, a compound stage that, for a symbolic state, emits for
// each outgoing transition the zone of the state from which it is enabled (closed under the
// past where time may pass). It builds its chain from the component registry
// ("transition-filter", "copy-filter", "successor-filter"; the first two are required) and
// tries transitions whose clock guards are all trivial first; the stage after it can stop the
// enumeration by refusing a zone. A deadlock expression builds its chain once, uses it for
// every evaluation and finishes it in its destructor; the chain is not shared.

#include "dbm/fed.h"
#include "model/expressions/expression.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <deque>
#include <memory>

class ComponentRegistry;
class SymbolicState;
class System;

namespace pipeline {

class DeadlockHelper : public CompoundFilter<SymbolicState, dbm::fed_t>
{
public:
    explicit DeadlockHelper(ComponentRegistry& registry);

    // Forwards every key, then keeps the System of SYSTEM.
    void setProperty(const char* key, const void* value) override;
    // Emits the enabling zone of each outgoing transition of the state (which is not changed
    // and stays the caller's); true when no zone was refused.
    bool put(SymbolicState* state) override;

private:
    bool collectTransition(Successor* successor);
    bool emitEnablingZone(Successor* successor);

    ComponentRegistry& registry;
    System* system = nullptr;
    Filter<Successor, Successor>* copyFilter = nullptr;
    Filter<SymbolicState, Successor>* transitionFilter = nullptr;
    SymbolicState* current = nullptr;
    std::deque<const Edge* const*> transitions;
    bool stopped = false;
};

}  // namespace pipeline

class DeadlockExpr : public Expression
{
public:
    DeadlockExpr(ComponentRegistry& registry, System& system);
    ~DeadlockExpr() override;

    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    std::int32_t evaluate(EvaluationContext& context) override;

private:
    bool subtractEnabling(dbm::fed_t* zone);

    ComponentRegistry& registry;
    System& system;
    pipeline::ComponentList children;
    pipeline::DeadlockHelper* deadlockHelper;
    dbm::fed_t accumulator;
};

class NotDeadlockExpr : public Expression
{
public:
    NotDeadlockExpr(ComponentRegistry& registry, System& system);
    ~NotDeadlockExpr() override;

    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    std::int32_t evaluate(EvaluationContext& context) override;
    // Throws Bug "NotDeadlockExpr::normalise() is not implemented".
    void normalise();

private:
    bool uniteEnabling(dbm::fed_t* zone);

    ComponentRegistry& registry;
    System& system;
    pipeline::ComponentList children;
    pipeline::DeadlockHelper* deadlockHelper;
    dbm::fed_t accumulator;
};

#endif
