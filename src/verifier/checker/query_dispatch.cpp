// Query dispatch: every property type is run through its search, which is created (or, for
// reachability, taken from the preparation), connected to a sink, given its properties,
// fed the initial state and closed; the outcome is read from the sink. Every run ends with
// the stop check: a search interrupted through `stop` raises the reason instead of
// presenting what its sink holds as a verdict.

#include "base/exceptions.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/concrete_state.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/liveness/liveness_checker.h"
#include "pipeline/trace.h"
#include "storage/liveness/waiting_stack.h"
#include "verifier/checker/job_progress_filter.h"
#include "verifier/checker/model_checker.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/checker/stop_sinks.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

CheckResult ModelChecker::checkProperty()
{
    assert(job != nullptr && system != nullptr);
    const std::uint32_t type = job->property.type;
    if (options.exploration == 1) {
        if (type == PROPERTY_AG || type == PROPERTY_EF)
            return runRandomizedSearch();
        throw LogicError("Randomized exploration is supported only for A[] and E<> queries.");
    }
    switch (type) {
    case PROPERTY_AG:
    case PROPERTY_EF:
        return runReachability(false);
    case PROPERTY_SUP:
    case PROPERTY_INF:
        return runReachability(true);
    case PROPERTY_EG:
    case PROPERTY_AF:
        return runTraceSearch(makeLivenessChecker(), true);
    case PROPERTY_LEADSTO:
    case PROPERTY_OBSERVER:
        return runTraceSearch(makeLeadsToChecker(), false);
    case PROPERTY_PROBA_BOX_THRESHOLD:
    case PROPERTY_PROBA_DIAMOND_THRESHOLD:
    case PROPERTY_PROBA_BOX_ESTIMATE:
    case PROPERTY_PROBA_DIAMOND_ESTIMATE:
        return runStatisticalChecker(component::PROBA_CHECKER);
    case PROPERTY_MITL:
        return runStatisticalChecker(component::PROBA_MITL);
    case PROPERTY_PROBA_COMPARE:
        return runStatisticalChecker(component::PROBA_COMPARE_CHECKER);
    case PROPERTY_PROBA_EXPECTED:
        return runStatisticalChecker(component::PROBA_E_CHECKER);
    case PROPERTY_SIMULATE:
    case PROPERTY_SIMULATE_FILTERED:
        return runStatisticalChecker(component::PROBA_SIMULATOR);
    default:
        throw Bug("Unsupported property type.");
    }
}

SymbolicState* ModelChecker::makeInitialState()
{
    SymbolicState* state = checker_services::makeStartState(*system, job->startState);
    state->setTraceIndex(traceStore != nullptr ? traceStore->add(nullptr, -1) : -1);
    return state;
}

void ModelChecker::runFromInitialState(pipeline::Sink<Successor>& search)
{
    search.init();
    try {
        // The search owns the state from `put` on, also when it fails.
        Successor initial{makeInitialState(), emptyTransition(), nullptr};
        search.put(&initial);
    } catch (...) {
        search.done();
        throw;
    }
    search.done();
}

void ModelChecker::throwIfStopped() const
{
    if (stopReason != nullptr)
        throw RuntimeException("%s", stopReason);
}

ModelChecker::RunningStage::RunningStage(ModelChecker& checker, pipeline::Connectable& stage) : checker(checker)
{
    checker.throwIfStopped();
    checker.runningStage = &stage;
}

