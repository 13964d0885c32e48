#include "smc/checkers/checker_frame.h"

#include "base/exceptions.h"
#include "model/evaluation_context.h"
#include "model/expression.h"
#include "model/system.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"
#include "verifier/verification_options.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint64_t lastNonZenoStep = TraceGenerator::zenoStepLimit - 1;

bool isInfinite(double d) { return std::fabs(d) > std::numeric_limits<double>::max(); }

void runHook(const std::shared_ptr<Expression>& hook, ConcreteState& state)
{
    if (hook == nullptr)
        return;
    ConcreteEvalContext context(&state);
    hook->evaluate(context);
}

// Rounds of delays followed by one transition, until the run ends; see simulateRun.
bool runLoop(TraceGenerator& generator, ConcreteState& state, RunObserver& observer, double discretization)
{
    for (;;) {
        generator.strategyChoice = generator.queryStrategy(state);
        bool timeAdvanced = false;
        double granted = 0.0;
        for (;;) {
            const auto [timeOnly, proposed] = generator.chooseDelay(state);
            if (proposed < 0.0 || generator.failed)
                return false;
            const auto [withinBound, delay] = observer.boundDelay(state, proposed);
            granted = delay;
            if (generator.failed || generator.stopRequested)
                return true;
            if (delay != 0.0) {
                generator.advanceTime(state, delay);
                timeAdvanced = true;
            }
            generator.zenoTime += delay;
            if (generator.zenoTime > discretization) {
                generator.zenoTime = 0.0;
                generator.zenoSteps = 0;
            } else {
                ++generator.zenoSteps;
            }
            const bool goOn = observer.afterDelay(state, delay);
            if (generator.failed || generator.stopRequested || !withinBound || !goOn)
                return true;
            if (isInfinite(delay))
                return true;
            if (!isInfinite(generator.deadline))
                generator.deadline -= delay;
            if ((delay == proposed && !timeOnly) || proposed == 0.0)
                break;
            if (generator.zenoSteps > lastNonZenoStep) {
                generator.reportZeno(state);
                return false;
            }
        }
        if (generator.zenoSteps > lastNonZenoStep) {
            generator.reportZeno(state);
            return false;
        }
        if (generator.strategy != nullptr && generator.deadline == 0.0 && timeAdvanced) {
            generator.strategyChoice = generator.queryStrategy(state);
            generator.winner = generator.pickWinner(state, false);
        }
        const Edge* edge = generator.chooseEdge(state);
        if (edge == nullptr) {
            if (granted == std::numeric_limits<double>::infinity())
                return true;
            if (!generator.failed)
                generator.reportTimeLock(state, -1);
            return false;
        }
        const std::vector<const Edge*>& transition = generator.collectTransition(state, edge);
        if (generator.failed || transition.empty() || transition.front() == nullptr)
            return false;
        const std::vector<const Edge*> fired = transition;
        ConcreteEvalContext context(&state);
        generator.fireTransition(state, context, fired.data());
        if (generator.failed || generator.stopRequested)
            return false;
        if (!observer.afterTransition(state, fired.data()))
            return true;
        if (generator.failed || generator.stopRequested)
            return false;
    }
}

}  // namespace

void StatisticalChecker::init()
{
    if (system != nullptr)
        system->resetStatistics();
    CompoundFilter::init();
}

void StatisticalChecker::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == pipeline::key::SILENT) {
        silent = *static_cast<const bool*>(value);
    } else if (key == pipeline::key::JOB) {
        job = static_cast<AbstractJob*>(const_cast<void*>(value))->shared_from_this();
        timeBounded = job->boundKind != 0;
        bound = job->boundValue;
        boundClock = job->boundKind > 1 ? job->lastExpression() : nullptr;
    } else if (key == pipeline::key::EXPRESSION) {
        expression = static_cast<Expression*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == pipeline::key::FEEDBACK) {
        feedback = static_cast<std::string*>(const_cast<void*>(value));
    } else if (key == pipeline::key::STRATEGY) {
        // The engine keeps the strategy alive for the whole query; the generator shares it
        // without owning it.
        if (value != nullptr)
            strategy = std::shared_ptr<StrategyInterface>(std::shared_ptr<void>(),
                                                          static_cast<StrategyInterface*>(const_cast<void*>(value)));
    } else if (key == pipeline::key::SMCOPTIONS) {
        options = static_cast<const VerificationOptions*>(value);
    } else if (key == pipeline::key::OPTIONTRACE) {
        traceOption = *static_cast<const std::uint8_t*>(value);
    } else if (key == pipeline::key::STOP) {
        stopRequested = true;
        if (generator != nullptr)
            generator->stopRequested = true;
    }
    CompoundFilter::setProperty(key, value);
}

bool StatisticalChecker::simulateRun(TraceGenerator& generator, const ConcreteState& start, RunObserver& observer,
                                     double discretization)
{
    generator.resetForRun(start);
    ConcreteState& state = *generator.runState;
    System& system = generator.getSystem();
    state.resize();
    state.clearDynamicLocations();
    if (generator.strategy != nullptr)
        generator.strategy->reset();
    runHook(system.beforeUpdate, state);
    observer.goalReached = false;
    observer.resetSteps();
    const bool normal = runLoop(generator, state, observer, discretization);
    runHook(system.afterUpdate, state);
    return normal;
}

TraceGenerator& StatisticalChecker::makeGenerator()
{
    assert(system != nullptr && options != nullptr);
    generator.reset();
    SimulationParameters parameters;
    parameters.discretization = options->discretization;
    parameters.truncationError = options->truncationError;
    parameters.truncationTimeError = options->truncationTimeError;
    generator = std::make_unique<TraceGenerator>(*system, parameters);
    generator->strategy = strategy;
    return *generator;
}

void StatisticalChecker::noteFailedRun()
{
    if (generator != nullptr && generator->failed) {
        failed = true;
        if (feedback != nullptr)
            *feedback = generator->message;
    }
    stopRequested = true;
}

bool StatisticalChecker::emit(bool result)
{
    if (next != nullptr)
        next->put(&result);
    return result;
}

double StatisticalChecker::clockValue(const ConcreteState& state) const
{
    assert(system != nullptr);
    if (boundClock == nullptr)
        return state.getClockValue(system->timeClockIndex);
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return state.getClockValue(static_cast<std::uint32_t>(boundClock->evaluate(context)));
}
