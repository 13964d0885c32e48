/*
 * Turns the options and the facts of one query into a table of stage factories, and makes the
 * lists that store the states of the search. configureComponents resets the table, carries the
 * statistical checkers over, and then adds, aliases or removes entries; no stage is made at that
 * point. Stages come into being later, when the registry calls a factory. The list factories and
 * the seeded sorting stages then read SearchSettings::current, so it has to be set before anything
 * is created.
 */
#include "verifier/checker/search_configuration.h"

#include "base/exceptions.h"
#include "model/system/system.h"
#include "pipeline/liveness/special_transition_filter.h"
#include "pipeline/properties.h"
#include "pipeline/stage_factory.h"
#include "pipeline/successors/sorting_filters.h"
#include "pipeline/symmetry/symmetry_filter.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "storage/liveness/passed_lists.h"
#include "storage/passed_waiting/bit_state_list.h"
#include "storage/passed_waiting/css_passed_waiting_list.h"
#include "storage/passed_waiting/sweep_line_list.h"
#include "verifier/checker/job_progress_filter.h"

#include <cstdlib>

SearchSettings SearchSettings::current;

// The factories of the stages chosen per query. A stage whose class is not built yet is
// registered with a null factory: the name is present and creates nothing.
namespace {

using Factory = ComponentRegistry::ComponentFactory;
using namespace pipeline;

// The random orders of a search start from the seed option, whatever was drawn before: every
// search of a query repeats under the same options, and one that builds on the states an
// earlier search stored goes on with that search's draws, as a search of its own would.
std::int32_t searchSeed() { return static_cast<std::int32_t>(SearchSettings::current.options.seed); }
// The seed is fetched when the stage is made, not when its factory is registered.
Connectable* randomSortingFilter(ComponentRegistry&) { return new RandomSortingFilter(searchSeed()); }
Connectable* costSortingFilter(ComponentRegistry&) { return new CostSortingFilter(searchSeed()); }
constexpr Factory symmetryFilter = &makeStage<SymmetryFilter>;
constexpr Factory successorFilterBroadcast = &makeStage<SuccessorFilterBroadcast>;
constexpr Factory cspTransitionFilter = &makeStage<CSPTransitionFilter>;
constexpr Factory blockingSuccessorFilter = &makeStage<BlockingSuccessorFilter>;
constexpr Factory livenessTransitionFilterWithPrioritiesAndBroadcast =
    &makeLivenessTransitionFilterWithPrioritiesAndBroadcast;
constexpr Factory livenessTransitionFilterWithPriorities = &makeLivenessTransitionFilterWithPriorities;
constexpr Factory livenessTransitionFilterWithBroadcast = &makeLivenessTransitionFilterWithBroadcast;

// Passed lists by representation.
constexpr Factory cssPassedList = &makeStage<storage::CSSPassedList>;
constexpr Factory bitStatePassedList = &makeStage<storage::BitStatePassedList>;
constexpr Factory chPassedList = &makeStage<storage::CHPassedList>;
// Passed/waiting lists by representation, without and with sweep-line.
constexpr Factory cssPassedWaitingList = &makeStage<CSSPassedWaitingList>;
constexpr Factory cssSweepLinePassedWaitingList = &makeStage<CSSSweepLinePassedWaitingList>;
constexpr Factory chPassedWaitingList = &makeStage<CHPassedWaitingList>;
constexpr Factory chSweepLinePassedWaitingList = &makeStage<CHSweepLinePassedWaitingList>;
constexpr Factory bitStatePassedWaitingList = &makeStage<CSSBitStateHashingPassedWaitingList>;
// Bit-state storage names the same class with and without sweep-line, so progress measures do not
// change the class chosen for representation 2.
constexpr Factory bitStateSweepLinePassedWaitingList = &makeStage<CSSBitStateHashingPassedWaitingList>;

// The environment switches, read once.
bool symmetryDisabled()
{
    // Only the presence of the variable counts, so a value of 0 disables symmetry too. The static
    // is set on the first call; changing the environment afterwards has no effect in this process.
    static const bool disabled = std::getenv("VASKEL_DISABLE_SYMMETRY") != nullptr;
    return disabled;
}

bool sweepLineDisabled()
{
    static const bool disabled = std::getenv("VASKEL_DISABLE_SWEEPLINE") != nullptr;
    return disabled;
}

bool isLivenessQuery(std::int64_t type)
{
    return type == PROPERTY_EG || type == PROPERTY_AF || type == PROPERTY_LEADSTO;
}

void registerLivenessStages(ComponentRegistry& registry, const ComponentFacts& facts)
{
    Factory transitions = nullptr;
    // The combined case has to be tested first: otherwise a system with both features would get
    // the filter that handles priorities alone.
    if (facts.hasPriorities && facts.guardedBroadcastReceivers)
        transitions = livenessTransitionFilterWithPrioritiesAndBroadcast;
    else if (facts.hasPriorities)
        transitions = livenessTransitionFilterWithPriorities;
    else if (facts.guardedBroadcastReceivers)
        transitions = livenessTransitionFilterWithBroadcast;
    else
        return;
    registry.add(component::TRANSITION_FILTER_LIVENESS, transitions);
    // Registered only together with one of the special transition filters; a liveness query with
    // neither feature has returned above and adds neither stage.
    registry.add(component::SUCCESSOR_FILTER_LIVENESS, blockingSuccessorFilter);
}

void chooseExtrapolation(ComponentRegistry& registry, const ComponentFacts& facts, std::int32_t extrapolation)
{
    using namespace component;
    // A search under a strategy must keep apart what the strategy's zones tell apart: they
    // compare clock differences, which only the difference extrapolation keeps (its bounds
    // then hold the strategy's constraints, see strategy_bounds.h).
    if (facts.hasSubjections && extrapolation > 1)
        extrapolation = 2;
    // Under a strategy, 3 and 4 arrive here as 2, while 1 stays 1 and 0 still throws.
    switch (extrapolation) {
    case 0:
        throw Bug("Unreachable");
    case 1:
        // With the name gone the registry creates no extrapolation stage, and the alias after the
        // switch then yields none for the second name either.
        registry.remove(EXTRAPOLATION_FILTER);
        break;
    case 2:
        registry.alias(EXTRAPOLATION_FILTER, DIFFERENCE_EXTRAPOLATION_FILTER);
        break;
    case 3:
        // The fastest trace does not get the plain location-based filter: it takes the lower/upper
        // one if luUsable is set and the difference filter otherwise.
        if (facts.fastestTrace)
            registry.alias(EXTRAPOLATION_FILTER,
                           facts.luUsable ? LU_LOCAL_EXTRAPOLATION_FILTER : DIFFERENCE_EXTRAPOLATION_FILTER);
        else
            registry.alias(EXTRAPOLATION_FILTER, LOCAL_EXTRAPOLATION_FILTER);
        break;
    case 4:
        registry.alias(EXTRAPOLATION_FILTER, LU_LOCAL_EXTRAPOLATION_FILTER);
        break;
    default:
        break;
    }
    // Comes after the switch so that both names lead to the same choice, including the choice of
    // no stage.
    registry.alias(MOLV_EXTRAPOLATION_FILTER, EXTRAPOLATION_FILTER);
}

// Makes the list with the factory; null when this build has no such list.
pipeline::Connectable* makeList(Factory factory, ComponentRegistry& registry)
{
    return factory != nullptr ? factory(registry) : nullptr;
}

}  // namespace

