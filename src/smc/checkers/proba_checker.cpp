/*
 * Estimates the probability that a simulated run reaches a goal within its bound, or tests it
 * against a threshold. Properties are set first; `put` then needs the system, options and job, and
 * simulates runs from the initial state one after another. Each run gives a yes or no outcome. For
 * an estimate the outcomes are counted until a stopping rule is met; for a threshold they move a
 * log-likelihood ratio until it crosses one of two bounds. Results, and a kept trace if one was
 * asked for, are left in the job.
 */
#include "smc/checkers/proba_checker.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "simulator/concrete_trace.h"
#include "smc/statistics.h"
#include "verifier/abstract_job.h"
#include "verifier/verification_options.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

ProbaChecker::ProbaChecker() = default;
ProbaChecker::~ProbaChecker() = default;

ProbaChecker* newProbaChecker() { return new ProbaChecker(); }

void ProbaChecker::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::PROBABILITY_BOUND) {
        theta = *static_cast<const double*>(value);
        // A threshold of 0 or less selects estimation, as there is nothing to test against.
        estimation = theta <= 0.0;
    }
    // Passed on before `job` is read below, so that the base class has handled the new value by
    // then.
    StatisticalChecker::setProperty(key, value);
    if (key == pipeline::key::JOB) {
        const std::uint32_t type = job->property.type;
        boxForm = type == PROPERTY_PROBA_BOX_THRESHOLD || type == PROPERTY_PROBA_BOX_ESTIMATE;
        // The estimation forms carry the until's left operand, negated, as entry 1.
        const bool until = type == PROPERTY_PROBA_BOX_ESTIMATE || type == PROPERTY_PROBA_DIAMOND_ESTIMATE;
        // Null for every other form, which also drops the operand of a job set earlier.
        violation = until && job->expressionCount() > 1 ? job->getExpression(1) : nullptr;
    }
}

std::uint64_t ProbaChecker::runsStillExpected() const
{
    if (options == nullptr)
        return 0;
    // The Hoeffding number of runs, divided by 1.9. With alpha and epsilon both 0.05: ln(40) /
    // 0.005 is about 737.8, divided by 1.9 about 388.3, so 389 runs; after 100 runs, 289 are left.
    const double expected = std::ceil(std::log(2.0 / options->alpha) / (2.0 * options->epsilon * options->epsilon) / 1.9);
    const double left = expected - static_cast<double>(runs);
    return left > 0.0 ? static_cast<std::uint64_t>(left) : 0;
}

ProbaChecker::TestConstants ProbaChecker::testConstants() const
{
    // The threshold is widened to an indifference region from p1 up to p0. Both ends must lie
    // strictly between 0 and 1, or the logarithms below are not finite.
    const double p0 = theta + options->upperDelta;
    const double p1 = theta - options->lowerDelta;
    if (p0 <= 0.0 || p0 >= 1.0)
        throw RuntimeException("Invalid theta+delta = %g", p0);
    if (p1 <= 0.0 || p1 >= 1.0)
        throw RuntimeException("Invalid theta-delta = %g", p1);
    // Without an indifference region every run leaves the ratio where it was.
    if (p1 >= p0)
        throw RuntimeException("Invalid delta = %g", p0 - p1);
    // An error probability of 0 puts its bound at infinity, which the ratio never reaches.
    const double alpha = options->alpha;
    const double beta = options->beta;
    // Written as a negated comparison so that NaN is turned down too.
    if (!(alpha > 0.0))
        throw RuntimeException("Invalid alpha = %g", alpha);
    if (!(beta > 0.0))
        throw RuntimeException("Invalid beta = %g", beta);
    // Since p1 < p0, a success lowers the ratio and a failure raises it. With theta 0.5, both
    // deltas 0.01 and both error probabilities 0.05, the steps are about -0.04 and +0.04 and the
    // bounds about -2.944 and +2.944, so accepting takes 74 more successes than failures.
    return {std::log(p1 / p0), std::log((1.0 - p1) / (1.0 - p0)), std::log(beta / (1.0 - alpha)),
            std::log((1.0 - beta) / alpha)};
}

void ProbaChecker::checkEstimationParameters() const
{
    // An interval at confidence 1 (alpha 0) spans [0, 1] whatever the runs, and none but a
    // single value is within 0 of its estimate.
    if (!(options->epsilon > 0.0))
        throw RuntimeException("Invalid epsilon = %g", options->epsilon);
    if (!(options->alpha > 0.0))
        throw RuntimeException("Invalid alpha = %g", options->alpha);
}

bool ProbaChecker::keepsTrace(const ConcreteState& end, std::uint64_t steps) const
{
    // Option 1 replaces the trace at each run that reaches the goal, so the last one remains.
    if (traceOption == 1)
        return true;
    if (traceOption != 2)
        return false;
    // The first such run is kept under option 2; the comparisons below need an earlier trace.
    if (keptTrace == nullptr)
        return true;
    // Option 2 keeps the shortest run, by clock value or by steps. The comparison is strict, so
    // the earlier of two equal runs stays.
    if (timeBounded)
        return clockValue(*keptTrace->getState()) > clockValue(end);
    return keptSteps > steps;
}

