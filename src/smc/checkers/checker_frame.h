#ifndef VASKEL_SMC_CHECKERS_CHECKER_FRAME_H
#define VASKEL_SMC_CHECKERS_CHECKER_FRAME_H

// StatisticalChecker: what the statistical checkers share. A checker is a pipeline stage
// that receives exactly one item, the initial concrete state, simulates all its runs inside
// `put` and hands one bool to its downstream sink. It is configured through the
// "verifier:" keys (the System, the silent flag, the job, the goal expression, the
// feedback string, the strategy, the options record, the diagnostic byte, the stop
// request); subclasses take their own keys first and hand the rest to this frame.
//
// Values of the keys: SYSTEM a System*, SILENT a bool*, JOB an AbstractJob* (held through its
// own shared reference), EXPRESSION the query expression's shared pointer (as
// pipeline::toPropertyValue gives it), FEEDBACK a std::string* (or null),
// STRATEGY a StrategyInterface* (null ignored), SMCOPTIONS a VerificationOptions*, OPTIONTRACE
// a uint8_t*, STOP anything. STATISTICS is ignored: the checkers publish no statistics.
//
// `simulateRun` makes one run of the generator from a start state under a RunObserver (the
// loop over any observer type is in run_loop.h): it returns true when the run ended
// normally (bound reached, goal found, nothing more to do, or a stop request during a delay)
// and false when it failed (the generator's `failed` and `message` tell why) or was stopped
// during a transition.

#include "model/states/concrete_state.h"
#include "pipeline/pipeline.h"
#include "pipeline/strategy_interface.h"
#include "simulator/trace_generator.h"
#include "smc/checkers/run_observer.h"

#include <cstdint>
#include <memory>
#include <string>

class AbstractJob;
class Expression;
class System;
struct VerificationOptions;

class StatisticalChecker : public pipeline::CompoundFilter<ConcreteState, bool>
{
public:
    void init() override;
    void setProperty(const char* key, const void* value) override;

    // One run from `start` (see above).
    // `discretization` is the time within which 100000 delays make the run Zeno.
    static bool simulateRun(TraceGenerator& generator, const ConcreteState& start, RunObserver& observer,
                            double discretization);

protected:
    // Replaces the generator by a fresh one over the System with the options' parameters
    // and the strategy installed.
    TraceGenerator& makeGenerator();
    // After a run that returned false: copies a generator failure into the feedback, sets
    // the failed flag (and the job's, so that no conclusion is reported), and ends the loop
    // of runs.
    void noteFailedRun();
    // Hands the result to the downstream sink and returns it.
    bool emit(bool result);
    // The value of the bound clock in a state (global time without a named bound clock).
    double clockValue(const ConcreteState& state) const;

    System* system = nullptr;
    bool silent = true;
    std::shared_ptr<AbstractJob> job;
    bool timeBounded = true;
    std::int32_t bound = 0;
    std::shared_ptr<Expression> boundClock;
    bool stopRequested = false;
    bool failed = false;
    std::string* feedback = nullptr;
    const VerificationOptions* options = nullptr;
    std::shared_ptr<StrategyInterface> strategy;
    std::shared_ptr<Expression> expression;
    std::uint8_t traceOption = 0;
    std::unique_ptr<TraceGenerator> generator;
};

#endif