void configureComponents(ComponentRegistry& registry, const VerificationOptions& options,
                         const ComponentFacts& facts, std::int32_t extrapolation)
{
    using namespace component;
    // The reset below would drop the statistical checkers, so their factories are set aside first.
    // Starting from the empty table keeps default entries out of this copy.
    ComponentRegistry kept{ComponentRegistry::EmptyTable{}};
    for (const char* name : STATISTICAL_CHECKERS)
        kept.add(name, registry.factory(name));
    registry = ComponentRegistry();
    // A checker that was not registered was set aside as a null factory; skipping it here keeps
    // the registry from listing a name that creates nothing.
    for (const char* name : STATISTICAL_CHECKERS)
        if (kept.factory(name) != nullptr)
            registry.add(name, kept.factory(name));
    registry.add(PROGRESS_FILTER, &makeJobProgressFilter);
    registry.add(TRANSITION_PROGRESS_FILTER, &makeTransitionProgressFilter);
    // Orders 1, 2 and 4 all map to the stack in waitingOrderOf; the sorting stage registered here
    // is what sets 2 and 4 apart from 1.
    if (options.searchOrder == 2)
        registry.add(SORTING_FILTER, randomSortingFilter);
    else if (options.searchOrder == 4)
        registry.add(SORTING_FILTER, costSortingFilter);
    // All three conditions must hold: asking for a trace (a traceKind other than 0) turns the
    // reduction off even for a system with scalarsets.
    if (facts.hasScalarsets && !symmetryDisabled() && options.traceKind == 0)
        registry.add(SYMMETRY_FILTER, symmetryFilter);
    // An alias suffices because the default table already holds the priority stage under its own
    // name.
    if (facts.hasPriorities)
        registry.alias(COPY_FILTER, PRIORITY_FILTER);
    if (facts.guardedBroadcastReceivers)
        registry.add(SUCCESSOR_FILTER, successorFilterBroadcast);
    if (facts.cspSynchronisation) {
        registry.add(TRANSITION_FILTER, cspTransitionFilter);
        registry.add(TRANSITION_FILTER_LIVENESS, cspTransitionFilter);
    }
    // This call and the CSP block above can both register TRANSITION_FILTER_LIVENESS, so their
    // order is part of the behaviour.
    if (isLivenessQuery(facts.queryType))
        registerLivenessStages(registry, facts);
    chooseExtrapolation(registry, facts, extrapolation);
    // These two choose the list class only when they are called, from SearchSettings::current. The
    // options passed to this function do not reach them, so a caller has to keep the two in
    // agreement.
    registry.add(PASSED_WAITING_LIST, &makePassedWaitingList);
    registry.add(PASSED_LIST, &makePassedList);
}

