#include "verifier/checker/model_checker.h"

#include "base/allocator.h"
#include "base/exceptions.h"
#include "compiler/expressions/symbolic_faults.h"
#include "model/system/edge_vector.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/trace.h"
#include "storage/discrete_storage.h"
#include "storage/state_store/css.h"
#include "tirna/document/system.h"
#include "verifier/checker/observer_model.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/checker/search_configuration.h"
#include "verifier/checker/strategy_bounds.h"
#include "verifier/property_builder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The hidden variables of the System being searched, read by the cost functions below
// (which receive only a state).
std::shared_ptr<Variable> depthVariable;
std::shared_ptr<Variable> distanceVariable;

std::int32_t valueIn(const std::shared_ptr<Variable>& variable, SymbolicState* state)
{
    SymbolicEvalContext context(state);
    return variable->getValue(context, nullptr);
}

// The least lower bound of the hidden time clock over the state's zones.
std::int32_t timeLowerBound(SymbolicState* state)
{
    std::int32_t least = 0x3fffffff;
    const dbm::cindex_t timeClock = state->system->timeClockIndex;
    for (const dbm::zone_t& zone : state->getFed()) {
        // The bound of 0 - time is minus the lower bound of time.
        const std::int32_t lower = -(zone.bound(0, timeClock) >> 1);
        least = std::min(least, lower);
    }
    return least;
}

std::int32_t depthOf(SymbolicState* state) { return valueIn(depthVariable, state); }
std::int32_t distanceOf(SymbolicState* state) { return valueIn(distanceVariable, state); }

bool isSymbolicReachability(std::uint32_t type) { return type == PROPERTY_AG || type == PROPERTY_EF; }

// Whether the query may fail in some state and hold in another: the first of those states its
// search tests decides between the error and the verdict. A search of its own tests the states
// in the order of the search; a search that builds on stored states tests those first, in the
// order they are stored, and would answer as the query does alone only by chance.
bool answerDependsOnTestOrder(const AbstractJob& job, const System& system)
{
    for (std::size_t i = 0; i < job.expressionCount(); ++i)
        if (mayFailOnSymbolicStates(job.expressionAt(i), system))
            return true;
    return false;
}

}  // namespace

ModelChecker::ModelChecker(TIRNA::TimedAutomataSystem& document, const VerificationOptions& options,
                           ModelCompilerFactory compilerFactory)
    : document(document), compilerFactory(std::move(compilerFactory)), options(options)
{}

ModelChecker::~ModelChecker()
{
    restoreLoadedModel();
    teardown();
}

void ModelChecker::initialise()
{
    try {
        prepareSystem(ExtrapolationInfo(), true);
    } catch (const CannotEvaluateExpression& error) {
        document.addError(error.getPosition(), error.what(), error.getContextText());
    }
}

void ModelChecker::setOptions(const VerificationOptions& given)
{
    // The stores were made for the options they were searched with; the compiled System and
    // the strategies do not depend on them.
    if (shapesStoredStates(options, given)) {
        dropPreparedSearch();
        discreteStore.reset();
    }
    options = given;
}

const std::shared_ptr<System>& ModelChecker::getSystem() const
{
    if (system == nullptr)
        throw RuntimeException("System requested when not initialized");
    return system;
}

std::shared_ptr<PropertyBuilder> ModelChecker::makePropertyBuilder()
{
    return std::make_shared<PropertyBuilder>(document, system);
}

void ModelChecker::releaseQuery()
{
    if (system != nullptr)
        system->runDestructors();
    supInfValues.clear();
    setGlobalStateHook(nullptr);
}

void ModelChecker::dropPreparedSearch() noexcept
{
    reachabilityStage.reset();
    preparedType = -1;
    preparedKey = StoredSpaceKey();
}

void ModelChecker::clearQueryData()
{
    if (system != nullptr)
        checker_services::clearDynamic(*system);
}

void ModelChecker::teardown() noexcept
{
    try {
        releaseQuery();
    } catch (...) {
        // A destructor hook that fails during teardown has nobody left to report to.
    }
    dropPreparedSearch();
    compiler.reset();
    system.reset();
    if (SearchSettings::current.system != nullptr) {
        SearchSettings::current.system = nullptr;
        depthVariable.reset();
        distanceVariable.reset();
    }
    clearEdgeVectorTable();
}

