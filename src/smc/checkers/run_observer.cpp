#include "smc/checkers/run_observer.h"

#include "model/evaluation_context.h"
#include "model/expression.h"
#include "model/system.h"
#include "simulator/concrete_trace.h"
#include "verifier/abstract_job.h"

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
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return goal->evaluate(context) != 0;
}

std::pair<bool, double> RunObserver::boundDelay(const ConcreteState& state, double d) const
{
    if (stepBound != 0)
        return {true, d};
    const double remaining = timeBound - clockValue(state);
    if (d + boundMargin < remaining)
        return {true, d};
    return {false, remaining > 0.0 ? remaining : 0.0};
}

bool RunObserver::afterDelay(const ConcreteState& state, double d)
{
    noteDelay(state, d);
    if (goal != nullptr && goalHolds(state)) {
        goalReached = true;
        return false;
    }
    return true;
}

bool RunObserver::afterTransition(const ConcreteState& state, const Edge* const* transition)
{
    if (recorder != nullptr)
        recorder->addTransition(transition, state);
    ++steps;
    if (goal != nullptr && goalHolds(state)) {
        goalReached = true;
        return false;
    }
    return stepBound == 0 || steps < stepBound;
}

void RunObserver::noteDelay(const ConcreteState&, double d)
{
    if (recorder != nullptr && d != 0.0)
        recorder->addDelay(d);
    if (!silent && job != nullptr)
        job->tick();
}

void RunObserver::forwardTransition(const ConcreteState& state, const Edge* const* transition)
{
    if (recorder != nullptr)
        recorder->addTransition(transition, state);
}

bool RunObserver::afterSearchTransition(const ConcreteState& state, const Edge* const*)
{
    ++steps;
    if (!silent && job != nullptr)
        job->tick();
    goalReached = goalHolds(state);
    return !goalReached;
}
