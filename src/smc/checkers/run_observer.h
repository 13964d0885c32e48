#ifndef VASKEL_SMC_CHECKERS_RUN_OBSERVER_H
#define VASKEL_SMC_CHECKERS_RUN_OBSERVER_H

// RunObserver: watches one simulated run for its bound (time on the global clock or on a
// named clock, or a number of steps) and for its goal, records the run's delays and
// transitions into a recorder, and ticks the query's job after every delay unless silent.
//
// A time bound is decided on the run's exact time (`instants`, base::RunInstants): a state
// whose clock is one instant with the bound is within it, so a move due at the bound belongs
// to the run and one due after it does not, whatever observer watches the run, and a run cut
// at its bound stands exactly on it. A bound on a named clock is reached when that clock
// reaches it, at whatever rate it grows; a goal counts only where the bound holds.
// A goal that an IntegerReading covers (a constant, an integer variable, a sum or comparison
// of them) is read straight from the state.
//
// For `q U p` the observer also watches a violation, the negation of q: the run ends
// unsuccessfully at the first state where the violation holds and the goal does not (the
// goal is tested first, so a state where p holds counts whatever q says). Delays are cut at
// the instants where the violation's clock constraints change, as for the goal, so that q
// failing within a delay is seen.
//
// The observer shares the job and the bound and goal expressions; the System must outlive
// it; the recorder is the caller's and may be null.

#include "base/run_instants.h"
#include "model/states/concrete_state.h"
#include "smc/checkers/observers/integer_reading.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AbstractJob;
class AbstractTraceRecorder;
class ConstraintChangeContext;
class Edge;
class Expression;
class System;

class RunObserver
{
public:
    // The step by which a run passes the instant its goal's clock constraints are met.
    static constexpr double boundMargin = 2e-6;

    // `boundClock` evaluates to the index of the clock that measures the bound (null: global
    // time); `goal` may be null. A step bound of 0 makes the run time-bounded by `timeBound`.
    void setGoal(const System& system, std::shared_ptr<Expression> boundClock, std::shared_ptr<Expression> goal,
                 double timeBound, std::uint64_t stepBound);
    // The violation of the run (call after `setGoal`, which clears it); null or a constant
    // false: none.
    void setViolation(std::shared_ptr<Expression> violation);

    // The value of the bound clock in the state.
    double clockValue(const ConcreteState& state) const
    {
        return boundClock == nullptr ? state.getClockValue(timeClock) : namedClockValue(state);
    }
    // Whether the goal holds in the state (false without goal).
    bool goalHolds(const ConcreteState& state) const { return goal.holdsIn(state); }
    // Whether the state lies within the run's bound: a step bound, or a bound clock that is
    // not past the bound (by the rule for instants).
    bool withinBound(const ConcreteState& state) const
    {
        return stepBound != 0 || boundNotPassed(state);
    }
    // After a transition: it set the named bound clock past the bound (a time bound on
    // global time no move can pass). The state it entered lies outside the run: every
    // observer ends the run before that state and counts nothing of it, so that `Pr`, `E`
    // max/min, `simulate` and learning agree on what the run was.
    bool leftBound(const ConcreteState& state) const
    {
        return boundClock != nullptr && stepBound == 0 && !withinBound(state);
    }
    // The run is bounded by a named clock reaching the bound (`boundClockIndex` names it).
    bool boundedByNamedClock() const noexcept { return boundClock != nullptr && stepBound == 0; }
    std::uint32_t boundClockIndex(const ConcreteState& state) const { return namedClock(state); }
    double bound() const noexcept { return timeBound; }
    // Whether the violation holds in the state (false without violation).
    bool violationHolds(const ConcreteState& state) const { return violation.holdsIn(state); }

