/*
 * Simulates the requested number of runs one after another and collects one extreme value of the
 * observed expression from each. One ValueObserver serves all the runs; put() reads its maximum or
 * minimum after each, and the last run triggers the summary written into the job. The job,
 * options, system and expression must be set before put().
 */
#include "smc/checkers/proba_e_checker.h"

#include "pipeline/properties.h"
#include "simulator/concrete_trace.h"
#include "smc/checkers/observers/value_observer.h"
#include "smc/checkers/run_loop.h"
#include "smc/statistics.h"
#include "verifier/abstract_job.h"
#include "verifier/verification_options.h"

#include <cassert>
#include <vector>

namespace {

// Whether the observed expression takes integer values only (its histogram then has whole
// bucket widths). An expression without type information counts as real-valued.
bool integerValued(const TIRNA::expression_t& source)
{
    // The order matters: the type is asked for only once the expression is known to be non-empty.
    return !source.empty() && !source.getType().empty() && source.getType().isIntegral();
}

}  // namespace

// Defined here because the header only forward-declares ConcreteTrace, which the unique_ptr member
// needs complete to delete.
ProbaEChecker::ProbaEChecker() = default;
ProbaEChecker::~ProbaEChecker() = default;

ProbaEChecker* newProbaEChecker() { return new ProbaEChecker(); }

void ProbaEChecker::setProperty(const char* key, const void* value)
{
    StatisticalChecker::setProperty(key, value);
    // The base class has stored the job by now. A negative count becomes 0, so put() skips its
    // loop; cast directly, it would turn into a huge unsigned number.
    if (key == pipeline::key::JOB)
        requestedRuns = job->runs > 0 ? static_cast<std::uint64_t>(job->runs) : 0;
}

bool ProbaEChecker::recordsTrace() const noexcept
{
    return traceOption == 2 || (traceOption == 1 && keptTrace == nullptr);
}

std::string ProbaEChecker::histogramTitle() const
{
    return (job->maximise != 0 ? "max: " : "min: ") + job->getSourceExpression(0).toString();
}

void ProbaEChecker::writeSummary(const std::vector<double>& values)
{
    job->values = values;
    job->estimate = meanConfidenceInterval(job->values, options->alpha);
    job->histogram.build(!integerValued(job->getSourceExpression(0)), options->histogramBarCount, job->values,
                         job->values.size(), histogramTitle(), options->histogramBarWidth);
}

bool ProbaEChecker::put(ConcreteState* initial)
{
    assert(initial != nullptr && system != nullptr && options != nullptr && job != nullptr && expression != nullptr);
    bool result = true;
    std::vector<double> values;
    TraceGenerator& simulator = makeGenerator();
    ValueObserver observer(*system, expression, job->boundIsClock, boundClock, timeBounded ? bound : 0.0,
                           timeBounded ? 0 : static_cast<std::uint64_t>(bound));
    // A time-bounded run also passes 0 as its step limit, so a bound of 0 steps needs this flag to
    // be told apart.
    observer.startStateOnly = !timeBounded && bound == 0;
    observer.job = job;
    observer.silent = silent;

    while (requestedRuns > 0 && !stopRequested) {
        std::unique_ptr<ConcreteTrace> trace;
        if (recordsTrace())
            trace = std::make_unique<ConcreteTrace>(*initial);
        // Set anew for each run, to null when nothing is recorded, because the previous run's
        // trace was destroyed with its loop pass.
        observer.recorder = trace.get();
        // The loop over the value observer, not the frame's run under a plain RunObserver.
        if (!::simulateRun(simulator, *initial, observer, options->discretization)) {
            noteFailedRun();
            result = !failed;
            break;
        }
        values.push_back(job->maximise != 0 ? observer.maximum : observer.minimum);
        if (values.size() < requestedRuns)
            continue;
        // Only the run that completes the sample gets here, so earlier traces are dropped.
        if (trace != nullptr) {
            trace->setState(*simulator.runState);
            keptTrace = std::move(trace);
        }
        writeSummary(values);
        break;
    }

    // After a failure the count must not overwrite the feedback.
    if (!failed && feedback != nullptr)
        *feedback = "(" + std::to_string(values.size()) + " runs) ";
    job->concreteTrace = std::shared_ptr<ConcreteTrace>(std::move(keptTrace));
    return emit(result);
}
