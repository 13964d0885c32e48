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
    timeClock = owner.timeClockIndex;
}

double RunObserver::namedClockValue(const ConcreteState& state) const
{
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return state.getClockValue(static_cast<std::uint32_t>(boundClock->evaluate(context)));
}

bool RunObserver::evaluateGoal(const ConcreteState& state) const
{
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return goal->evaluate(context) != 0;
}

// A run short of its bound by less than the margin still passes it by the margin; a run whose
// clock stands at (or past) the bound ends where it is, so that no delay, plotted point or goal
// lies beyond the bound.
std::pair<bool, double> RunObserver::clipPastBound(double now, double d) const
{
    const double rest = timeBound - now;
    return {false, rest > 0.0 ? std::min(d, std::max(rest, boundMargin)) : 0.0};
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

std::pair<bool, double> RunObserver::delayToGoalChange(const ConcreteState& state, std::pair<bool, double> clipped) const
{
    const auto [withinBound, delay] = clipped;
    if (clockRates == nullptr || clockRates->size() < system->clockCount())
        return clipped;
    // The delay ends just past the first instant at which the goal may become true; the run
    // loop then proposes the rest of the delay, and `afterDelay` tests the goal there.
    ConstraintChangeContext context(const_cast<ConcreteState*>(&state), clockRates->data());
    goal->evaluate(context);
    const double change = context.earliestChange();
    if (change > 0.0) {
        const double justPast = base::nextDoubleUp(change, boundMargin).value;
        if (justPast < delay)
            return {true, justPast};
    }
    return {withinBound, delay};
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
