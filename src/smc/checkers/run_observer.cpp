#include "smc/checkers/run_observer.h"

#include "model/expressions/evaluation_context.h"
#include "base/time_stepping.h"
#include "model/states/delay_context.h"
#include "model/expressions/expression.h"
#include "model/system/system.h"
#include "simulator/concrete_trace.h"
#include "verifier/abstract_job.h"
#include "vm/read_write_visitor.h"

#include <algorithm>
#include <cassert>

void RunObserver::setGoal(const System& owner, std::shared_ptr<Expression> clock, std::shared_ptr<Expression> target,
                          double time, std::uint64_t stepCount)
{
    system = &owner;
    boundClock = std::move(clock);
    goal = std::move(target);
    timeBound = time;
    stepBound = stepCount;
    steps = 0;
    recorder = nullptr;
    goalReached = false;
    goalOnClocks = goal != nullptr && ReadWriteVisitor(const_cast<System&>(owner)).analyse(*goal);
    goalReading = goal != nullptr ? IntegerReading::of(*goal) : std::nullopt;
}

double RunObserver::clockValue(const ConcreteState& state) const
{
    assert(system != nullptr);
    if (boundClock == nullptr)
        return state.getClockValue(system->timeClockIndex);
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return state.getClockValue(static_cast<std::uint32_t>(boundClock->evaluate(context)));
}

bool RunObserver::goalHolds(const ConcreteState& state) const
{
    if (goal == nullptr)
        return false;
    if (goalReading)
        return goalReading->valueIn(state) != 0;
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return goal->evaluate(context) != 0;
}

std::pair<bool, double> RunObserver::clipToBound(const ConcreteState& state, double d) const
{
    if (stepBound != 0)
        return {true, d};
    const double now = clockValue(state);
    if (d > timeBound || now + d > timeBound) {
        // A run short of its bound by less than the margin still passes it by the margin; a
        // run whose clock stands at (or past) the bound ends where it is, so that no delay,
        // plotted point or goal lies beyond the bound.
        const double rest = timeBound - now;
        return {false, rest > 0.0 ? std::min(d, std::max(rest, boundMargin)) : 0.0};
    }
    return {true, d};
}

namespace {

// Evaluating a goal in it finds the earliest positive delay at which one of the clock
// constraints the evaluation met changes its truth value: a constraint false now becomes
// true at the lower end of its own delay window, one true now becomes false just after the
// upper end. The expression's value is the goal's value now. As long as none of the
// constraints met changes, the evaluation takes the same path and gives the same value, so
// the goal cannot become true before that delay (whatever its and/or/not structure).
class ConstraintChangeContext final : public DelayEvalContext
{
public:
    using DelayEvalContext::DelayEvalContext;

    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override
    {
        reset();
        const bool holds = DelayEvalContext::tightenDouble(i, j, strict, bound, position);
        double change = -1.0;
        if (!holds)
            change = getLowerDelay();
        else if (!isUnbounded())
            change = getUpperDelay();
        if (change > 0.0 && (earliest < 0.0 || change < earliest))
            earliest = change;
        return holds;
    }

    // -1 when no constraint met changes while time passes.
    double earliestChange() const noexcept { return earliest; }

private:
    double earliest = -1.0;
};

}  // namespace

std::pair<bool, double> RunObserver::boundDelay(const ConcreteState& state, double d)
{
    const auto [withinBound, clipped] = clipToBound(state, d);
    if (!goalOnClocks || clockRates == nullptr || clockRates->size() < system->clockCount())
        return {withinBound, clipped};
    // The delay ends just past the first instant at which the goal may become true; the run
    // loop then proposes the rest of the delay, and `afterDelay` tests the goal there.
    ConstraintChangeContext context(const_cast<ConcreteState*>(&state), clockRates->data());
    goal->evaluate(context);
    const double change = context.earliestChange();
    if (change > 0.0) {
        const double justPast = base::nextDoubleUp(change, boundMargin).value;
        if (justPast < clipped)
            return {true, justPast};
    }
    return {withinBound, clipped};
}

bool RunObserver::afterDelay(const ConcreteState& state, double d)
{
    noteDelay(state, d);
    // A goal on clocks may have become true during the delay; any other goal is tested too,
    // although only a run started where it already held could meet it here.
    goalReached = goalHolds(state);
    return !goalReached;
}

bool RunObserver::countStep()
{
    ++steps;
    if (stepBound != 0 && steps >= stepBound)
        return false;
    tick();
    return true;
}

void RunObserver::tick()
{
    if (!silent && job != nullptr)
        job->tick();
}

bool RunObserver::afterTransition(const ConcreteState& state, const Edge* const*)
{
    const bool goOn = countStep();
    // Also on the transition that reaches the step bound: a goal it reaches counts.
    if (goal != nullptr && goalHolds(state)) {
        goalReached = true;
        return false;
    }
    return goOn;
}

void RunObserver::noteDelay(const ConcreteState& state, double d)
{
    if (recorder != nullptr && d != 0.0)
        recorder->addDelay(state, d);
    tick();
}

void RunObserver::forwardTransition(const ConcreteState& state, const Edge* const* transition)
{
    if (recorder != nullptr)
        recorder->addTransition(transition, state);
}

bool RunObserver::afterSearchTransition(const ConcreteState& state, const Edge* const*)
{
    const bool goOn = countStep();
    goalReached = goalHolds(state);
    return goOn && !goalReached;
}
