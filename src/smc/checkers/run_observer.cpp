#include "smc/checkers/run_observer.h"

#include "model/expressions/evaluation_context.h"
#include "base/time_stepping.h"
#include "base/run_instants.h"
#include "model/states/delay_context.h"
#include "model/expressions/expression.h"
#include "model/system/system.h"
#include "simulator/concrete_trace.h"
#include "verifier/abstract_job.h"
#include "vm/read_write_visitor.h"

#include <algorithm>
#include <cassert>

namespace {

bool isConstantFalse(const Expression& predicate)
{
    if (const auto* constant = dynamic_cast<const Constant*>(&predicate))
        return constant->getValue() == 0;
    if (const auto* negated = dynamic_cast<const NotExpression*>(&predicate)) {
        const auto* operand = dynamic_cast<const Constant*>(negated->getOperand().get());
        return operand != nullptr && operand->getValue() != 0;
    }
    return false;
}

}  // namespace

void RunObserver::setGoal(const System& owner, std::shared_ptr<Expression> clock, std::shared_ptr<Expression> target,
                          double time, std::uint64_t stepCount)
{
    system = &owner;
    boundClock = std::move(clock);
    goal.set(owner, std::move(target));
    violation.set(owner, nullptr);
    timeBound = time;
    stepBound = stepCount;
    startStateOnly = false;
    steps = 0;
    recorder = nullptr;
    goalReached = false;
    violated = false;
    timeClock = owner.timeClockIndex;
}

void RunObserver::setViolation(std::shared_ptr<Expression> predicate)
{
    assert(system != nullptr && "setGoal comes first");
    // The plain eventually and always forms hand the negated constant true: nothing to test.
    if (predicate != nullptr && isConstantFalse(*predicate))
        predicate = nullptr;
    violation.set(*system, std::move(predicate));
}

void RunObserver::Predicate::set(const System& system, std::shared_ptr<Expression> predicate)
{
    expression = std::move(predicate);
    onClocks = expression != nullptr && ReadWriteVisitor(const_cast<System&>(system)).analyse(*expression);
    reading = expression != nullptr ? IntegerReading::of(*expression) : std::nullopt;
}

bool RunObserver::Predicate::evaluate(const ConcreteState& state) const
{
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return expression->evaluate(context) != 0;
}

const base::RunInstants RunObserver::noRounding;

std::uint32_t RunObserver::namedClock(const ConcreteState& state) const
{
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return static_cast<std::uint32_t>(boundClock->evaluate(context));
}

double RunObserver::namedClockValue(const ConcreteState& state) const { return state.getClockValue(namedClock(state)); }

std::pair<bool, double> RunObserver::clipToNamedBound(const ConcreteState& state, double d) const
{
    const std::uint32_t clock = namedClock(state);
    const double rate = clockRates != nullptr && clock < clockRates->size() ? (*clockRates)[clock] : 1.0;
    return clipPastBound(state.getClockValue(clock), d, rate);
}

// A run short of its bound ends on it, however little is left (a step past it would judge
// the goal after the bound, where it no longer counts); a run whose clock stands at (or past)
// the bound ends where it is, so that no delay, plotted point or goal lies beyond the bound.
// A delay whose end is one instant with the bound (base::RunInstants) is taken whole: a move
// due there belongs to the run, wherever the moves of other processes cut the time before it.
// A clock that does not grow never reaches the bound by waiting.
std::pair<bool, double> RunObserver::clipPastBound(double now, double d, double rate) const
{
    const double end = rate == 1.0 ? now + d : now + rate * d;
    if (rule().notAfter(end, timeBound) || (rate <= 0.0 && rule().notAfter(now, timeBound)))
        return {true, d};
    const double rest = rate == 1.0 ? timeBound - now : (timeBound - now) / rate;
    return {false, rest > 0.0 ? std::min(d, rest) : 0.0};
}


std::pair<bool, double> RunObserver::delayToChange(const ConcreteState& state, std::pair<bool, double> clipped) const
{
    const auto [withinBound, delay] = clipped;
    if (clockRates == nullptr || clockRates->size() < system->clockCount())
        return clipped;
    // The delay ends just past the first instant at which the goal may become true or the
    // violation hold; the run loop then proposes the rest of the delay, and `afterDelay`
    // tests both there.
    ConstraintChangeContext context(const_cast<ConcreteState*>(&state), clockRates->data());
    context.readMovingBounds = true;
    for (const Predicate* watched : {&goal, &violation})
        if (watched->onClocks)
            watched->expression->evaluate(context);
    double cut = delay;
    // A constraint that holds now and at no positive delay (x <= 1 where x is 1) changes at
    // once, and one that holds now only within rounding (x > 1 there) just after: the delay
    // ends just past now, where the violation (or goal) is seen.
    double change = context.changesAtOnce() ? 0.0 : context.earliestChange();
    const double tolerated = context.earliestToleratedChange();
    if (tolerated > 0.0 && (change < 0.0 || tolerated < change))
        change = tolerated;
    if (change >= 0.0)
        cut = std::min(cut, base::nextDoubleUp(change, boundMargin).value);
    if (context.readClockValues() && samplingStep > 0.0)
        cut = std::min(cut, samplingStep);
    if (cut < delay)
        return {true, cut};
    return {withinBound, delay};
}

void RunObserver::watchConstraints(ConstraintChangeContext& context) const
{
    for (const Predicate* watched : {&goal, &violation})
        if (watched->onClocks)
            watched->expression->evaluate(context);
    // A bound on a clock that follows a differential equation: the integration step ends
    // where the solution reaches it, and the run ends there.
    if (boundClock != nullptr && stepBound == 0)
        context.tightenDouble(namedClock(*context.getConcreteState()), 0, false, timeBound, nullptr);
}

void RunObserver::tickJob() { job->tick(); }

void RunObserver::recordDelay(const ConcreteState& state, double d) { recorder->addDelay(state, d); }

void RunObserver::recordTransition(const ConcreteState& state, const Edge* const* transition)
{
    recorder->addTransition(transition, state);
}

bool RunObserver::afterSearchTransition(const ConcreteState& state, const Edge* const*)
{
    const bool goOn = countStep();
    goalReached = goalHolds(state);
    return goOn && !goalReached;
}