    // (within bound, d') with d' <= d: the proposed delay clipped to the time bound; within
    // bound is false when the delay passes the bound, and the run then ends exactly at the
    // bound (the instant proposed to the run's time), however close to it it stood, so that
    // the goal is tested at the bound's instant (a delay that ends one instant with the
    // bound is within it, so a transition at the bound still belongs to the run; the next
    // delay is then 0 and ends the run at the bound). For a goal that
    // reads clocks (or a violation that does), d' is shortened to just past the first
    // instant at which one of their clock constraints changes its truth value, so that
    // `afterDelay` sees the goal become true (or the violation) however its constraints are
    // combined; and, when one of them reads a clock as a plain value, to at most
    // `samplingStep`.
    std::pair<bool, double> boundDelay(const ConcreteState& state, double d)
    {
        const std::pair<bool, double> clipped = clipToBound(state, d);
        if (!goal.onClocks && !violation.onClocks)
            return clipped;
        return delayToChange(state, clipped);
    }
    // Evaluates the goal and the violation that read clocks in the context (what a hybrid
    // step places on the solution, see the run loop).
    void watchConstraints(ConstraintChangeContext& context) const;
    // Records the delay, ticks the job unless silent and tests the goal, then the
    // violation; false when the run is to end (either holds).
    bool afterDelay(const ConcreteState& state, double d)
    {
        noteDelay(state, d);
        // A goal on clocks may have become true during the delay; any other goal is tested
        // too, although only a run started where it already held could meet it here.
        goalReached = goalHolds(state);
        return !goalReached && !stopsOnViolation(state);
    }
    // Hands the transition about to fire, with the state before it, to the recorder.
    void forwardTransition(const ConcreteState& state, const Edge* const* transition)
    {
        if (recorder != nullptr)
            recordTransition(state, transition);
    }
    // After the transition fired: counts the step (`countStep`) and tests the goal, also on
    // the step that reaches the step bound, then the violation; false when the run is to end
    // (also, testing nothing, when the move left the bound: `leftBound`).
    bool afterTransition(const ConcreteState& state, const Edge* const*)
    {
        const bool goOn = countStep();
        // The state a move entered past the bound is not the run's: nothing is tested there.
        if (leftBound(state))
            return false;
        // Also on the transition that reaches the step bound: a goal it reaches counts.
        if (goalHolds(state)) {
            goalReached = true;
            return false;
        }
        return goOn && !stopsOnViolation(state);
    }
    // Counts a transition: false, without a tick, when it reaches the step bound; otherwise
    // ticks the job (unless silent) and answers true.
    bool countStep()
    {
        ++steps;
        if (stepBound != 0 && steps >= stepBound)
            return false;
        tick();
        return true;
    }
    void resetSteps() noexcept { steps = 0; }
    // Only a transition can end the run: it has a step bound and no time bound, and its goal
    // and violation (if any) read no clock, so that time passing alone never meets them.
    bool onlyTransitionsEndRun() const noexcept { return stepBound != 0 && !goal.onClocks && !violation.onClocks; }
    // The run is bounded by its steps alone: no time bound ends it.
    bool boundedBySteps() const noexcept { return stepBound != 0; }

    // Before a run (the caller has tested the goal and the violation in the start state): no
    // goal reached yet, nothing violated, no step made. After a run: a goal met outside the
    // bound (by a run that started past it, or a transition that set the bound clock past
    // it) is not reached (`settleGoal`).
    void startRun(const ConcreteState&) noexcept
    {
        goalReached = false;
        violated = false;
        steps = 0;
    }
    void endRun(const ConcreteState& state) { settleGoal(state); }
    // The run ended in the state: its goal counts only within the bound.
    void settleGoal(const ConcreteState& end)
    {
        if (goalReached && !withinBound(end))
            goalReached = false;
    }

    // The hooks of the random-walk search, which bounds its walks itself (its transition is
    // recorded by `forwardTransition`): records the delay and ticks the job unless silent;
    // counts the step (`countStep`) and tests the goal, which sets or clears goalReached. The
    // last returns false when the walk is to end (the goal holds, or the step bound is
    // reached).
    void noteDelay(const ConcreteState& state, double d)
    {
        if (recorder != nullptr && d != 0.0)
            recordDelay(state, d);
        tick();
    }
    bool afterSearchTransition(const ConcreteState& state, const Edge* const* transition);

