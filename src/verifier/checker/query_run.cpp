// The outer loop of one query: compile, collect the clock bounds, prepare, compile again
// against the prepared System, run, and turn the outcome into the job's status, message
// and traces; in test mode, judge the result against the query's expectation.

#include "base/exceptions.h"
#include "model/expressions/evaluation_error.h"
#include "model/expressions/clock_constraints.h"
#include "model/expressions/extrapolation_info.h"
#include "model/expressions/variable.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "pipeline/search/reachability_filter.h"
#include "pipeline/sup_inf_value.h"
#include "pipeline/trace.h"
#include "tirna/document/system.h"
#include "tirna/typechecker/featurechecker.h"
#include "verifier/checker/model_checker.h"
#include "verifier/test_verdict.h"

#include <algorithm>
#include <iostream>
#include <vector>

void ModelChecker::check(const std::shared_ptr<AbstractJob>& query)
{
    // A stop of an earlier query is over; one this query's job heard before the check (at its
    // first progress report) holds.
    stopReason = query->stopRequest();
    // A preparation that failed while compiling released the System; the query is compiled
    // against a fresh compilation, as the preparation would make.
    if (system == nullptr) {
        try {
            compileDocument(document);
        } catch (...) {
            teardown();
            throw;
        }
    }
    // A declaration takes its name from the start: whatever it ends with, the name keeps no
    // strategy of an earlier declaration (it gets this query's, if the query makes one).
    if (!query->property.strategyName.empty())
        strategies.erase(query->property.strategyName);
    compileProperty(query);
    ExtrapolationInfo info;
    query->visitExpressions(info);
    runQuery(info, query);
    if (options.testAlpha > 0)
        query->testFailed = writeTestVerdict(*query, options.testAlpha, std::cout);
}

void ModelChecker::stop(const char* reason)
{
    stopReason = reason;
    if (runningStage != nullptr) {
        runningStage->setProperty(pipeline::key::INTERRUPTED, reason);
        runningStage->setProperty(pipeline::key::STOP, reason);
    }
}

