/*
 * Keeps the configuration of one query and supplies the steps from which a concrete checker builds
 * its loop of runs. `setProperty` fills the fields, and `makeGenerator` reads the system, options
 * and strategy from them, so those keys must be set before it is called. After a run that returned
 * false, `noteFailedRun` ends the loop through `stopRequested`, the flag that the STOP key also
 * sets.
 */
#include "smc/checkers/checker_frame.h"

#include "smc/checkers/run_loop.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"
#include "verifier/verification_options.h"

#include <cassert>

void StatisticalChecker::init()
{
    if (system != nullptr)
        system->resetStatistics();
    CompoundFilter::init();
}

void StatisticalChecker::setProperty(const char* key, const void* value)
{
    // Keys are compared by address, so callers must pass the key constants themselves, not equal
    // text.
    if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == pipeline::key::SILENT) {
        silent = *static_cast<const bool*>(value);
    } else if (key == pipeline::key::JOB) {
        // The job must already be owned by a shared pointer, or `shared_from_this` throws.
        job = static_cast<AbstractJob*>(const_cast<void*>(value))->shared_from_this();
        // Kind 0 means no time bound, 1 bounds global time, and a higher kind bounds the clock
        // that the job's last expression names.
        timeBounded = job->boundKind != 0;
        bound = job->boundValue;
        boundClock = job->boundKind > 1 ? job->lastExpression() : nullptr;
    } else if (key == pipeline::key::EXPRESSION) {
        expression = pipeline::toExpression(value);
    } else if (key == pipeline::key::FEEDBACK) {
        feedback = static_cast<std::string*>(const_cast<void*>(value));
    } else if (key == pipeline::key::STRATEGY) {
        // The generator shares the strategy's ownership; a strategy that no shared pointer
        // owns (one the caller keeps alive for the whole query) is shared without owning it.
        if (value != nullptr) {
            auto* given = static_cast<StrategyInterface*>(const_cast<void*>(value));
            strategy = given->weak_from_this().lock();
            if (!strategy)
                strategy = std::shared_ptr<StrategyInterface>(std::shared_ptr<void>(), given);
        }
    } else if (key == pipeline::key::SMCOPTIONS) {
        options = static_cast<const VerificationOptions*>(value);
    } else if (key == pipeline::key::OPTIONTRACE) {
        traceOption = *static_cast<const std::uint8_t*>(value);
    } else if (key == pipeline::key::STOP) {
        stopRequested = true;
        // The generator has its own flag, which lets a run in progress end too.
        if (generator != nullptr)
            generator->stopRequested = true;
    }
    CompoundFilter::setProperty(key, value);
}

bool StatisticalChecker::simulateRun(TraceGenerator& generator, const ConcreteState& start, RunObserver& observer,
                                     double discretization)
{
    // The leading `::` picks the free function; without it the call would find this member again
    // and recurse forever.
    return ::simulateRun(generator, start, observer, discretization);
}

TraceGenerator& StatisticalChecker::makeGenerator()
{
    assert(system != nullptr && options != nullptr);
    // References returned by an earlier call dangle from here on. A strategy or option set later
    // reaches only the next generator.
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
    // A run stopped during a transition also returns false but leaves `failed` unset; then only
    // the loop ends and no failure is recorded.
    if (generator != nullptr && generator->failed) {
        failed = true;
        if (job != nullptr)
            job->runFailed = true;
        if (feedback != nullptr)
            *feedback = generator->message;
    }
    stopRequested = true;
}

bool StatisticalChecker::emit(bool result)
{
    // The sink gets the address of a parameter, valid only during `put`.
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
    // The expression evaluates to the clock's index, not to its value.
    return state.getClockValue(static_cast<std::uint32_t>(boundClock->evaluate(context)));
}
