#ifndef VASKEL_SMC_CHECKERS_RUN_OBSERVER_H
#define VASKEL_SMC_CHECKERS_RUN_OBSERVER_H

// RunObserver: watches one simulated run for its bound (time on the global clock or on a
// named clock, or a number of steps) and for its goal, records the run's delays and
// transitions into a recorder, and ticks the query's job after every delay unless silent.
// A goal that an IntegerReading covers (a constant, an integer variable, a sum or comparison
// of them) is read straight from the state.
//
// The observer shares the job and the bound and goal expressions; the System must outlive
// it; the recorder is the caller's and may be null.

#include "model/states/concrete_state.h"
#include "smc/checkers/observers/integer_reading.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AbstractJob;
class AbstractTraceRecorder;
class Edge;
class Expression;
class System;

class RunObserver
{
public:
    // The least step a run whose bound clock stands just short of the bound still advances
    // (a run at or past the bound does not advance), and the step by which a run passes the
    // instant its goal's clock constraints are met.
    static constexpr double boundMargin = 2e-6;

    // `boundClock` evaluates to the index of the clock that measures the bound (null: global
    // time); `goal` may be null. A step bound of 0 makes the run time-bounded by `timeBound`.
    void setGoal(const System& system, std::shared_ptr<Expression> boundClock, std::shared_ptr<Expression> goal,
                 double timeBound, std::uint64_t stepBound);

    // The value of the bound clock in the state.
    double clockValue(const ConcreteState& state) const;
    // Whether the goal holds in the state (false without goal).
    bool goalHolds(const ConcreteState& state) const;

    // (within bound, d') with d' <= d: the proposed delay clipped to the time bound; within
    // bound is false when the delay passes the bound (a delay that ends exactly at the bound
    // is within it, so a transition at the bound still belongs to the run; the next delay is
    // then 0 and ends the run at the bound). For a goal that
    // reads clocks, d' is shortened to just past the first instant at which one of the
    // goal's clock constraints changes its truth value, so that `afterDelay` sees the goal
    // become true however its constraints are combined.
    std::pair<bool, double> boundDelay(const ConcreteState& state, double d);
    // Records the delay, ticks the job unless silent and tests the goal; false when the run
    // is to end (the goal holds).
    bool afterDelay(const ConcreteState& state, double d);
    // Hands the transition about to fire, with the state before it, to the recorder.
    void forwardTransition(const ConcreteState& state, const Edge* const* transition);
    // After the transition fired: counts the step (`countStep`) and tests the goal, also on
    // the step that reaches the step bound; false when the run is to end.
    bool afterTransition(const ConcreteState& state, const Edge* const* transition);
    // Counts a transition: false, without a tick, when it reaches the step bound; otherwise
    // ticks the job (unless silent) and answers true.
    bool countStep();
    void resetSteps() noexcept { steps = 0; }

    // Before a run (the caller has tested the goal in the start state): no goal reached yet,
    // no step made. After a run: nothing to do.
    void startRun(const ConcreteState&) noexcept
    {
        goalReached = false;
        steps = 0;
    }
    void endRun(const ConcreteState&) noexcept {}

    // The hooks of the random-walk search, which bounds its walks itself (its transition is
    // recorded by `forwardTransition`): records the delay and ticks the job unless silent;
    // counts the step (`countStep`) and tests the goal, which sets or clears goalReached. The
    // last returns false when the walk is to end (the goal holds, or the step bound is
    // reached).
    void noteDelay(const ConcreteState& state, double d);
    bool afterSearchTransition(const ConcreteState& state, const Edge* const* transition);

    std::shared_ptr<AbstractJob> job;
    bool silent = true;
    AbstractTraceRecorder* recorder = nullptr;
    // The generator's current clock rates (indexed by clock), set by the run loop; without
    // them a goal on clocks is tested at the ends of delays only.
    const std::vector<double>* clockRates = nullptr;
    bool goalReached = false;
    std::uint64_t steps = 0;

private:
    std::pair<bool, double> clipToBound(const ConcreteState& state, double d) const;
    // Ticks the job unless silent.
    void tick();

    const System* system = nullptr;
    bool goalOnClocks = false;
    std::shared_ptr<Expression> boundClock;
    std::shared_ptr<Expression> goal;
    // Set when the goal's value is read straight from the state.
    std::optional<IntegerReading> goalReading;
    double timeBound = 0.0;
    std::uint64_t stepBound = 0;
};

#endif