bool ModelChecker::canKeepPreparation(const StoredSpaceKey& key)
{
    if (job == nullptr || system == nullptr || reachabilityStage == nullptr ||
        static_cast<std::uint32_t>(preparedType) > 1 || !isSymbolicReachability(job->property.type))
        return false;
    if (systemHasDifferenceConstraints() || !key.bounds.getDifferenceConstraints().empty()) {
        hasDifferenceConstraints = true;
        return false;
    }
    return !hasDifferenceConstraints && infCost == nullptr && supCost == nullptr && pruningCost == nullptr &&
           auxiliaryCost == nullptr && options.stateRepresentation != 2 && options.reuseStateSpace &&
           options.traceKind == 0 && !key.fromStartState && key == preparedKey &&
           !answerDependsOnTestOrder(*job, *system);
}

StoredSpaceKey ModelChecker::storedSpaceKey(const ExtrapolationInfo& info, bool lowerUpperAllowed) const
{
    StoredSpaceKey key;
    key.bounds = info;
    key.lowerUpperAllowed = lowerUpperAllowed;
    key.options = options;
    if (job == nullptr)
        return key;
    key.fromStartState = job->startState != nullptr;
    for (const Property* subjection : job->property.subjections) {
        const auto filed = subjection != nullptr ? strategies.find(subjection->strategyName) : strategies.end();
        key.followed.push_back(filed != strategies.end() ? filed->second : nullptr);
    }
    return key;
}

void ModelChecker::compileDocument(TIRNA::TimedAutomataSystem& source)
{
    compiler = compilerFactory ? compilerFactory(source) : nullptr;
    if (compiler == nullptr)
        throw UnavailableInThisBuild("The model compiler is not available in this build");
    system = compiler->compileSystem();
    checker_services::prepare(*system);
}

void ModelChecker::applySearchOrder()
{
    const bool shortest = options.traceCriterion == 3;
    switch (options.searchOrder) {
    case 0:
    case 1:
    case 2:
        if (options.traceKind == 2 && shortest)
            system->addDepthVariable();
        if (options.traceKind != 2)
            options.traceCriterion = 0;
        break;
    case 5:
        system->addDistVariable();
        if (shortest)
            system->addDepthVariable();
        break;
    case 3:
    case 4:
        requireUsableSearchOrder(options);
        if (shortest)
            system->addDepthVariable();
        break;
    default:
        if (shortest)
            system->addDepthVariable();
        break;
    }
}

void ModelChecker::chooseCostFunctions()
{
    infCost = supCost = pruningCost = auxiliaryCost = nullptr;
    // Under the fastest-trace criterion every search takes its states earliest time first,
    // whether or not it keeps time exact (searchesFastestTrace): the optimal search orders
    // need that order for every query.
    if (options.traceCriterion == 1) {
        infCost = pruningCost = &timeLowerBound;
    } else if (options.traceCriterion == 3) {
        infCost = supCost = pruningCost = auxiliaryCost = &depthOf;
    }
    // For a shortest trace a state reached in fewer steps is better, also when its zone is
    // smaller: the stores compare states by depth as well (a state covers another only when
    // it is not deeper), so a longer path never displaces a shorter one.
    setGlobalStateHook(options.traceCriterion == 3 ? &depthOf : nullptr);
}

bool ModelChecker::searchesFastestTrace() const
{
    // Only a reachability or safety search answers with one path, which can be the fastest.
    // The others have no fastest trace to find: a liveness search answers with some loop, a
    // supremum or infimum with values over every reachable state, a game with a strategy.
    // Keeping the time clock exact in them would let their zones grow without end (and the
    // supremum of a clock, by its difference with the time clock, past the limit the search
    // follows clocks to).
    // Without a query (the preparation that loads the model) there is no trace to search:
    // a model that compares clock differences loads, and only its queries that would need
    // the fastest trace are refused.
    return options.traceCriterion == 1 && job != nullptr && isSymbolicReachability(job->property.type);
}

bool ModelChecker::canUseLUExtrapolation(bool permitted, bool differences) const
{
    if (job == nullptr)
        return true;
    if (job->property.formula.containsDeadlock() || system->hasPriorities || system->hasClockCopy ||
        system->hasClockGuardOnBroadcastReceive || !permitted || differences)
        return false;
    return job->property.type <= PROPERTY_LEADSTO;
}

std::string ModelChecker::luInexactness() const
{
    if (job != nullptr && job->property.formula.containsDeadlock())
        return "the query asks for deadlocks";
    if (system->hasPriorities)
        return "the model has priorities";
    if (system->hasClockCopy)
        return "the model assigns a clock to another";
    if (system->hasClockGuardOnBroadcastReceive)
        return "a broadcast receiver has a clock guard";
    return "it is exact for E<> and A[] queries only";
}