CheckResult ModelChecker::runReachability(bool supInf)
{
    if (reachabilityStage == nullptr)
        throw UnavailableInThisBuild("The reachability search is not available in this build");
    pipeline::Filter<Successor, Successor>& stage = *reachabilityStage;
    std::unique_ptr<StopSink> sink;
    switch (options.traceKind) {
    case 0:
    case 1:
        sink = std::make_unique<StopSink>(stage, infCost);
        break;
    case 2:
        sink = std::make_unique<MinCostSink>(stage, infCost);
        break;
    default:
        throw Bug("Cannot handle the requested trace type.");
    }
    {
        RunningStage running(*this, stage);
        if (job->statistics != nullptr)
            stage.setProperty(pipeline::key::STATISTICS, job->statistics.get());
        stage.connect(sink.get());
        stage.setProperty(pipeline::key::JOB, job.get());
        stage.setProperty(pipeline::key::QUERY, static_cast<const pipeline::QueryJob*>(job.get()));
        stage.setProperty(pipeline::key::SUP_FEEDBACK, supInfValues.empty() ? nullptr : supInfValues.data());
        const std::shared_ptr<Expression> condition = job->getExpression(0);
        stage.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(condition));
        stage.setProperty(pipeline::key::STRATEGY, getNamedStrategy(*job).get());
        if (options.traceKind != 0 && options.stateRepresentation == 3)
            stage.setProperty(pipeline::key::CHECKTRACE, nullptr);
        runFromInitialState(stage);
    }
    throwIfStopped();
    reachedCost = -1;
    if (sink->getState() != nullptr) {
        if (infCost != nullptr)
            reachedCost = infCost(sink->getState());
        return {true, sink->getState()->getTraceIndex(), -1};
    }
    return {supInf, -1, -1};
}

CheckResult ModelChecker::runTraceSearch(pipeline::Filter<Successor, trace_t>* created, bool setExpression)
{
    std::unique_ptr<pipeline::Filter<Successor, trace_t>> checker(created);
    TraceStopSink sink(*checker);
    if (job->statistics != nullptr)
        checker->setProperty(pipeline::key::STATISTICS, job->statistics.get());
    setSearchProperties(*checker);
    checker->setProperty(pipeline::key::STRATEGY, getNamedStrategy(*job).get());
    checker->connect(&sink);
    checker->setProperty(pipeline::key::JOB, job.get());
    checker->setProperty(pipeline::key::QUERY, static_cast<const pipeline::QueryJob*>(job.get()));
    const std::shared_ptr<Expression> condition = job->getExpression(0);
    if (setExpression)
        checker->setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(condition));
    {
        RunningStage running(*this, *checker);
        runFromInitialState(*checker);
    }
    throwIfStopped();
    if (!sink.hasFound())
        return {false, -1, -1};
    return {true, sink.getTrace().loopStart, sink.getTrace().loopEnd};
}

namespace {

std::unique_ptr<pipeline::LivenessChecker> newLivenessChecker(ComponentRegistry& registry)
{
    return std::make_unique<pipeline::LivenessChecker>(registry, std::make_unique<storage::WaitingStack>(),
                                                       std::make_unique<JobProgressFilter<Successor>>());
}

// Entry k of the running job's compiled query.
std::shared_ptr<Expression> jobExpression(const void* job, std::size_t entry)
{
    return static_cast<const AbstractJob*>(job)->getExpression(entry);
}

}  // namespace

pipeline::Filter<Successor, trace_t>* ModelChecker::makeLivenessChecker()
{
    return newLivenessChecker(registry).release();
}

pipeline::Filter<Successor, trace_t>* ModelChecker::makeLeadsToChecker()
{
    if (reachabilityStage == nullptr)
        throw UnavailableInThisBuild("The reachability search is not available in this build");
    return new pipeline::LeadsToChecker(*reachabilityStage, newLivenessChecker(registry), &jobExpression);
}

namespace {

// The initial concrete state, or, when the client gave a symbolic state, a state with its
// locations and variables and one clock valuation of its zones.
std::unique_ptr<ConcreteState> concreteStartState(System& system, const SymbolicState* given)
{
    std::unique_ptr<ConcreteState> state = system.makeInitialConcreteState();
    if (given == nullptr)
        return state;
    state->DiscreteState::assign(*given);
    const dbm::fed_t& zones = given->getFed();
    std::vector<double> valuation(zones.dimension(), 0.0);
    zones.getValuation(valuation.data(), zones.dimension());
    const std::size_t count = std::min<std::size_t>(valuation.size(), state->getValueCount());
    // Every clock takes its value in that valuation: the state lies inside the given zones.
    std::copy_n(valuation.begin(), count, state->getClockValues());
    return state;
}

}  // namespace

