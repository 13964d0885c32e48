#ifndef VASKEL_MODEL_EVALUATION_CONTEXT_H
#define VASKEL_MODEL_EVALUATION_CONTEXT_H

// Evaluation contexts: every run-time expression, compiled program and variable reads and
// writes a state only through an `EvaluationContext`. A context bundles the discrete part of
// one state, the continuous part of the same state (a zone set, a clock valuation) and a
// double result register, so that one compiled guard runs unchanged over a symbolic state
// (clock constraints cut the zone), a concrete state (they are tested) or a delay-computing
// context (they bound the admissible delay).
//
// Contexts own nothing and are short-lived values on the stack; the state outlives them.
// Construction is a few stores; the variable operations index the discrete part's vectors
// without checks (compiled code only produces indices inside them). `EvaluationContext` has
// no virtual destructor and is never deleted through the base.
//
// The base class is also used on its own: over a discrete part alone (no clocks) or, as
// `globalEvaluationContext`, over nothing at all. A clock operation in a context without a
// continuous part is refused with `CannotEvaluateExpression` rather than dereferencing
// nothing: a model can reach it (a clock guard on an urgent synchronisation only warns).

#include "dbm/constraints.h"
#include "model/states/discrete_state.h"
#include "tirna/language/kinds.h"

#include <cstddef>
#include <cstdint>
#include <limits>

class Location;
class System;
class SymbolicState;
class ConcreteState;

// The continuous part of a state. Positions point at the source span of the calling
// expression and serve only to locate error reports; they may be null where nothing can fail.
class ContinuousState
{
public:
    virtual ~ContinuousState() = default;

    // Imposes all constraints; false when the result is empty or violated.
    virtual bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) = 0;
    // Imposes x_i - x_j < bound (strict) or <= bound.
    virtual bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                               const TIRNA::position_t* position) = 0;
    // Tests one constraint without changing the state.
    virtual bool satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound) = 0;
    virtual bool satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                 const TIRNA::position_t* position) = 0;
    virtual void setClock(std::uint32_t clock, std::int32_t value) = 0;
    virtual void copyClock(std::uint32_t destination, std::uint32_t source) = 0;
    virtual void setClockDouble(std::uint32_t clock, const TIRNA::position_t* position, double value) = 0;
    virtual void getClock(std::uint32_t clock, double* value, const TIRNA::position_t* position) = 0;
};

class EvaluationContext
{
public:
    // Either part may be null; the result register starts as quiet NaN.
    explicit EvaluationContext(DiscreteState* discrete = nullptr, ContinuousState* continuous = nullptr) noexcept
        : discrete(discrete), continuous(continuous)
    {}

    virtual SymbolicState* getSymbolicState() { return nullptr; }
    virtual ConcreteState* getConcreteState() { return nullptr; }

    // Clock operations: forwarded unchanged to the continuous part.
    virtual bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count);
    virtual bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                               const TIRNA::position_t* position);
    virtual bool satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound);
    virtual bool satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                 const TIRNA::position_t* position);
    virtual void setClock(std::uint32_t clock, std::int32_t value);
    virtual void copyClock(std::uint32_t destination, std::uint32_t source);
    virtual void setClockDouble(std::uint32_t clock, const TIRNA::position_t* position, double value);
    virtual void getClock(std::uint32_t clock, double* value, const TIRNA::position_t* position);

    // Variable storage of the discrete part.
    virtual std::int32_t getInt(std::size_t index) { return discrete->intValues[index]; }
    virtual void setInt(std::size_t index, std::int32_t value) { discrete->intValues[index] = value; }
    virtual double getDouble(std::size_t index, const TIRNA::position_t*) { return discrete->doubleValues[index]; }
    virtual void setDouble(std::size_t index, const TIRNA::position_t*, double value)
    {
        discrete->doubleValues[index] = value;
    }
    virtual std::int32_t getMeta(std::size_t index) { return discrete->metaValues[index]; }
    virtual void setMeta(std::size_t index, std::int32_t value) { discrete->metaValues[index] = value; }

    // Notifications about the system-wide meta variables (by variable index): a change of an
    // integer or a double one, a read as an integer or as a double. Empty here; logging
    // contexts record the changes.
    virtual void metaChanged(std::size_t) {}
    virtual void metaFPChanged(std::size_t) {}
    virtual void metaRead(std::size_t) {}
    virtual void metaFPRead(std::size_t) {}

    // The current location of a process; null when it is not running.
    virtual Location* getLocation(std::size_t process) { return discrete->locations[process]; }

    // The System of the discrete part (null without one).
    System* getSystem() const noexcept { return discrete != nullptr ? discrete->system : nullptr; }
    DiscreteState* getDiscreteState() const noexcept { return discrete; }
    ContinuousState* getContinuousState() const noexcept { return continuous; }

    // The double result register.
    double getResult() const noexcept { return result; }
    void setResult(double value) noexcept { result = value; }
    void resetResult() noexcept { result = std::numeric_limits<double>::quiet_NaN(); }
    bool hasResult() const noexcept { return result == result; }

protected:
    // The continuous part for a clock operation; CannotEvaluateExpression when there is none.
    ContinuousState& clocks(const TIRNA::position_t* position) const;

    DiscreteState* discrete;
    ContinuousState* continuous;
    double result = std::numeric_limits<double>::quiet_NaN();
};

// The process-wide context without a state: compile-time evaluation, constructor and
// destructor hooks, initial values of system meta variables, clock indices. Evaluating
// anything that reads a state variable in it is an error of the caller.
extern EvaluationContext globalEvaluationContext;

// A context over a symbolic state: integer-only. Every floating-point clock operation and
// every double variable access is refused with `SymbolicEvaluationError`; assigning a double
// to a hybrid clock does nothing.
class SymbolicEvalContext : public EvaluationContext
{
public:
    explicit SymbolicEvalContext(SymbolicState* state) noexcept;

    SymbolicState* getSymbolicState() override { return state; }
    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override;
    void setClockDouble(std::uint32_t clock, const TIRNA::position_t* position, double value) override;
    void getClock(std::uint32_t clock, double* value, const TIRNA::position_t* position) override;
    double getDouble(std::size_t index, const TIRNA::position_t* position) override;
    void setDouble(std::size_t index, const TIRNA::position_t* position, double value) override;

protected:
    SymbolicState* state;
};

// A context over a concrete state (a point): clock constraints are tests. A null state gives
// a context that must not be used for variable access.
class ConcreteEvalContext : public EvaluationContext
{
public:
    // Both defined inline in model/states/concrete_state.h, where the state's bases are
    // known: simulations make a few of these contexts at every step.
    explicit ConcreteEvalContext(ConcreteState* state) noexcept;

    ConcreteState* getConcreteState() override;
};

// A context over a concrete state that notes whether an evaluation read a clock's value
// (what tells an expression that changes as time passes from one that does not).
class ClockReadingContext final : public ConcreteEvalContext
{
public:
    using ConcreteEvalContext::ConcreteEvalContext;

    void getClock(std::uint32_t clock, double* value, const TIRNA::position_t* position) override
    {
        clockRead = true;
        ConcreteEvalContext::getClock(clock, value, position);
    }

    bool clockRead = false;
};

#endif