std::int32_t waitingOrderOf(std::uint32_t searchOrder)
{
    switch (searchOrder) {
    case 0:
        return 0;
    case 3:
    case 5:
        return 2;
    // Values above 5 would land here as well and give the stack; makePassedWaitingList refuses
    // them before it asks.
    default:
        return 1;
    }
}

pipeline::Connectable* makePassedList(ComponentRegistry& registry)
{
    // Unlike the passed/waiting list, this one depends on the representation alone: the search
    // order is neither checked nor passed on.
    switch (SearchSettings::current.options.stateRepresentation) {
    case 0:
    case 1:
        return makeList(cssPassedList, registry);
    case 2:
        return makeList(bitStatePassedList, registry);
    case 3:
        return makeList(chPassedList, registry);
    default:
        throw Bug("Representation not supported");
    }
}

pipeline::Connectable* makePassedWaitingList(ComponentRegistry& registry)
{
    const VerificationOptions& options = SearchSettings::current.options;
    // Tested before the representation, so when both are out of range the error names the order.
    if (options.searchOrder > 5)
        throw Bug("Order not supported");
    const std::int32_t order = waitingOrderOf(options.searchOrder);
    const System* system = SearchSettings::current.system;
    // Sweep-line needs a system with at least one progress measure; with no system set the plain
    // list is chosen.
    const bool sweepLine = !sweepLineDisabled() && system != nullptr && !system->progressMeasures.empty();
    Factory factory;
    switch (options.stateRepresentation) {
    case 0:
    case 1:
        factory = sweepLine ? cssSweepLinePassedWaitingList : cssPassedWaitingList;
        break;
    case 2:
        factory = sweepLine ? bitStateSweepLinePassedWaitingList : bitStatePassedWaitingList;
        break;
    case 3:
        factory = sweepLine ? chSweepLinePassedWaitingList : chPassedWaitingList;
        break;
    default:
        throw Bug("Representation not supported");
    }
    pipeline::Connectable* list = makeList(factory, registry);
    // The property is passed as the address of a local, so the pointer must not be used after this
    // function returns.
    if (list != nullptr)
        list->setProperty(pipeline::key::STATE_ORDER, &order);
    return list;
}