// The statistical runs: the checker registered for the query's kind is connected to a bool
// sink, configured with the "verifier:" keys in its order, handed the initial concrete state
// once and closed. Its bool is the outcome; the feedback it writes becomes the message.
CheckResult ModelChecker::runStatisticalChecker(const char* name)
{
    assert(job != nullptr && system != nullptr);
    std::unique_ptr<pipeline::Connectable> created(registry.create(name));
    auto* checker = dynamic_cast<pipeline::Filter<ConcreteState, bool>*>(created.get());
    if (checker == nullptr)
        throw UnavailableInThisBuild("Statistical model checking is not available in this build");
    SimpleStop sink;
    checker->connect(&sink);
    const bool silent = !job->reportsProgress();
    const std::shared_ptr<Expression> goal = job->getExpression(0);
    const std::shared_ptr<StrategyInterface> strategy = getNamedStrategy(*job);
    checker->setProperty(pipeline::key::SYSTEM, system.get());
    checker->setProperty(pipeline::key::SILENT, &silent);
    checker->setProperty(pipeline::key::JOB, job.get());
    if (job->property.type == PROPERTY_PROBA_COMPARE) {
        // Each side runs under the strategy its subjection names, in the query's order.
        checker->setProperty(pipeline::key::FEEDBACK, &message);
        checker->setProperty(pipeline::key::SMCOPTIONS, &options);
        for (const Property* subjection : job->property.subjections) {
            const auto filed = strategies.find(subjection->strategyName);
            if (filed == strategies.end() || filed->second == nullptr) {
                message = "Strategy '" + subjection->strategyName + "' does not exist";
                throw CannotEvaluateExpression(message, job->property.formula.getPosition());
            }
            checker->setProperty(pipeline::key::STRATEGY, filed->second.get());
        }
    } else {
        checker->setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(goal));
        if (job->property.type != PROPERTY_PROBA_EXPECTED)
            checker->setProperty(pipeline::key::PROBABILITY_BOUND, &job->probability);
        checker->setProperty(pipeline::key::FEEDBACK, &message);
        checker->setProperty(pipeline::key::STRATEGY, strategy.get());
        checker->setProperty(pipeline::key::SMCOPTIONS, &options);
        checker->setProperty(pipeline::key::OPTIONTRACE, &options.traceKind);
    }
    if (job->statistics != nullptr)
        checker->setProperty(pipeline::key::STATISTICS, job->statistics.get());
    {
        RunningStage running(*this, *checker);
        // A simulation runs from the state the client gave, if any.
        const std::uint32_t type = job->property.type;
        const std::unique_ptr<ConcreteState> initial =
            type == PROPERTY_SIMULATE || type == PROPERTY_SIMULATE_FILTERED
                ? concreteStartState(*system, job->startState)
                : system->makeInitialConcreteState();
        pipeline::runOnce(*checker, initial.get());
    }
    throwIfStopped();
    return {sink.getValue(), -1, -1};
}


// The randomized search of a reachability query: the walks look for a state of entry 0 (the
// goal, or the negated invariant of A[]); a walk that reaches it is a concrete witness.
CheckResult ModelChecker::runRandomizedSearch()
{
    assert(job != nullptr && system != nullptr);
    std::unique_ptr<pipeline::Connectable> created(registry.create(component::RAND_SIMULATOR));
    auto* checker = dynamic_cast<pipeline::Filter<ConcreteState, bool>*>(created.get());
    if (checker == nullptr)
        throw UnavailableInThisBuild("Randomized exploration is not available in this build");
    SimpleStop sink;
    checker->connect(&sink);
    const bool silent = !job->reportsProgress();
    const bool liveness = false;
    const std::shared_ptr<Expression> goal = job->getExpression(0);
    checker->setProperty(pipeline::key::SYSTEM, system.get());
    checker->setProperty(pipeline::key::SILENT, &silent);
    checker->setProperty(pipeline::key::JOB, job.get());
    checker->setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(goal));
    checker->setProperty(pipeline::key::FEEDBACK, &message);
    checker->setProperty(pipeline::key::OPTIONTRACE, &options.traceKind);
    checker->setProperty(pipeline::key::OPTIMALITY, &options.traceCriterion);
    checker->setProperty(pipeline::key::RANDOPTIONS, &options);
    checker->setProperty(pipeline::key::LIVENESS, &liveness);
    {
        RunningStage running(*this, *checker);
        const std::unique_ptr<ConcreteState> initial = concreteStartState(*system, job->startState);
        pipeline::runOnce(*checker, initial.get());
    }
    throwIfStopped();
    return {sink.getValue(), -1, -1};
}
