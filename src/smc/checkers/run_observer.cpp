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
    boundSlack = base::RunInstants::nearness(time);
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
    return clipPastBound(state, clock, d, rate);
}

bool RunObserver::boundNotPassed(const ConcreteState& state) const
{
    const std::uint32_t clock = boundClock == nullptr ? timeClock : namedClock(state);
    if (anchored(clock))
        return base::RunInstants::notAfter(instants->valueNow(clock), timeBound);
    const double value = state.getClockValue(clock);
    return value <= timeBound || value - timeBound <= base::RunInstants::nearness(timeBound);
}

// A run short of its bound ends on it, however little is left (a step past it would judge
// the goal after the bound, where it no longer counts); a run whose clock stands at (or past)
// the bound ends where it is, so that no delay, plotted point or goal lies beyond the bound.
// A delay whose end is one instant with the bound (base::RunInstants) is taken whole: a move
// due there belongs to the run, wherever the moves of other processes cut the time before it.
// A clock that does not grow never reaches the bound by waiting.
std::pair<bool, double> RunObserver::clipPastBound(const ConcreteState& state, std::uint32_t clock, double d,
                                                   double rate) const
{
    if (!anchored(clock))
        return clipOnDoubles(state.getClockValue(clock), d, rate);
    const double anchoredRate = instants->rateOf(clock);
    if (!(anchoredRate > 0.0)) {
        if (base::RunInstants::notAfter(instants->valueNow(clock), timeBound))
            return {true, d};
        return {false, 0.0};
    }
    // The instant the clock reaches the bound, where the run ends standing on it: from before
    // it, also from a hair before it (one instant with it, so that the run's last state is the
    // bound's); from a hair past it (where a move one instant with it left the run), back on
    // it (RunInstants::passTo: what was set at that instant keeps its value). A delay that
    // ends one instant with the bound is within it where a move is due at its end (the move
    // is then due at the bound); time alone passes to the bound and no further.
    // (An endless delay ends past any bound.)
    if (std::isfinite(d)) {
        const base::DoubleDouble end = instants->valueAt(clock, instants->endOf(d));
        if (end <= base::DoubleDouble(timeBound) ||
            (instants->moveAfter(d) && base::RunInstants::notAfter(end, timeBound)))
            return {true, d};
    }
    return stopOnBound(clock, d);
}

std::pair<bool, double> RunObserver::stopOnBound(std::uint32_t clock, double d) const
{
    const base::DoubleDouble reached = instants->instantWhere(clock, 0, timeBound);
    const base::DoubleDouble now = instants->now();
    if (!(now < reached)) {
        if (base::RunInstants::oneInstant(reached, now))
            instants->propose(0.0, reached);
        return {false, 0.0};
    }
    const double rest = base::roundedDifference(reached, now);
    const double cut = std::min(d, rest);
    instants->propose(cut, reached);
    return {false, cut};
}

std::pair<bool, double> RunObserver::clipOnDoubles(double now, double d, double rate) const
{
    const double end = rate == 1.0 ? now + d : now + rate * d;
    const auto notAfter = [this](double value) {
        return value <= timeBound || value - timeBound <= base::RunInstants::nearness(timeBound);
    };
    if (notAfter(end) || (rate <= 0.0 && notAfter(now)))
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
        return withinBound ? stopOnBoundWithin(state, cut) : std::pair<bool, double>{true, cut};
    return {withinBound, delay};
}

std::pair<bool, double> RunObserver::stopOnBoundWithin(const ConcreteState& state, double cut) const
{
    // The cut ends just past a change; where the bound comes first on the run's exact time,
    // however close (one instant with the change, which the query then names as the bound),
    // the run ends on the bound: what changes only after it is not seen.
    if (stepBound != 0)
        return {true, cut};
    const std::uint32_t clock = boundClock == nullptr ? timeClock : namedClock(state);
    if (!anchored(clock) || !(instants->rateOf(clock) > 0.0))
        return {true, cut};
    const base::DoubleDouble reached = instants->instantWhere(clock, 0, timeBound);
    if (instants->after(cut) < reached)
        return {true, cut};
    return stopOnBound(clock, cut);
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