    std::shared_ptr<AbstractJob> job;
    bool silent = true;
    AbstractTraceRecorder* recorder = nullptr;
    // The generator's current clock rates (indexed by clock), set by the run loop; without
    // them a goal on clocks is tested at the ends of delays only.
    const std::vector<double>* clockRates = nullptr;
    // The run's time and clock anchors, set by the run loop; without them the bound is
    // decided on the clocks' doubles, within a few units in the last place.
    base::RunInstants* instants = nullptr;
    // The discretisation step, set by the run loop: a goal (or violation) that reads a clock
    // as a plain value (t * (5 - t) >= 6) names no instant at which it changes, so it is
    // tested at least once per step. 0: at the ends of delays only.
    double samplingStep = 0.0;
    bool goalReached = false;
    // The run is bounded by 0 steps: it is its start state alone, without a delay or a
    // transition (`setGoal` clears it; a step bound of 0 there stands for a time bound).
    bool startStateOnly = false;
    // The run ended where the violation held before the goal.
    bool violated = false;
    std::uint64_t steps = 0;

private:
    // A state predicate the observer tests after delays and transitions.
    struct Predicate
    {
        std::shared_ptr<Expression> expression;
        // Set when the value is read straight from the state.
        std::optional<IntegerReading> reading;
        bool onClocks = false;

        // Null: none.
        void set(const System& system, std::shared_ptr<Expression> predicate);
        bool holdsIn(const ConcreteState& state) const
        {
            if (expression == nullptr)
                return false;
            return reading ? reading->valueIn(state) != 0 : evaluate(state);
        }
        bool evaluate(const ConcreteState& state) const;
    };

    // Sets `violated` when the violation holds; true then.
    bool stopsOnViolation(const ConcreteState& state)
    {
        violated = violationHolds(state);
        return violated;
    }

    // The hooks are defined here, so that the run loop's calls of them compile to straight
    // code in the common case (no recorder, a silent job, a goal without clocks); the rest
    // is out of line.
    std::pair<bool, double> clipToBound(const ConcreteState& state, double d) const
    {
        if (stepBound != 0)
            return {true, d};
        if (boundClock != nullptr)
            return clipToNamedBound(state, d);
        // A sum that falls short of the bound by more than its rounding ends within it.
        const double now = state.getClockValue(timeClock);
        if (now + d < timeBound - boundSlack)
            return {true, d};
        return clipPastBound(state, timeClock, d, 1.0);
    }
    // The same for a bound on a named clock, which grows at its current rate.
    std::pair<bool, double> clipToNamedBound(const ConcreteState& state, double d) const;
    // For a delay whose end may lie past the bound: (true, d) when the clock, at `rate`, ends
    // it one instant with the bound or before it; otherwise (false, the rest of the way to
    // the bound, whose end is proposed to the run's time, or 0 where the clock stands on it
    // or past it).
    std::pair<bool, double> clipPastBound(const ConcreteState& state, std::uint32_t clock, double d,
                                          double rate) const;
    // The same on the clock's double alone (no run's time, or a clock that integration moves).
    std::pair<bool, double> clipOnDoubles(double now, double d, double rate) const;
    // The bound clock stands no later than the bound (on its exact value in the run).
    bool boundNotPassed(const ConcreteState& state) const;
    // The clock's value in the run is exact: the run's anchors hold it.
    // The run ends on the bound, reached by the anchored clock within `d` (proposed to the
    // run's time), or where it stands when it is there already.
    std::pair<bool, double> stopOnBound(std::uint32_t clock, double d) const;
    // A delay cut within the bound to just past a change of the goal or the violation: the
    // same, or the run's end on its bound where that comes no later than the cut's end.
    std::pair<bool, double> stopOnBoundWithin(const ConcreteState& state, double cut) const;
    bool anchored(std::uint32_t clock) const noexcept
    {
        return instants != nullptr && clock < instants->size() && !instants->isFree(clock);
    }
    // The index of the named bound clock in the state.
    std::uint32_t namedClock(const ConcreteState& state) const;
    // The clipped delay shortened to just past the next change of the goal or of the
    // violation (those that read clocks), when the clock rates are known, and to the
    // sampling step when they read clocks as plain values.
    std::pair<bool, double> delayToChange(const ConcreteState& state, std::pair<bool, double> clipped) const;
    double namedClockValue(const ConcreteState& state) const;
    void recordDelay(const ConcreteState& state, double d);
    void recordTransition(const ConcreteState& state, const Edge* const* transition);
    // Ticks the job unless silent.
    void tick()
    {
        if (!silent && job != nullptr)
            tickJob();
    }
    void tickJob();

    const System* system = nullptr;
    std::uint32_t timeClock = 0;
    std::shared_ptr<Expression> boundClock;
    Predicate goal;
    Predicate violation;
    double timeBound = 0.0;
    // How far below the bound a sum of the time and a delay may round (a few units in the
    // last place of the bound).
    double boundSlack = 0.0;
    std::uint64_t stepBound = 0;
};

#endif
