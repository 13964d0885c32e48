#ifndef VASKEL_LEARNING_LOOP_OBJECTIVE_OBSERVER_H
#define VASKEL_LEARNING_LOOP_OBJECTIVE_OBSERVER_H

// `ObjectiveObserver`: the watcher of every run the learning loop simulates, an observer of
// the statistical run loop (smc/checkers/run_loop.h). It is a `RunObserver` (bound, goal,
// recorder, progress ticks) that also keeps the latest value of the learning objective: the
// value is taken again just before the goal is tested after each delay and transition, so a
// run that reaches the goal ends with the objective's value in the state where the goal was
// found. A clock objective gives the clock's value; an integer one its value as a double.
//
// One observer serves all runs of a learning query; `startRun` resets it. It shares the
// objective; the System outlives it.

#include "smc/checkers/run_observer.h"

#include <cstdint>
#include <limits>
#include <memory>

class ObjectiveObserver : public RunObserver
{
public:
    // Bounded by `timeBound` when `stepBound` is 0, else by `stepBound` steps; `boundClock`
    // (may be null: global time) evaluates to the index of the clock of a time bound.
    ObjectiveObserver(const System& system, std::shared_ptr<Expression> boundClock, std::shared_ptr<Expression> goal,
                      double timeBound, std::uint64_t stepBound, std::shared_ptr<Expression> objective);

    void startRun(const ConcreteState& state) noexcept
    {
        RunObserver::startRun(state);
        latestValue = std::numeric_limits<double>::quiet_NaN();
    }
    bool afterDelay(const ConcreteState& state, double d)
    {
        updateValue(state);
        return RunObserver::afterDelay(state, d);
    }
    bool afterTransition(const ConcreteState& state, const Edge* const* transition)
    {
        // The state a move entered past the bound is not the run's: its value is not taken.
        if (leftBound(state))
            return RunObserver::afterTransition(state, transition);
        updateValue(state);
        return RunObserver::afterTransition(state, transition);
    }

    // The objective after the last delay or transition; NaN before the first.
    double latestValue = std::numeric_limits<double>::quiet_NaN();

private:
    void updateValue(const ConcreteState& state);

    std::shared_ptr<Expression> objective;
};

#endif