std::string ProbaChecker::histogramTitle() const
{
    if (!timeBounded)
        return "run length in steps";
    if (boundClock == nullptr)
        return "run duration in time";
    // With a bound clock, the job's last expression provides the title, so the job must have at
    // least one.
    return job->getSourceExpression(job->expressionCount() - 1).toString();
}

bool ProbaChecker::put(ConcreteState* initial)
{
    assert(initial != nullptr && system != nullptr && options != nullptr && job != nullptr);
    runs = 0;
    successes = 0;
    std::vector<double> sample;
    std::string log;
    std::ofstream logFile;
    if (!options->probabilityLog.empty())
        logFile.open(options->probabilityLog, std::ios::out | std::ios::trunc);
    if (estimation)
        checkEstimationParameters();
    // The constants are made for the threshold test only; estimation has no threshold within the
    // range they require.
    const TestConstants test = estimation ? TestConstants{} : testConstants();
    ProportionStoppingRule precision(options->alpha, options->epsilon);
    // The bound is passed either as time or as a number of steps, with 0 in the other place.
    observer.setGoal(*system, boundClock, expression, timeBounded ? bound : 0.0,
                     timeBounded ? 0 : static_cast<std::uint64_t>(bound));
    observer.setViolation(violation);
    observer.startStateOnly = !timeBounded && bound == 0;
    observer.job = job;
    observer.silent = silent;
    TraceGenerator& simulator = makeGenerator();
    const bool dumpStates = std::getenv("VASKEL_DUMP_STATE") != nullptr;
    double ratio = 0.0;
    bool result = false;

    // Without a trace option no run is kept, so none is recorded.
    const bool recording = traceOption == 1 || traceOption == 2;
    while (!stopRequested) {
        auto trace = recording ? std::make_unique<ConcreteTrace>(*initial) : nullptr;
        observer.recorder = trace.get();
        bool reached;
        const ConcreteState* end;
        if (observer.goalHolds(*initial) || observer.violationHolds(*initial)) {
            // Settled where it starts: the goal holds, or the until's left operand fails
            // before it does. (A start past the bound meets no goal.)
            reached = observer.goalHolds(*initial) && observer.withinBound(*initial);
            end = initial;
            observer.resetSteps();
        } else {
            if (!simulateRun(simulator, *initial, observer, options->discretization)) {
                // Leaves before the run is counted, so a failed run is neither a success nor a
                // failure.
                noteFailedRun();
                break;
            }
            reached = observer.goalReached;
            // Borrowed from the generator, so everything that needs the end state is done before
            // the next run.
            end = simulator.runState.get();
        }
        // The trace is moved away or destroyed in this round, so the observer must not keep
        // pointing to it.
        observer.recorder = nullptr;
        // `keepsTrace` is true only for options 1 and 2, exactly those that record, so `trace` is
        // not null here.
        if (reached && keepsTrace(*end, observer.steps)) {
            trace->setState(*end);
            keptTrace = std::move(trace);
            keptSteps = observer.steps;
        }
        // Box forms count the opposite: a run that reaches the goal gives 0, one that does not
        // gives 1.
        const bool outcome = reached != boxForm;
        const char mark = outcome ? '1' : '0';
        if (logFile.is_open()) {
            log += mark;
            logFile << mark;
        }
        if (dumpStates) {
            std::cerr << mark << ' ';
            end->DiscreteState::print(std::cerr);
            std::cerr << '\n';
        }
        ++runs;
        if (estimation) {
            successes += outcome ? 1 : 0;
            // Samples follow `reached`, not `outcome`: in a box form they are the lengths of the
            // runs counted as 0.
            if (reached)
                sample.push_back(timeBounded ? clockValue(*end) : static_cast<double>(observer.steps));
            if (precision.reached(runs, successes)) {
                job->runCount = runs;
                job->acceptedCount = successes;
                job->estimate = proportionConfidenceInterval(runs, successes, options->alpha);
                job->histogram.build(timeBounded, options->histogramBarCount, sample, runs, histogramTitle(),
                                     options->histogramBarWidth);
                result = true;
                break;
            }
        } else {
            ratio += outcome ? test.successStep : test.failureStep;
            if (ratio <= test.acceptBound) {
                result = true;
                break;
            }
            // Leaves `result` false, as do a stop request and a failed run.
            if (ratio >= test.rejectBound)
                break;
        }
    }

    if (!failed && feedback != nullptr)
        *feedback = "(" + std::to_string(successes) + "/" + std::to_string(runs) + " runs) ";
    if (logFile.is_open()) {
        logFile.close();
        std::cout << "Simulations log: [" << log << "]\n";
    }
    // Moving the trace out also empties `keptTrace`, so a later call does not compare its runs
    // with this one's.
    job->concreteTrace = std::shared_ptr<ConcreteTrace>(std::move(keptTrace));
    return emit(result);
}
