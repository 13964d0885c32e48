// The game model checker: preparation, dispatch by property type, the game run and its
// messages. Query compilation is in game_compilation.cpp, the strategy files and the learning
// entry in strategy_files.cpp.

#include "games/checker/molv_model_checker.h"

#include "base/exceptions.h"
#include "games/checker/control_extensions.h"
#include "games/checker/molv_property_builder.h"
#include "games/po_strategy.h"
#include "games/properties.h"
#include "games/solver/back_propagation.h"
#include "games/solver/buchi_filter.h"
#include "games/solver/cooperative_filter.h"
#include "games/solver/molv_filter.h"
#include "games/solver/optimal_filter.h"
#include "games/state_set/storage_state_set.h"
#include "games/strategy.h"
#include "games/waiting/waiting_list.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/symbolic_state.h"
#include "model/system/edge.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/stage_factory.h"
#include "pipeline/strategy_interface.h"
#include "storage/discrete_storage.h"
#include "tirna/document/system.h"
#include "verifier/abstract_job.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/statistical_records.h"

#include <sstream>
#include <utility>

namespace molv {

namespace {

constexpr std::uint8_t NO_STRATEGY = 255;
constexpr std::int32_t CLOCK_INFINITY = 1073741823;

template <int Order>
pipeline::Connectable* makeList(ComponentRegistry&)
{
    return makeWaitingList(Order).release();
}

template <bool Compact>
std::shared_ptr<pipeline::Connectable> makeStateSet(ComponentRegistry&)
{
    return std::make_shared<MolvStorageStateSet>(Compact);
}

bool isTimeOptimal(std::uint32_t type) { return type >= 24 && type <= 29; }
bool isLearning(std::uint32_t type) { return type >= 34 && type <= 37; }
bool isSafetyObjective(std::uint32_t type)
{
    return type == 16 || type == 17 || type == 22 || type == 23 || type == 32 || type == 33;
}

}  // namespace

bool MolvStopSink::put(int* value)
{
    if (value != nullptr)
        checker.setResultCode(*value);
    game.setProperty(pipeline::key::STOP, "won");
    return true;
}

MolvModelChecker::MolvModelChecker(TIRNA::TimedAutomataSystem& document, const VerificationOptions& options,
                                   ModelCompilerFactory compilerFactory)
    : ModelChecker(document, options, std::move(compilerFactory))
{}

MolvModelChecker::~MolvModelChecker()
{
    currentStrategy.reset();
    poStrategy.reset();
    stateSet.reset();
}

std::shared_ptr<PropertyBuilder> MolvModelChecker::makePropertyBuilder()
{
    return std::make_shared<MolvPropertyBuilder>(getDocument(), isCompiled() ? getSystem() : nullptr);
}

void MolvModelChecker::prepareSystem(ExtrapolationInfo info, bool luAllowed)
{
    const std::shared_ptr<AbstractJob>& job = currentJob();
    if (job != nullptr && isCompiled() && (isTimeOptimal(job->property.type) || isLearning(job->property.type))) {
        // The time bound of these queries constrains the System's global time clock, whose
        // values must then stay exact: it is not extrapolated.
        const auto clock = static_cast<std::uint32_t>(getSystem()->timeClockIndex);
        info.addLowerBound(clock, CLOCK_INFINITY);
        info.addUpperBound(clock, CLOCK_INFINITY);
    }
    // A symbolic search builds on the states of the one before only under
    // "reuse-statespace": the switch is the user's for every query (a search that builds on
    // stored states finds its goal in the order they were stored, and reports that trace).
    ModelChecker::prepareSystem(info, luAllowed);
    const VerificationOptions& options = optionsRecord();

    ComponentRegistry& registry = getRegistry();
    using namespace component;
    if (options.spaceOptimisation != 0) {
        registry.add(MOLV_AUNTIL_BACKWARD, &makeStage<BackPropagationFilter<true, false>>);
        registry.add(MOLV_AWEAK_BACKWARD, &makeStage<BackPropagationFilter<false, true>>);
    } else {
        registry.add(MOLV_AUNTIL_BACKWARD, &makeStage<BackPropagationFilter<true, true>>);
        registry.add(MOLV_AWEAK_BACKWARD, &makeStage<BackPropagationFilter<true, true>>);
    }
    registry.addShared("molv-state-set", options.stateRepresentation == 1 ? &makeStateSet<true> : &makeStateSet<false>);
}

void MolvModelChecker::releaseQuery()
{
    poStrategy.reset();
    stateSet.reset();
    resultCode = -1;
    ModelChecker::releaseQuery();
}

void MolvModelChecker::registerWaitingLists()
{
    constexpr ComponentRegistry::ComponentFactory lists[] = {&makeList<0>, &makeList<1>, &makeList<2>, &makeList<3>,
                                                             &makeList<4>};
    const std::uint8_t order = getOptions().priorityOrder;
    if (order <= 4)
        getRegistry().add(component::MOLV_WAITING_LIST, lists[order]);
}

void MolvModelChecker::ensureStateSet()
{
    if (stateSet != nullptr)
        return;
    stateSet = std::dynamic_pointer_cast<MolvStateSet>(getRegistry().createShared("molv-state-set"));
    if (stateSet == nullptr)
        throw UnavailableInThisBuild("The game state set is not available in this build");
    stateSet->setProperty(pipeline::key::SYSTEM, getSystem().get());
    stateSet->prepareZoneStorage(sharedAllocator());
    stateSet->setDiscreteStorage(sharedDiscreteStorage());
}

StoredSpaceKey MolvModelChecker::gameKey() const
{
    const Property& property = currentJob()->property;
    StoredSpaceKey key = storedSpaceKey(getExtrapolationInfo(), false);
    key.family = property.type;
    key.objective = property.formula.toString();
    key.queryOptions = property.options;
    return key;
}

void MolvModelChecker::keepStateSetOnlyFor(const StoredSpaceKey& key)
{
    // Another objective classifies the stored states otherwise, and every run starts by
    // emptying the winning and losing zones that a strategy made from the set still reads.
    if (stateSet != nullptr && (key != stateSetKey || stateSet.use_count() > 1))
        stateSet.reset();
    stateSetKey = key;
}

void MolvModelChecker::refuseQuery(const std::string& text)
{
    messageText() = text;
    // The reply shows the query's text at the position; not every query form prints.
    throw CannotEvaluateExpression(text, currentJob()->property.formula.getPosition());
}

CheckResult MolvModelChecker::checkProperty()
{
    const std::shared_ptr<AbstractJob>& job = currentJob();
    const std::uint32_t type = job->property.type;
    if (type < PROPERTY_CONTROL_FIRST || type > PROPERTY_CONTROL_LAST) {
        stateSet.reset();
        return ModelChecker::checkProperty();
    }
    registerWaitingLists();
    cooperative = false;
    poStrategy.reset();
    if (type <= 29) {
        cooperative = type >= 20 && type <= 23;
        // A time-optimal game starts from a state set of its own: zones and decided flags
        // left by a game of another objective are no basis for its bound.
        if (type >= 24)
            stateSet.reset();
        keepStateSetOnlyFor(gameKey());
        ensureStateSet();
    } else {
        stateSet.reset();
    }
    ComponentRegistry& registry = getRegistry();
    if (type <= 33) {
        safetyObjective = isSafetyObjective(type);
        defaultSearch = safetyObjective ? 1 : 0;
    }
    switch (type) {
    case 14:
    case 15:
        return solveGame(std::unique_ptr<GamePipeline>(makeMolvFilterForReachability(registry, *stateSet)), true,
                         true, false);
    case 16:
    case 17:
        return solveGame(std::unique_ptr<GamePipeline>(makeMolvFilterForSafety(registry, *stateSet)), true, true,
                         false);
    case 18:
    case 19:
        return solveGame(std::unique_ptr<GamePipeline>(makeMolvBuchiFilter(registry, *stateSet)), true, true, true);
    case 20:
    case 21:
        return solveGame(std::unique_ptr<GamePipeline>(makeMolvTestingFilter(
                             *stateSet, makeMolvFilterForReachability(registry, *stateSet))),
                         true, false, false);
    case 22:
    case 23:
        return solveGame(std::unique_ptr<GamePipeline>(
                             makeMolvTestingFilter(*stateSet, makeMolvFilterForSafety(registry, *stateSet))),
                         true, false, false);
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
        return solveGame(std::unique_ptr<GamePipeline>(makeMolvOptimalFilter(registry, *stateSet)), false, true,
                         false);
    case 30:
    case 31:
    case 32:
    case 33:
        return solvePOGame(safetyObjective);
    case 34:
    case 35:
    case 36:
    case 37:
        return learnStrategy();
    case 38:
        return {loadStrategy(*job), -1, -1};
    case 39:
        return {saveStrategy(strategyFileName(*job)), -1, -1};
    default:
        return ModelChecker::checkProperty();
    }
}

void MolvModelChecker::refuseControllableBranching()
{
    for (const std::shared_ptr<Process>& process : getSystem()->processes)
        for (const std::shared_ptr<Edge>& edge : process->edges)
            if (edge->controllable && edge->branchGroup != 0) {
                std::ostringstream text;
                text << "MoLv does not support controllable edges with branching.\n\n";
                edge->print(text) << '\n';
                refuseQuery(text.str());
            }
}

CheckResult MolvModelChecker::solveGame(std::unique_ptr<GamePipeline> game, bool reuse, bool forceExploreAll,
                                        bool buchi)
{
    refuseControllableBranching();
    MolvStopSink sink(*this, *game);
    game->connect(&sink);
    dropTraceStore();

    const VerificationOptions& options = getOptions();
    System& system = *getSystem();
    std::shared_ptr<Strategy> strategy;
    if (options.generateStrategy != NO_STRATEGY) {
        strategy = makeStrategy(options.strategyStore, options.generateStrategy != 0, stateSet, system,
                                options.generateStrategy, buchi);
        // Only a won game's strategy is kept, and it reads the controller's moves alone.
        strategy->keepsCounterMoves = false;
    }

    const std::shared_ptr<AbstractJob>& job = currentJob();
    const bool exploreAll = options.generateStrategy == 2 && forceExploreAll;
    const bool silent = !job->reportsProgress();
    const bool propagateAll = options.spaceOptimisation == 0;
    const bool reusing = options.reuseStateSpace && reuse;
    game->setProperty(key::MOLVFORCE_EXPLORE_ALL, &exploreAll);
    game->setProperty(key::STORESTRATEGY, strategy.get());
    game->setProperty(pipeline::key::JOB, job.get());
    game->setProperty(pipeline::key::SYSTEM, &system);
    game->setProperty(pipeline::key::SILENT, &silent);
    game->setProperty(key::BACKPROPAGATEALL, &propagateAll);
    game->setProperty(pipeline::key::REUSE, &reusing);
    game->setProperty(pipeline::key::EXPRESSION_INFO, &getExtrapolationInfo());
    game->setProperty(key::MOLVFORWARDSEARCH, &options.searchOrder);
    game->setProperty(key::MOLVBACKWARDSEARCH, &options.backwardsOrder);
    game->setProperty(key::MOLVDEFAULTSEARCH, &defaultSearch);
    if (job->statistics != nullptr)
        game->setProperty(pipeline::key::STATISTICS, job->statistics.get());

    SymbolicState* initial = system.makeInitialSymbolicState();
    initial->setTraceIndex(-1);
    try {
        verdict = runGame(*game, initial);
    } catch (...) {
        // An interrupted or failed game has no verdict, and the states it left are half
        // explored.
        System::releaseSymbolicState(initial);
        stateSet.reset();
        throw;
    }
    if (strategy != nullptr) {
        strategy->isCooperativeQuery = cooperative;
        strategy->isWinning = verdict;
        // The entries' zones are left as the run made them, not merged per discrete state:
        // the strategy was filled from them before the run ended, and the next run starts
        // them afresh, so nothing would read the merged zones.
        if (verdict) {
            currentStrategy = strategy;
            currentStrategyWon = true;
        }
    }
    game.reset();
    // A game that delayed with a stopped clock is refused; its states are no basis for another.
    if (!reusing || system.usesStopWatches)
        stateSet.reset();
    System::releaseSymbolicState(initial);
    return {verdict, -1, -1};
}

CheckResult MolvModelChecker::solvePOGame(bool safety)
{
    const ControlExtensions::POSolverFactory factory = controlExtensions().poSolver;
    if (factory == nullptr)
        refuseQuery("Control queries under partial observation are not available in this build");
    const VerificationOptions& options = getOptions();
    System& system = *getSystem();
    if (options.generateStrategy != NO_STRATEGY)
        poStrategy = std::make_shared<POStrategy>(system, currentJob());
    std::unique_ptr<pipeline::Sink<SymbolicState>> game(
        factory(getRegistry(), options.priorityOrder, safety, poStrategy.get()));
    const bool silent = !currentJob()->reportsProgress();
    game->setProperty(pipeline::key::JOB, currentJob().get());
    game->setProperty(pipeline::key::SYSTEM, &system);
    game->setProperty(pipeline::key::SILENT, &silent);
    game->setProperty(pipeline::key::EXPRESSION_INFO, &getExtrapolationInfo());
    game->setProperty(key::MOLVFORWARDSEARCH, &options.searchOrder);
    game->setProperty(key::MOLVBACKWARDSEARCH, &options.backwardsOrder);
    game->setProperty(key::MOLVDEFAULTSEARCH, &defaultSearch);

    SymbolicState* initial = system.makeInitialSymbolicState();
    // The solver refuses a run that delays with a stopped clock: it asks the System's record
    // of such delays, which this query's run alone must set. The query leaves none.
    const bool stopWatchesBefore = system.usesStopWatches;
    system.usesStopWatches = false;
    try {
        verdict = runGame(*game, initial);
    } catch (const ControlQueryRefused& refusal) {
        system.usesStopWatches = stopWatchesBefore;
        System::releaseSymbolicState(initial);
        poStrategy.reset();
        refuseQuery(refusal.what());
    } catch (...) {
        system.usesStopWatches = stopWatchesBefore;
        System::releaseSymbolicState(initial);
        throw;
    }
    system.usesStopWatches = stopWatchesBefore;
    if (poStrategy != nullptr) {
        poStrategy->holds = verdict ? 1 : 0;
        poStrategy->safety = safety ? 1 : 0;
    }
    System::releaseSymbolicState(initial);
    return {verdict, -1, -1};
}

bool MolvModelChecker::runGame(pipeline::Sink<SymbolicState>& game, SymbolicState* initial)
{
    bool won = false;
    {
        RunningStage running(*this, game);
        won = pipeline::runOnce(game, initial);
    }
    throwIfStopped();
    return won;
}

std::string MolvModelChecker::getMessage() const
{
    const std::shared_ptr<AbstractJob>& job = currentJob();
    if (job != nullptr && job->status == JOB_ERROR)
        return ModelChecker::getMessage();
    if (resultCode >= 0) {
        std::ostringstream text;
        text << (verdict ? "$v_gameOptimalTime " : "$v_gameLimitOptimalTime ") << resultCode << ".\n"
             << (verdict ? "$v_gameInfoPlay\n" : "$v_gameInfoCounterPlay\n");
        resultCode = -1;
        return text.str();
    }
    if (currentStrategy != nullptr && job != nullptr && isControlProperty(job->property.type)) {
        // Saving or loading a strategy plays no game: its message follows its own outcome,
        // not the verdict of the last game (a lost one, or a learning query), and only a won
        // game's strategy is worded as a game's.
        const bool fileQuery = isStrategyFileProperty(job->property.type);
        if (fileQuery && !currentStrategyWon)
            return ModelChecker::getMessage();
        const bool won = fileQuery ? job->status == JOB_SATISFIED : verdict;
        return won ? "$v_gameInfoPlay\n" : "$v_gameInfoCounterPlay\n";
    }
    return ModelChecker::getMessage();
}

std::shared_ptr<StrategyInterface> MolvModelChecker::namedStrategy(const Property* reference)
{
    if (reference == nullptr)
        return nullptr;
    const std::string& name = reference->strategyName;
    const auto& filed = getStrategies();
    const auto entry = filed.find(name);
    if (entry == filed.end() || entry->second == nullptr)
        refuseQuery("Strategy '" + name + "' does not exist");
    return entry->second;
}

std::shared_ptr<StrategyInterface> MolvModelChecker::getNamedStrategy(const AbstractJob& job)
{
    const std::vector<const Property*>& references = job.property.subjections;
    return namedStrategy(references.empty() ? nullptr : references.front());
}

std::shared_ptr<StrategyInterface> MolvModelChecker::getImitatedStrategy(const AbstractJob& job)
{
    return namedStrategy(job.property.imitation);
}

}  // namespace molv
