/*
 * Estimates the probability that a random run satisfies an MITL formula. The number of runs is
 * fixed beforehand from alpha and epsilon; each run is simulated with a monitor attached through
 * MonitorHooks, and its verdict is counted. Accepting runs also supply their end times for the
 * histogram and, depending on the trace option, a start and end state to show. The formula comes
 * in through setProperty() and must be there before put().
 */
#include "smc/checkers/proba_mitl.h"

#include "base/exceptions.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "simulator/concrete_trace.h"
#include "smc/checkers/mitl/mitl_monitor.h"
#include "smc/checkers/run_loop.h"
#include "smc/statistics.h"
#include "verifier/abstract_job.h"
#include "verifier/verification_options.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <string>
#include <vector>

namespace {

// The monitor under the observer hooks of the run loop, which hands it the clock rates, the
// rule for the run's instants and the discretisation step (once its loop has begun: after
// `startRun`).
struct MonitorHooks
{
    void startRun(const ConcreteState& state) { monitor.startRun(state); }
    std::pair<bool, double> boundDelay(ConcreteState& state, double d)
    {
        // Copied at each delay because startRun comes too early to have them; the monitor needs
        // the current values before it limits the delay.
        monitor.clockRates = clockRates;
        monitor.samplingStep = samplingStep;
        monitor.instants = instants;
        return monitor.progressDelay(state, d);
    }
    bool afterDelay(const ConcreteState& state, double d) { return monitor.afterDelay(state, d); }
    void watchConstraints(ConstraintChangeContext& context) { monitor.watchConstraints(context); }
    void forwardTransition(ConcreteState& state, const Edge* const* transition)
    {
        monitor.forwardTransition(state, transition);
    }
    bool afterTransition(ConcreteState& state, const Edge* const* transition)
    {
        return monitor.afterTransition(state, transition);
    }
    void endRun(const ConcreteState&) {}

    // Held by reference: the monitor must outlive the hooks, and its verdict is read directly from
    // it after each run.
    MitlMonitor& monitor;
    const std::vector<double>* clockRates = nullptr;
    base::RunInstants* instants = nullptr;
    double samplingStep = 0.0;
};

}  // namespace

ProbaMitl::ProbaMitl() = default;
ProbaMitl::~ProbaMitl() = default;

ProbaMitl* newProbaMitl() { return new ProbaMitl(); }

void ProbaMitl::setProperty(const char* key, const void* value)
{
    StatisticalChecker::setProperty(key, value);
    // An expression of another kind leaves the formula null, which put() refuses.
    if (key == pipeline::key::EXPRESSION)
        formula = std::dynamic_pointer_cast<MitlExpr>(expression);
}

double ProbaMitl::globalTime(const ConcreteState& state) const
{
    return state.getClockValue(system->timeClockIndex);
}

// Called for accepting runs only. Option 1 keeps the first, option 2 the one that ends earliest,
// the older one on a tie. With end times 8, 5, 5 and 7, option 1 keeps the run ending at 8 and
// option 2 the first ending at 5.
void ProbaMitl::keepTrace(const ConcreteState& start, const ConcreteState& end)
{
    const bool keep = traceOption == 1   ? keptTrace == nullptr
                      : traceOption == 2 ? keptTrace == nullptr || globalTime(*keptTrace->getState()) > globalTime(end)
                                         : false;
    if (!keep)
        return;
    // The steps of a monitored run are not recorded: the trace is its start and its end.
    keptTrace = std::make_unique<ConcreteTrace>(start);
    keptTrace->setState(end);
}

bool ProbaMitl::put(ConcreteState* initial)
{
    assert(initial != nullptr && system != nullptr && options != nullptr && job != nullptr);
    // Thrown rather than asserted, so the check also holds in builds without assertions.
    if (formula == nullptr)
        throw Bug("The probability of an MITL formula needs the formula");
    requestedRuns = chernoffHoeffdingRunCount(options->alpha, options->epsilon);
    // The counters are members, so a second put() must start them from zero.
    runs = 0;
    accepting = 0;
    TraceGenerator& simulator = makeGenerator();
    MitlMonitor monitor(system->shared_from_this(), formula, false);
    monitor.job = job;
    monitor.silent = silent;
    MonitorHooks hooks{monitor};
    std::vector<double> durations;
    bool runFailed = false;

    while (runs < requestedRuns && !stopRequested) {
        const bool normal = ::simulateRun(simulator, *initial, hooks, options->discretization);
        const ConcreteState& state = *simulator.runState;
        if (!normal) {
            noteFailedRun();
            runFailed = true;
            break;
        }
        // Counted only after the failure check, so an aborted run does not enter the estimate.
        ++runs;
        if (monitor.getVerdict()) {
            ++accepting;
            // An infinite end time is cut to the largest finite double, so the histogram gets
            // finite values.
            durations.push_back(std::min(globalTime(state), std::numeric_limits<double>::max()));
            keepTrace(*initial, state);
        }
        // Leaving here keeps runFailed false: the run counts and the summary is still written,
        // while feedback and result report the failure.
        if (simulator.failed)
            break;
    }

    if (!runFailed) {
        job->runCount = runs;
        job->acceptedCount = accepting;
        job->estimate = proportionConfidenceInterval(runs, accepting, options->alpha);
        // The histogram's total is the runs made, fewer than requested after a stop.
        job->histogram.build(true, options->histogramBarCount, durations, runs, "run duration in time",
                             options->histogramBarWidth);
    }
    if (feedback != nullptr)
        *feedback = simulator.failed ? simulator.message : "(" + std::to_string(runs) + " runs) ";
    // Moving the trace out leaves keptTrace null, so the next put() selects afresh.
    job->concreteTrace = std::shared_ptr<ConcreteTrace>(std::move(keptTrace));
    return emit(!simulator.failed);
}