void ModelChecker::runQuery(const ExtrapolationInfo& info, const std::shared_ptr<AbstractJob>& query)
{
    clearQueryData();
    const std::string& strategyName = query->property.strategyName;
    // A query that declares a strategy name keeps every winning move, whatever
    // "--generate-strategy" says (-1, 255 here, keeps none only for queries without a name).
    // The option is the user's again for the queries after it, which answer as they would
    // alone.
    struct StrategyModeBack
    {
        std::uint8_t& mode;
        const std::uint8_t given;
        ~StrategyModeBack() { mode = given; }
    } strategyModeBack{options.generateStrategy, options.generateStrategy};
    if (!strategyName.empty())
        options.generateStrategy = 2;
    // The record of delays with a stopped clock tells about this query's search alone.
    if (system != nullptr)
        system->usesStopWatches = false;
    if (system != nullptr && !query->isStatistical()) {
        // A clock that starts at a value a zone cannot hold rules out every symbolic search.
        if (system->hasNonIntegerClockInit)
            throw SystemException("%s", "$Property_cannot_be_checked_on_this_system");
        if (system->hasClockGuardOnUrgentSync)
            throw SystemException("%s", "$Clock_guards_are_not_allowed_on_urgent_edges");
    }
    job = query;
    const std::uint32_t type = query->property.type;
    const std::shared_ptr<StrategyInterface> earlierStrategy = getStrategy();
    // A chart query's model is dropped on every way out, before the status is judged.
    struct LoadedModelBack
    {
        ModelChecker& checker;
        ~LoadedModelBack() { checker.restoreLoadedModel(); }
    } loadedModelBack{*this};
    try {
        query->setResult(JOB_RUNNING);
        if (!query->isStatistical())
            refuseWhatZonesCannotFollow();
        const bool deadlock = query->property.formula.containsDeadlock();
        if (deadlock)
            preparedType = -1;
        supInfValues.clear();
        message.clear();
        coarseLiveness = mayProbeLivenessCoarsely(type, deadlock);
        prepareSystem(info, type <= PROPERTY_EF && !deadlock);
        if (deadlock)
            preparedType = -1;
        compileProperty(query);
        if (!query->isStatistical())
            refuseHybridClockConstraints();
        // The lower/upper extrapolation keeps a search exact only where the automatic choice
        // would take it: not under priorities, guarded broadcast receivers or clock copies,
        // whose negated guards bound clocks from the other side.
        const bool luExact = canUseLUExtrapolation(luAllowed, hasDifferenceConstraints);
        // Statistical and learning queries make no symbolic search: nothing the search
        // options approximate touches their runs.
        const SearchFacts facts{hasDifferenceConstraints, nonZeroClockAssignment, luExact,
                                traceStore != nullptr, isGameProperty(type), deadlock};
        const Approximation approximation =
            makesNoSymbolicSearch(type) ? Approximation{} : approximationOf(options, facts);
        // No answer can be given: the search may both miss states and meet states that do not
        // exist. The message names the extrapolation's cause.
        if (approximation.conflicting && hasDifferenceConstraints)
            query->fail("$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_"
                        "non-zero_assignments_to_clocks");
        if (approximation.conflicting)
            query->fail("The lower/upper extrapolation (--extrapolation 4) is not exact here (" + luInexactness() +
                        ") and cannot be combined with an under-approximation (bit-state hashing or randomized "
                        "exploration)");
        const CheckResult result = type == PROPERTY_SUP || type == PROPERTY_INF ? checkSupInfEnding(query)
                                   : coarseLiveness                             ? checkLiveness(info, query)
                                   : searchesFastestTrace() && type <= PROPERTY_EF ? checkFastestEnding(info, query)
                                                                                : checkFinishingTheSearch();
        if (result.traceIndex != -1 && !approximation.noTrace && traceStore != nullptr && observerModel == nullptr)
            query->setTraces(traceStore->createTrace(result.traceIndex),
                             traceStore->createTrace(result.traceIndex, result.loopEnd));
        report(type, result, approximation);
    } catch (const CannotEvaluateExpression& error) {
        coarseLiveness = false;
        recordEvaluationError(error);
    } catch (...) {
        coarseLiveness = false;
        throw;
    }
    // Only a strategy this query made is filed: a query that makes none (a game under partial
    // observation) leaves the current strategy of an earlier one, which is not its strategy.
    const bool won = query->status == JOB_SATISFIED || query->status == JOB_MAYBE_SATISFIED;
    if (!strategyName.empty() && won && getStrategy() != nullptr && getStrategy() != earlierStrategy)
        strategies[strategyName] = getStrategy();
}

namespace {

// The first clock the zone predicate constrains at or above `dimension` (a hybrid clock, which
// zones do not hold); -1 for none.
std::int64_t clockBeyondZones(Expression* predicate, std::uint64_t dimension)
{
    if (predicate == nullptr)
        return -1;
    ExtrapolationInfo bounds;
    predicate->accept(bounds);
    std::int64_t found = -1;
    const auto note = [&found, dimension](std::uint64_t clock) {
        if (clock >= dimension && found == -1)
            found = static_cast<std::int64_t>(clock);
    };
    for (const auto& [clock, bound] : bounds.getLowerBounds())
        note(clock);
    for (const auto& [clock, bound] : bounds.getUpperBounds())
        note(clock);
    for (const dbm::diff_constraint_t& constraint : bounds.getDifferenceConstraints()) {
        note(constraint.i);
        note(constraint.j);
    }
    return found;
}

}  // namespace

