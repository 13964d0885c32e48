/*
 * Passes the clock operations of a context on to the continuous part of its state, and turns
 * floating-point access over a symbolic state into an error for the modeller. The base methods go
 * through `clocks`, which yields the continuous part or throws, so none of them tests for null
 * itself. The throwing symbolic overrides look up the clock or variable name through the context's
 * System, so they need a context whose discrete part is set. Each refusal carries the caller's
 * position when there is one.
 */
#include "model/expressions/evaluation_context.h"

#include "base/exceptions.h"
#include "model/states/concrete_state.h"
#include "model/expressions/double_clock_bound.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"

#include <sstream>

EvaluationContext globalEvaluationContext;

namespace {

// Has static lifetime because `positionOrNone` hands out a reference to it.
const TIRNA::position_t noPosition{};

// The exceptions store the position by value, so the reference has to live only until the throw.
const TIRNA::position_t& positionOrNone(const TIRNA::position_t* position)
{
    return position != nullptr ? *position : noPosition;
}

const std::string& clockName(const System& system, std::uint32_t clock)
{
    return system.getClockVariable(clock)->getName();
}

const std::string& doubleName(const System& system, std::size_t slot)
{
    // Static doubles take slots 0.. in creation order, dynamic ones follow.
    if (slot < system.fpVariables.size())
        return system.fpVariables[slot]->getName();
    // With 2 static doubles, slot 3 is dynamic entry 3 - 2 = 1. The slot must belong to an
    // existing variable, since nothing here checks it.
    return system.dynamicFpVariables[slot - system.fpVariables.size()]->getName();
}

}  // namespace

// A const method can return a mutable reference because constness covers the pointer held here,
// not the state behind it.
ContinuousState& EvaluationContext::clocks(const TIRNA::position_t* position) const
{
    if (continuous == nullptr)
        throw CannotEvaluateExpression("Clocks cannot be used here: the state has no clock values",
                                       positionOrNone(position));
    return *continuous;
}

bool EvaluationContext::tighten(const dbm::diff_constraint_t* constraints, std::size_t count)
{
    // This operation has no position parameter, so a missing continuous part is reported without a
    // source span.
    return clocks(nullptr).tighten(constraints, count);
}

bool EvaluationContext::tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                      const TIRNA::position_t* position)
{
    return clocks(position).tightenDouble(i, j, strict, bound, position);
}

bool EvaluationContext::satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound)
{
    return clocks(nullptr).satisfies(i, j, bound);
}

bool EvaluationContext::satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                        const TIRNA::position_t* position)
{
    return clocks(position).satisfiesDouble(i, j, strict, bound, position);
}

void EvaluationContext::setClock(std::uint32_t clock, std::int32_t value) { clocks(nullptr).setClock(clock, value); }

void EvaluationContext::copyClock(std::uint32_t destination, std::uint32_t source)
{
    clocks(nullptr).copyClock(destination, source);
}

void EvaluationContext::setClockDouble(std::uint32_t clock, const TIRNA::position_t* position, double value)
{
    clocks(position).setClockDouble(clock, position, value);
}

void EvaluationContext::getClock(std::uint32_t clock, double* value, const TIRNA::position_t* position)
{
    clocks(position).getClock(clock, value, position);
}

// One pointer becomes both parts by conversion to two bases of the state, so the discrete and
// continuous parts cannot belong to different states.
SymbolicEvalContext::SymbolicEvalContext(SymbolicState* state) noexcept
    : EvaluationContext(state, state), state(state)
{}

void refuseDoubleClockBound(const System& system, std::uint32_t i, std::uint32_t j, bool strict, double bound,
                            const TIRNA::position_t* position)
{
    std::ostringstream message;
    message << "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
            << "SymbolicState: " << clockName(system, i) << " - " << clockName(system, j) << " <"
            << (strict ? "" : "= ") << bound;
    // No expression text is at hand here, hence the empty context text; -1 means that no trace
    // index is known.
    throw SymbolicEvaluationError(message.str(), positionOrNone(position), std::string{}, -1);
}

bool SymbolicEvalContext::tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                        const TIRNA::position_t* position)
{
    // The call is declared [[noreturn]], which is why this bool function has no return statement.
    refuseDoubleClockBound(*getSystem(), i, j, strict, bound, position);
}

void SymbolicEvalContext::setClockDouble(std::uint32_t clock, const TIRNA::position_t* position, double)
{
    const ClockVariable* variable = getSystem()->getClockVariable(clock);
    // The position is read only on the throwing path, so a hybrid clock may be assigned with a
    // null one.
    if (variable->isHybridClock())
        return;
    // A copy, because the exception takes the string over while the variable keeps its own name.
    // `std::move` is only a cast and the parameter is an rvalue reference, so the message is built
    // from the intact name whatever order the arguments are evaluated in.
    std::string name = variable->getName();
    throw SymbolicEvaluationError("When using symbolic methods you cannot assign doubles to non-hybrid clocks. \n"
                                  "SymbolicState: clock: " + name + " <- double",
                                  positionOrNone(position), std::move(name), -1);
}

void SymbolicEvalContext::getClock(std::uint32_t clock, double*, const TIRNA::position_t* position)
{
    std::string name = clockName(*getSystem(), clock);
    throw SymbolicEvaluationError("When using symbolic methods you cannot read doubles from clocks. \n"
                                  "SymbolicState: clock: " + name + " -> double",
                                  positionOrNone(position), std::move(name), -1);
}

double SymbolicEvalContext::getDouble(std::size_t index, const TIRNA::position_t* position)
{
    // The lookup serves the message alone; the stored double is not read, whatever the index.
    std::string name = doubleName(*getSystem(), index);
    throw SymbolicEvaluationError("When using symbolic methods you cannot get state-doubles. \n"
                                  "SymbolicState: variable: " + name,
                                  positionOrNone(position), std::move(name), -1);
}

void SymbolicEvalContext::setDouble(std::size_t index, const TIRNA::position_t* position, double)
{
    std::string name = doubleName(*getSystem(), index);
    throw SymbolicEvaluationError("When using symbolic methods you cannot set state-doubles. \n"
                                  "SymbolicState: variable: " + name,
                                  positionOrNone(position), std::move(name), -1);
}