std::int32_t ModelChecker::chooseExtrapolation()
{
    hasDifferenceConstraints = !extrapolationInfo.getDifferenceConstraints().empty();
    // A system with floating-point clock bounds or initial values has no bounds to collect.
    if (!system->usesDoubleClockBounds && !system->hasNonIntegerClockInit)
        hasDifferenceConstraints = hasDifferenceConstraints || systemHasDifferenceConstraints();
    if (hasDifferenceConstraints || options.extrapolation != 0 || system->usesDoubleClockBounds ||
        system->hasNonIntegerClockInit || !canUseLUExtrapolation(true, hasDifferenceConstraints))
        coarseLiveness = false;
    if (hasDifferenceConstraints) {
        // Only a search for the fastest trace keeps the time clock exact; the others answer
        // as without the option.
        if (searchesFastestTrace() || options.traceCriterion == 2)
            throw SystemException("%s", "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
        return options.extrapolation == 0 ? 2 : options.extrapolation;
    }
    if (options.extrapolation != 0)
        return options.extrapolation;
    return coarseLiveness || canUseLUExtrapolation(luAllowed, hasDifferenceConstraints) ? 4 : 3;
}

ExtrapolationInfo ModelChecker::followedStrategyBounds() const
{
    if (job == nullptr || job->isStatistical() || job->property.subjections.empty() ||
        job->property.subjections.front() == nullptr)
        return {};
    const auto filed = strategies.find(job->property.subjections.front()->strategyName);
    if (filed == strategies.end() || filed->second == nullptr)
        return {};
    return boundsUnder(*filed->second);
}

ExtrapolationInfo ModelChecker::boundsUnder(const StrategyInterface& strategy) const
{
    const System& compiled = *getSystem();
    const std::int32_t assigned = compiler != nullptr ? compiler->largestClockAssignment() : 0;
    return boundsUnderStrategy(strategy, static_cast<std::uint32_t>(std::max<std::size_t>(compiled.clocks.size(), 1)),
                               assigned, compiled.hasClockCopy);
}

bool ModelChecker::systemHasDifferenceConstraints()
{
    if (differencesOf.lock() != system) {
        ExtrapolationInfo bounds;
        system->accept(bounds);
        systemDifferences = !bounds.getDifferenceConstraints().empty();
        differencesOf = system;
    }
    return systemDifferences;
}

void ModelChecker::prepareSystem(ExtrapolationInfo info, bool permitLU)
{
    // A System compiled before this preparation is left as it was by a failure after the
    // compilation (a trace criterion or a search order the query cannot be searched with):
    // what the preparation set on it every full preparation sets again. Only a failure that
    // may have left the compilation half made tears it down.
    const bool compiledBefore = system != nullptr && (job == nullptr || job->property.type != PROPERTY_OBSERVER);
    try {
        StoredSpaceKey key = storedSpaceKey(info, permitLU);
        if (canKeepPreparation(key))
            return;
        preparedKey = std::move(key);
        preparedType = job != nullptr ? static_cast<std::int32_t>(job->property.type) : -1;
        if (job != nullptr && job->property.type == PROPERTY_OBSERVER)
            composeObserver();
        else if (system == nullptr)
            compileDocument(document);
        applySearchOrder();
        luAllowed = permitLU;
        system->modestUpdates = options.modest;
        nonZeroClockAssignment = compiler->hasNonZeroClockAssignment();
        chooseCostFunctions();
        extrapolationInfo = ExtrapolationInfo();
        extrapolationInfo.merge(info);
        if (searchesFastestTrace())
            extrapolationInfo.addUpperBound(system->timeClockIndex, fastestTimeBound);
        configureComponents(chooseExtrapolation());
        extrapolationInfo.merge(followedStrategyBounds());

        publishSystem();

        if (options.traceKind != 0)
            traceStore = std::make_shared<MemoryTraceStore>();
        else
            traceStore.reset();

        reachabilityStage.reset();
        std::unique_ptr<pipeline::Connectable> stage(registry.create(component::REACHABILITY_FILTER));
        if (auto* filter = dynamic_cast<pipeline::Filter<Successor, Successor>*>(stage.get())) {
            stage.release();
            reachabilityStage.reset(filter);
            setSearchProperties(*reachabilityStage);
        }
    } catch (...) {
        restoreLoadedModel();
        if (compiledBefore)
            dropPreparedSearch();
        else
            teardown();
        throw;
    }
}

void ModelChecker::publishSystem()
{
    depthVariable = system->findVariable("#depth");
    distanceVariable = system->findVariable("#dist");
    SearchSettings::current.options = options;
    SearchSettings::current.system = system.get();
}

void ModelChecker::configureComponents(std::int32_t extrapolation)
{
    ComponentFacts facts;
    facts.hasScalarsets = compiler != nullptr && compiler->hasScalarsets();
    facts.hasPriorities = system->hasPriorities;
    facts.guardedBroadcastReceivers = system->hasClockGuardOnBroadcastReceive;
    facts.cspSynchronisation = system->syncKind == 2;
    if (job != nullptr) {
        facts.queryType = job->property.type;
        facts.hasSubjections = !job->property.subjections.empty();
    }
    facts.fastestTrace = searchesFastestTrace();
    facts.luUsable = canUseLUExtrapolation(luAllowed, hasDifferenceConstraints);
    ::configureComponents(registry, options, facts, extrapolation);
}

const std::shared_ptr<base::DataAllocator>& ModelChecker::sharedAllocator()
{
    if (allocator == nullptr)
        allocator = std::make_shared<base::DataAllocator>();
    return allocator;
}

const std::shared_ptr<storage::DiscreteStorage>& ModelChecker::sharedDiscreteStorage()
{
    // The stores of one System share its discrete values while the System keeps its state
    // layout. A preparation may grow it (the hidden depth or distance of a trace criterion or
    // a search order, a query's own variables): a storage made before has no room for the new
    // words, and a state it stored would come back with them as the pool left them (the
    // depth of a search for the shortest trace among them).
    if (discreteStore == nullptr || !discreteStore->serves(*system))
        discreteStore = storage::createDiscreteStorage(system, static_cast<int>(options.discreteStorage));
    return discreteStore;
}

void ModelChecker::setSearchProperties(pipeline::Connectable& stage)
{
    using namespace pipeline;
    const bool reduce = options.stateRepresentation == 1;
    stage.setProperty(key::REDUCE, &reduce);
    // Liveness searches keep many zones per discrete state (their extrapolation is the
    // location-based one): their store lists each discrete state's zones side by side.
    const bool liveness = job != nullptr && (job->property.type == PROPERTY_EG || job->property.type == PROPERTY_AF ||
                                             job->property.type == PROPERTY_LEADSTO);
    const auto store =
        std::make_shared<CSS>(*system, reduce, sharedAllocator(), sharedDiscreteStorage(), liveness);
    stage.setProperty(key::COLOR_STATE_SET, store.get());
    stage.setProperty(key::REUSE, &options.reuseStateSpace);
    stage.setProperty(key::SYSTEM, system.get());
    stage.setProperty(key::TRACESTORE, traceStore.get());
    stage.setProperty(key::EXPRESSION_INFO, &extrapolationInfo);
    const bool silent = job == nullptr || !job->reportsProgress();
    stage.setProperty(key::SILENT, &silent);
    const bool reuseKeys = options.searchOrder == 0;
    stage.setProperty(key::REUSE_KEYS, &reuseKeys);
    stage.setProperty(key::PRUNING, toPropertyValue(pruningCost));
    stage.setProperty(key::INFCOST, toPropertyValue(infCost));
    stage.setProperty(key::SUPCOST, toPropertyValue(supCost));
    const auto passedSize = static_cast<std::int32_t>(options.hashtableSize);
    stage.setProperty(key::PASSEDSIZE, &passedSize);
    stage.setProperty(key::SPACEOPT, &options.spaceOptimisation);
    stage.setProperty(key::SCALARSET_INFO, compiler != nullptr ? compiler->getScalarsetInfo() : nullptr);
    const bool extrapolateLU = options.extrapolation != 0 ? options.extrapolation == 4 : luAllowed || coarseLiveness;
    stage.setProperty(key::EXTRAPOLATE_LU, &extrapolateLU);
    const std::uint8_t earliestTime = searchesFastestTrace() ? 1 : 0;
    stage.setProperty(key::EARLIEST_TIME, &earliestTime);
    if (options.searchOrder == 3) {
        stage.setProperty(key::PRIORITYFUNCTION, toPropertyValue(pruningCost));
    } else if (options.searchOrder == 5) {
        stage.setProperty(key::TARGET_ORDER, nullptr);
        stage.setProperty(key::PRIORITYFUNCTION, toPropertyValue(&distanceOf));
    }
}
