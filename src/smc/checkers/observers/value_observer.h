#ifndef VASKEL_SMC_CHECKERS_OBSERVERS_VALUE_OBSERVER_H
#define VASKEL_SMC_CHECKERS_OBSERVERS_VALUE_OBSERVER_H

// ValueObserver: a RunObserver without goal that follows the value of one expression along a
// run and keeps the smallest and largest value the run showed; the expected-value checker
// takes one of them per run.
//
// The value of a state is the clock's value when the expression denotes a clock (it then
// evaluates to the clock's index), otherwise the expression's double result, or its integer
// result when it yields no double. The value is taken at the start of the run, after every
// delay when it can change with time (a clock, an expression that reads clocks, or any value
// in a model that spawns processes, whose clocks no analysis names), after
// every transition, and at the end of the run; never in the state a move entered past the
// run's bound (RunObserver::leftBound), which is not the run's. A value that reads a clock as a plain value
// (t * (5 - t)) may be largest or smallest between two of these moments, so while it does,
// delays are cut to the discretisation step (`samplingStep`): it is taken at least once per
// step. A value that an IntegerReading covers (a sum
// or comparison of static integer variables, one such variable, a constant) is read straight
// from the state.
//
// Shares the expression; the System must outlive the observer.

#include "smc/checkers/observers/integer_reading.h"
#include "smc/checkers/observers/write_log.h"
#include "smc/checkers/run_observer.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

class ValueObserver : public RunObserver
{
public:
    // A time bound (stepBound 0) or a step bound; `boundClock` as for RunObserver.
    ValueObserver(System& system, std::shared_ptr<Expression> expression, bool isClock,
                  std::shared_ptr<Expression> boundClock, double timeBound, std::uint64_t stepBound);

    // Forgets the previous run's values, takes the start state's value, no step made yet.
    void startRun(const ConcreteState& state);
    // Takes the end state's value (not where a move left the bound) and detaches the recorder.
    void endRun(const ConcreteState& state);

    // The hooks of the run loop: the bound as RunObserver keeps it; the value is taken again
    // after a delay (when time can change it) and after a transition.
    // (Inline: the run loop calls them at every step; after a transition the value is nearly
    // always taken again, and as a call the entry and exit cost as much as the reading.)
    std::pair<bool, double> boundDelay(const ConcreteState& state, double d)
    {
        const std::pair<bool, double> clipped = RunObserver::boundDelay(state, d);
        if (readsClockValues && samplingStep > 0.0 && clipped.second > samplingStep)
            return {true, samplingStep};
        return clipped;
    }
    bool afterDelay(const ConcreteState& state, double d)
    {
        RunObserver::afterDelay(state, d);
        if (reevaluateAfterDelay)
            evaluate(state);
        return true;
    }
    [[gnu::always_inline]] bool afterTransition(const ConcreteState& state, const Edge* const* transition)
    {
        const bool goOn = RunObserver::afterTransition(state, transition);
        // A move past the bound ends the run before its state, whose value is not the run's.
        if (!goOn && leftBound(state))
            return false;
        if (reevaluateAfterEveryTransition || region.touchedBy(transition, writeLog))
            evaluate(state);
        return goOn;
    }

    // The value in the state; also updates the current, smallest and largest values.
    double evaluate(const ConcreteState& state)
    {
        ++evaluations;
        const double value = reading ? static_cast<double>(reading->valueIn(state)) : evaluateInContext(state);
        current = value;
        // A NaN value changes neither end.
        if (value > maximum)
            maximum = value;
        if (value < minimum)
            minimum = value;
        return value;
    }

    // How often the value was taken since the observer was made (tests and benchmarks
    // read it to see that unchanged values are not taken again).
    std::uint64_t evaluations = 0;
    double current = std::numeric_limits<double>::quiet_NaN();
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    // What the latest transition wrote: the run loop clears it and fires the transition
    // through a ConcreteDWLogCtx over it.
    WriteLog writeLog;

private:
    // The value through a ConcreteEvalContext over the state.
    double evaluateInContext(const ConcreteState& state);

    std::shared_ptr<Expression> expression;
    // Set when the value is read straight from the state.
    std::optional<IntegerReading> reading;
    bool isClock;
    // The latest evaluation read a clock as a plain value.
    bool readsClockValues = false;
    bool reevaluateAfterDelay;
    bool reevaluateAfterEveryTransition;
    MemoryRegionVisitor region;
};

#endif