void ModelChecker::refuseHybridClockConstraints() const
{
    const std::uint64_t dimension = system->clocks.size();
    // Every clock index a guard or an invariant can name lies below the clock count: with
    // no clock beyond the zones there is nothing to find, and large models have tens of
    // thousands of zone predicates to walk.
    if (system->clockCount() == dimension)
        return;
    const auto refuse = [this](std::int64_t clock, const TIRNA::expression_t& source) {
        throw CannotEvaluateExpression("Symbolic verification excludes guards and invariants on the hybrid clock " +
                                           system->getClockVariable(static_cast<std::uint64_t>(clock))->getName(),
                                       source.getPosition(), source.toString());
    };
    for (const std::shared_ptr<Process>& process : system->processes) {
        for (const Location* location : process->locations)
            if (location != nullptr) {
                const std::int64_t clock = clockBeyondZones(location->invariant.get(), dimension);
                if (clock != -1)
                    refuse(clock, location->invariantSource);
            }
        for (const std::shared_ptr<Edge>& edge : process->edges) {
            const std::int64_t clock = clockBeyondZones(edge->clockGuard.get(), dimension);
            if (clock != -1)
                refuse(clock, edge->guardSource());
        }
    }
}

void ModelChecker::refuseWhatZonesCannotFollow() const
{
    // Found again for every symbolic query, in one walk over the document's templates: the
    // load keeps the verdict, not its reason, and a model read from a file (vaskel-check) not
    // even that.
    const TIRNA::FeatureChecker features(document);
    const TIRNA::FeatureChecker::Obstacle& obstacle = features.symbolicObstacle;
    if (!obstacle.where.empty())
        throw CannotEvaluateExpression(obstacle.reason, obstacle.where.getPosition(), obstacle.where.toString());
}

CheckResult ModelChecker::checkFinishingTheSearch()
{
    CheckResult result;
    try {
        result = checkProperty();
    } catch (...) {
        // Failed or stopped (the stop check throws): the stores are half explored.
        dropPreparedSearch();
        throw;
    }
    // The stores of a run from a client's state hold states the initial state may not reach.
    // A search that delayed with a stopped clock answers "maybe"; a later query that reused
    // its states would not delay again and would not know.
    if (job->startState != nullptr || system->usesStopWatches)
        dropPreparedSearch();
    return result;
}

bool ModelChecker::mayProbeLivenessCoarsely(std::uint32_t type, bool deadlock) const
{
    const bool liveness = type == PROPERTY_EG || type == PROPERTY_AF || type == PROPERTY_LEADSTO;
    // Only where the exact search's answer would be exact too, and without what changes
    // which states a search keeps or how their zones are cut (trace criteria, strategies).
    return liveness && !deadlock && options.extrapolation == 0 &&
           (options.stateRepresentation == 0 || options.stateRepresentation == 1) && options.exploration == 0 &&
           options.traceCriterion == 0 && job->property.subjections.empty() && job->property.strategyName.empty();
}

CheckResult ModelChecker::checkLiveness(const ExtrapolationInfo& info, const std::shared_ptr<AbstractJob>& query)
{
    const CheckResult coarse = checkFinishingTheSearch();
    coarseLiveness = false;
    // Stop-watches change how time passes in a zone, which the argument above does not cover.
    if (!coarse.outcome && !system->usesStopWatches)
        return coarse;
    prepareSystem(info, false);
    compileProperty(query);
    return checkFinishingTheSearch();
}

namespace {

// Whether a clock's result slot holds a bound beyond `limit`, which a search that
// extrapolates the clock at `limit` cannot tell from a larger one: for a supremum anything
// above "<= limit"; for an infimum "> limit" (the extrapolated form of every larger lower
// bound) and above.
bool beyondLimit(const SupInfValue& value, bool supremum, std::int32_t limit)
{
    const std::int32_t atMostLimit = static_cast<std::int32_t>((static_cast<std::uint32_t>(limit) << 1) | 1u);
    if (!value.found)
        return false;
    return supremum ? value.supremum > atMostLimit : value.infimum > atMostLimit || value.infimum == atMostLimit - 1;
}

}  // namespace

