/*
 * Follows one expression's value along a run. The constructor settles which events can change the
 * value and whether it can be read straight from the state. startRun and endRun take the values at
 * the two ends of the run, and evaluateInContext serves evaluate when there is no direct reading.
 */
#include "smc/checkers/observers/value_observer.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/system/system.h"
#include "vm/read_write_visitor.h"

#include <cassert>
#include <cmath>

// region is built from the expression member, as observed has been moved from by then; this relies
// on expression being declared before region.
ValueObserver::ValueObserver(System& system, std::shared_ptr<Expression> observed, bool clock,
                             std::shared_ptr<Expression> boundClock, double timeBound, std::uint64_t stepBound)
    : expression(std::move(observed)), isClock(clock),
      reevaluateAfterEveryTransition(!system.dynamicTemplates.empty()), region(system, *expression)
{
    assert(expression != nullptr);
    setGoal(system, std::move(boundClock), nullptr, timeBound, stepBound);
    ReadWriteVisitor reads(system);
    // With spawned processes the value may read their clocks (`sum (v : Worker) v.c`,
    // `exists`), which no analysis names: their indices are those of the instances a run spawns.
    const bool spawns = !system.dynamicTemplates.empty();
    reevaluateAfterDelay = isClock || spawns || reads.analyse(*expression);
    // A clock expression evaluates to the clock's index, which a direct reading would return in
    // place of the clock's value.
    if (!isClock)
        reading = IntegerReading::of(*expression);
}

double ValueObserver::evaluateInContext(const ConcreteState& state)
{
    ClockReadingContext context(const_cast<ConcreteState*>(&state));
    context.resetResult();
    const std::int32_t answer = expression->evaluate(context);
    // Refreshed at each evaluation here, because boundDelay cuts the next delay only while the
    // latest value read a clock.
    readsClockValues = context.clockRead;
    if (isClock)
        return state.getClockValue(static_cast<std::uint32_t>(answer));
    if (!std::isnan(context.getResult()))
        return context.getResult();
    return static_cast<double>(answer);
}

void ValueObserver::startRun(const ConcreteState& state)
{
    maximum = -std::numeric_limits<double>::infinity();
    current = std::numeric_limits<double>::quiet_NaN();
    minimum = std::numeric_limits<double>::infinity();
    evaluate(state);
    resetSteps();
}

void ValueObserver::endRun(const ConcreteState& state)
{
    if (!leftBound(state))
        evaluate(state);
    recorder = nullptr;
}