CheckResult ModelChecker::checkSupInfEnding(const std::shared_ptr<AbstractJob>& query)
{
    std::int32_t limit = 0;
    try {
        return checkFinishingTheSearch();
    } catch (const pipeline::ClockValuesUnbounded& unbounded) {
        limit = unbounded.limit;  // searched again below
    }
    const bool supremum = query->property.type == PROPERTY_SUP;
    // Somewhere an observed clock grows past the limit, perhaps in states that do not meet
    // the condition. Searched again with the observed clocks extrapolated at the limit, the
    // search ends, and it still tells every value up to the limit from every other: the
    // states that meet the condition with values up to the limit, and so a supremum or
    // infimum up to it, are exactly those of the exact search. Only a value past the limit
    // in a state that meets the condition leaves the answer unknown.
    ExtrapolationInfo bounded;
    query->getExpression(0)->accept(bounded);
    for (const std::uint32_t clock : pipeline::observedClocks(*query)) {
        bounded.addLowerBound(clock, limit);
        bounded.addUpperBound(clock, limit);
    }
    prepareSystem(bounded, false);
    compileProperty(query);
    const CheckResult result = checkFinishingTheSearch();
    for (std::size_t i = 1; i < query->expressionCount(); ++i)
        if (dynamic_cast<const ClockSupExpr*>(&query->expressionAt(i)) != nullptr &&
            beyondLimit(supInfValues[i - 1], supremum, limit))
            throw SystemException("The %s of a clock cannot be computed: the search meets clock values beyond %d "
                                  "and cannot tell whether they grow without bound",
                                  supremum ? "supremum" : "infimum", static_cast<int>(limit));
    return result;
}

namespace {

// The time clock is never kept exact further than this (the largest finite zone bound).
constexpr std::int32_t maximalTimeBound = 0x3fffffff;

}  // namespace

CheckResult ModelChecker::checkFastestEnding(const ExtrapolationInfo& info, const std::shared_ptr<AbstractJob>& query)
{
    // Below its bound the search tells apart the states of each earliest time, which a
    // depth-first or random order may reach latest first, and each earlier arrival explores
    // again what the later one did: the first bound is the model's and the query's largest
    // constant, doubled while the fastest trace found arrives at the bound or later. A state
    // past the bound only covers states past it, so a trace that arrives before the bound is
    // the fastest, and the search reaches the same states and answers the same at any bound.
    ExtrapolationInfo bounds(info);
    system->accept(bounds);
    std::int32_t bound = std::max(pipeline::largestConstant(bounds), 1);
    for (;;) {
        // The query was prepared as any reachability query, perhaps with the lower/upper
        // extrapolation, which does not keep the earliest times: searched without it, and
        // with the time clock's bound, whatever the query before left prepared.
        if (bound != fastestTimeBound || luAllowed) {
            fastestTimeBound = bound;
            dropPreparedSearch();
            preparedType = -1;
            prepareSystem(info, false);
            compileProperty(query);
        }
        const CheckResult result = checkFinishingTheSearch();
        if (!result.outcome || reachedCost < bound || bound >= maximalTimeBound)
            return result;
        bound = bound > maximalTimeBound / 2 ? maximalTimeBound : 2 * bound;
    }
}

void ModelChecker::report(std::uint32_t type, const CheckResult& result, const Approximation& approximation)
{
    const bool exact = !approximation.over && (makesNoSymbolicSearch(type) || !system->usesStopWatches);
    if (type == PROPERTY_SUP || type == PROPERTY_INF)
        message = supInfReport(*job, supInfValues.data());
    else
        appendStatisticalReport(message, *job, result.outcome, options);
    job->setResult(statusOf(type, result.outcome, exact, approximation.under || approximation.missesStates));
}

void ModelChecker::recordEvaluationError(const CannotEvaluateExpression& error)
{
    document.addError(error.getPosition(), error.what(), error.getContextText());
    job->setResult(JOB_ERROR);
    if (error.getTraceIndex() != -1 && traceStore != nullptr && observerModel == nullptr)
        job->setTraces(traceStore->createTrace(error.getTraceIndex()), traceStore->createTrace(error.getTraceIndex(), -1));
}
