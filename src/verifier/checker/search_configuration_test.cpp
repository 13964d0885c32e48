/*
 * Checks which stage class each component name yields after a configuration, and which list class
 * each state representation yields. The fixture tests go through configured, which builds a new
 * registry from the fixture's options, and mostly judge the result by creating the stage and
 * testing its dynamic type. The ListFactories tests call the list factories directly. They write
 * SearchSettings::current, which the whole process shares, and so put the defaults back at their
 * end.
 */
#include "verifier/checker/search_configuration.h"

#include "base/exceptions.h"
#include "model/system/system.h"
#include "pipeline/liveness/special_transition_filter.h"
#include "pipeline/properties.h"
#include "pipeline/successors/priority_filter.h"
#include "pipeline/successors/sorting_filters.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/zones/extrapolation_filters.h"
#include "storage/liveness/passed_lists.h"
#include "storage/passed_waiting/bit_state_list.h"
#include "storage/passed_waiting/css_passed_waiting_list.h"
#include "storage/passed_waiting/sweep_line_list.h"
#include "verifier/checker/job_progress_filter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Holds the options that configured passes on. It leaves SearchSettings::current alone, so a
// sorting stage created in these tests takes its seed from there and not from the options set
// here.
class Configuration : public testing::Test
{
protected:
    Configuration() { options.seed = 1; }

    // Reads the options at the time of the call, so a test changes them first and then calls again
    // for a new registry. The default arguments describe a system without special features,
    // searched with lower/upper extrapolation.
    ComponentRegistry configured(const ComponentFacts& facts = {}, std::int32_t extrapolation = 4)
    {
        ComponentRegistry registry;
        configureComponents(registry, options, facts, extrapolation);
        return registry;
    }

    VerificationOptions options;
};

TEST_F(Configuration, EverySearchGetsTheProgressStageAndTheLists)
{
    ComponentRegistry registry = configured();
    // The caller owns what create returns, hence the unique_ptr.
    std::unique_ptr<pipeline::Connectable> progress(registry.create(component::PROGRESS_FILTER));
    EXPECT_NE(dynamic_cast<JobProgressFilter<SymbolicState>*>(progress.get()), nullptr);
    // For the lists it is enough to compare the factory pointers; creating them would bring in the
    // shared settings.
    EXPECT_EQ(registry.factory(component::PASSED_WAITING_LIST), &makePassedWaitingList);
    EXPECT_EQ(registry.factory(component::PASSED_LIST), &makePassedList);
    EXPECT_FALSE(registry.contains(component::DISTANCE_FILTER));
}

TEST_F(Configuration, TheSearchOrderChoosesTheSortingStage)
{
    for (std::uint8_t order : {0, 1, 3, 5})
    {
        options.searchOrder = order;
        // The cast to int makes a failure print a number; a uint8_t would be streamed as a
        // character.
        EXPECT_FALSE(configured().contains(component::SORTING_FILTER)) << int(order);
    }
    for (std::uint8_t order : {2, 4}) {
        options.searchOrder = order;
        EXPECT_TRUE(configured().contains(component::SORTING_FILTER)) << int(order);
    }
    // A configuration starts from the default table: nothing of the last query stays.
    ComponentRegistry registry = configured();
    // The registry above was configured with order 4, left over from the loop, so there is a
    // sorting stage for the second configuration to drop.
    options.searchOrder = 0;
    configureComponents(registry, options, {}, 4);
    EXPECT_FALSE(registry.contains(component::SORTING_FILTER));
}

// Relies on VASKEL_DISABLE_SYMMETRY being unset: with the switch present, the expectation for
// scalarsets without a trace would fail.
TEST_F(Configuration, SymmetryOnlyWithScalarsetsAndWithoutTrace)
{
    ComponentFacts facts;
    EXPECT_FALSE(configured(facts).contains(component::SYMMETRY_FILTER));
    facts.hasScalarsets = true;
    EXPECT_TRUE(configured(facts).contains(component::SYMMETRY_FILTER));
    options.traceKind = 1;
    EXPECT_FALSE(configured(facts).contains(component::SYMMETRY_FILTER));
}

TEST_F(Configuration, WithoutExtrapolationNoExtrapolationStageIsMade)
{
    // Extrapolation 1 removes the entry, and asking for a removed name gives null instead of
    // throwing. The second name is an alias of the removed one and must be just as empty.
    ComponentRegistry registry = configured({}, 1);
    EXPECT_EQ(registry.create(component::EXTRAPOLATION_FILTER), nullptr);
    EXPECT_EQ(registry.create(component::MOLV_EXTRAPOLATION_FILTER), nullptr);
    EXPECT_EQ(registry.factory(component::MOLV_EXTRAPOLATION_FILTER), nullptr);
}

TEST_F(Configuration, TheAutomaticExtrapolationMustBeResolvedFirst)
{
    ComponentRegistry registry;
    try {
        // The exception comes from chooseExtrapolation, after the table was reset and most stages
        // were registered but before the lists are added. The registry is then only partly
        // configured, so nothing in it is checked.
        configureComponents(registry, options, {}, 0);
        FAIL() << "no exception";
    } catch (const Bug& error) {
        EXPECT_STREQ(error.what(), "Unreachable");
    }
}

// Creates the stage behind the name, tests its type and destroys it again. A class derived from
// Expected also counts as a match. A name that yields no stage gives false, because a dynamic_cast
// of a null pointer is null, so a false result can mean either a different class or none.
template <typename Expected>
bool createsA(ComponentRegistry& registry, const char* name)
{
    std::unique_ptr<pipeline::Connectable> stage(registry.create(name));
    return dynamic_cast<Expected*>(stage.get()) != nullptr;
}

TEST_F(Configuration, TheSortingStagesOfTheRandomOrders)
{
    options.searchOrder = 2;
    ComponentRegistry registry = configured();
    EXPECT_TRUE(createsA<pipeline::RandomSortingFilter>(registry, component::SORTING_FILTER));
    options.searchOrder = 4;
    // The order is read only while configuring, so the registry has to be rebuilt before the other
    // sorting stage appears.
    registry = configured();
    EXPECT_TRUE(createsA<pipeline::CostSortingFilter>(registry, component::SORTING_FILTER));
}

TEST_F(Configuration, TheExtrapolationChoice)
{
    using namespace component;
    ComponentRegistry registry = configured({}, 4);
    EXPECT_TRUE(createsA<pipeline::LULocalExtrapolationFilter>(registry, EXTRAPOLATION_FILTER));
    // The second name has to follow the first, since it is aliased to it at the end of the choice.
    EXPECT_TRUE(createsA<pipeline::LULocalExtrapolationFilter>(registry, MOLV_EXTRAPOLATION_FILTER));
    registry = configured({}, 3);
    EXPECT_TRUE(createsA<pipeline::LocalExtrapolationFilter>(registry, EXTRAPOLATION_FILTER));
    registry = configured({}, 2);
    // As createsA would accept a derived class too, the location-based filter is ruled out
    // separately before the difference filter is expected.
    EXPECT_FALSE(createsA<pipeline::LocalExtrapolationFilter>(registry, EXTRAPOLATION_FILTER));
    EXPECT_TRUE(createsA<pipeline::ExtrapolationFilter>(registry, EXTRAPOLATION_FILTER));
    // The fastest trace under location-based extrapolation uses lower/upper bounds where it may.
    ComponentFacts facts;
    facts.fastestTrace = true;
    facts.luUsable = true;
    registry = configured(facts, 3);
    EXPECT_TRUE(createsA<pipeline::LULocalExtrapolationFilter>(registry, EXTRAPOLATION_FILTER));
    // Without permission for lower/upper bounds the fastest trace falls back to the difference
    // filter, not to the location-based one that value 3 otherwise selects.
    facts.luUsable = false;
    registry = configured(facts, 3);
    EXPECT_TRUE(createsA<pipeline::ExtrapolationFilter>(registry, EXTRAPOLATION_FILTER));
}

TEST_F(Configuration, UnderAStrategyEveryExtrapolationKeepsClockDifferences)
{
    using namespace component;
    ComponentFacts facts;
    facts.hasSubjections = true;
    // Set to show that it has no influence here: under a strategy 3 and 4 are lowered to 2 before
    // the switch, so the branch that reads luUsable is not reached.
    facts.luUsable = true;
    for (const std::int32_t extrapolation : {2, 3, 4}) {
        ComponentRegistry registry = configured(facts, extrapolation);
        EXPECT_TRUE(createsA<pipeline::ExtrapolationFilter>(registry, EXTRAPOLATION_FILTER)) << extrapolation;
        EXPECT_TRUE(createsA<pipeline::ExtrapolationFilter>(registry, MOLV_EXTRAPOLATION_FILTER)) << extrapolation;
    }
    // The lowering applies only to values above 1, so a search without extrapolation stays without
    // it under a strategy.
    ComponentRegistry none = configured(facts, 1);
    EXPECT_EQ(none.create(EXTRAPOLATION_FILTER), nullptr);
}

TEST_F(Configuration, PrioritiesBroadcastGuardsAndCspReplaceTheirStages)
{
    using namespace component;
    // The three features can be switched on together because, outside liveness queries, they
    // change different names: the copy stage, the successor stage and the transition stages.
    ComponentFacts facts;
    facts.hasPriorities = true;
    facts.guardedBroadcastReceivers = true;
    facts.cspSynchronisation = true;
    ComponentRegistry registry = configured(facts);
    EXPECT_TRUE(createsA<pipeline::PriorityFilter>(registry, COPY_FILTER));
    EXPECT_TRUE(createsA<pipeline::SuccessorFilterBroadcast>(registry, SUCCESSOR_FILTER));
    EXPECT_TRUE(createsA<pipeline::CSPTransitionFilter>(registry, TRANSITION_FILTER));
    EXPECT_TRUE(createsA<pipeline::CSPTransitionFilter>(registry, TRANSITION_FILTER_LIVENESS));
    // The query type is still -1, so the liveness registration is skipped even though the system
    // has priorities and guarded broadcasts.
    EXPECT_FALSE(createsA<pipeline::BlockingSuccessorFilter>(registry, SUCCESSOR_FILTER_LIVENESS));
    // Liveness queries block successors of the special transitions.
    facts.queryType = PROPERTY_EG;
    // The type alone would not be enough: the blocking stage also needs priorities or guarded
    // broadcasts, and both are still set from above.
    registry = configured(facts);
    EXPECT_TRUE(createsA<pipeline::BlockingSuccessorFilter>(registry, SUCCESSOR_FILTER_LIVENESS));
}

TEST(ListFactories, TheListOfTheRepresentation)
{
    ComponentRegistry registry;
    SearchSettings::current.options.seed = 1;
    // No system is set in the shared settings, so sweep-line stays off and the plain lists are
    // expected.
    SearchSettings::current.options.stateRepresentation = 1;
    std::unique_ptr<pipeline::Connectable> list(makePassedWaitingList(registry));
    EXPECT_NE(dynamic_cast<CSSPassedWaitingList*>(list.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CHPassedWaitingList*>(list.get()), nullptr);
    SearchSettings::current.options.stateRepresentation = 3;
    list.reset(makePassedWaitingList(registry));
    EXPECT_NE(dynamic_cast<CHPassedWaitingList*>(list.get()), nullptr);
    SearchSettings::current.options.stateRepresentation = 2;
    // Order 3 maps to waiting order 2, so the bit-state list is also made with the priority order.
    SearchSettings::current.options.searchOrder = 3;
    list.reset(makePassedWaitingList(registry));
    EXPECT_NE(dynamic_cast<CSSBitStateHashingPassedWaitingList*>(list.get()), nullptr);
    // Without this reset, later tests in the same process would start from representation 2 and
    // order 3.
    SearchSettings::current = SearchSettings();
}

TEST_F(Configuration, LivenessQueriesWithPrioritiesOrGuardedBroadcastsGetTheLivenessTransitionStage)
{
    using namespace component;
    ComponentFacts facts;
    facts.queryType = PROPERTY_AF;
    // A liveness query on a system with neither feature returns early from the registration and
    // gets no special filter.
    ComponentRegistry plain = configured(facts);
    EXPECT_FALSE(createsA<pipeline::SpecialLivenessTransitionFilter>(plain, TRANSITION_FILTER_LIVENESS));
    // Each pair takes a different branch of registerLivenessStages. The type checked is common to
    // the three filters, so the test shows that a special one is registered but not which.
    for (const auto& [priorities, broadcasts] : {std::pair{true, false}, {false, true}, {true, true}}) {
        facts.hasPriorities = priorities;
        facts.guardedBroadcastReceivers = broadcasts;
        ComponentRegistry registry = configured(facts);
        EXPECT_TRUE(createsA<pipeline::SpecialLivenessTransitionFilter>(registry, TRANSITION_FILTER_LIVENESS));
        EXPECT_TRUE(createsA<pipeline::BlockingSuccessorFilter>(registry, SUCCESSOR_FILTER_LIVENESS));
    }
}

TEST(ListFactories, ThePassedListOfTheRepresentation)
{
    ComponentRegistry registry;
    // Representation 0 is used here and 1 in the test of the passed/waiting list; both stand for
    // the CSS list.
    SearchSettings::current.options.stateRepresentation = 0;
    std::unique_ptr<pipeline::Connectable> list(makePassedList(registry));
    EXPECT_NE(dynamic_cast<storage::CSSPassedList*>(list.get()), nullptr);
    EXPECT_EQ(dynamic_cast<storage::CHPassedList*>(list.get()), nullptr);
    SearchSettings::current.options.stateRepresentation = 2;
    list.reset(makePassedList(registry));
    EXPECT_NE(dynamic_cast<storage::BitStatePassedList*>(list.get()), nullptr);
    SearchSettings::current.options.stateRepresentation = 3;
    list.reset(makePassedList(registry));
    EXPECT_NE(dynamic_cast<storage::CHPassedList*>(list.get()), nullptr);
    SearchSettings::current = SearchSettings();
}

TEST(WaitingOrders, ByTheSearchOrder)
{
    // Indexed by the search order: entry 0 is the queue, entries 3 and 5 the priority order, and
    // the rest the stack.
    const std::int32_t expected[] = {0, 1, 1, 2, 1, 2};
    for (std::uint32_t order = 0; order < 6; ++order)
        EXPECT_EQ(waitingOrderOf(order), expected[order]) << order;
}

TEST(ListFactories, RefuseUnknownOrdersAndRepresentations)
{
    ComponentRegistry registry;
    SearchSettings::current.options.seed = 1;
    // 6 is the first order past the accepted range of 0 to 5.
    SearchSettings::current.options.searchOrder = 6;
    try {
        makePassedWaitingList(registry);
        FAIL() << "no exception";
    } catch (const Bug& error) {
        EXPECT_STREQ(error.what(), "Order not supported");
    }
    // The order has to be valid again, or makePassedWaitingList would refuse it before it looks at
    // the representation.
    SearchSettings::current.options.searchOrder = 0;
    SearchSettings::current.options.stateRepresentation = 4;
    // Both functions have the same signature, so one loop over their pointers covers them, and
    // both must raise the same message.
    for (auto factory : {&makePassedWaitingList, &makePassedList}) {
        try {
            factory(registry);
            FAIL() << "no exception";
        } catch (const Bug& error) {
            EXPECT_STREQ(error.what(), "Representation not supported");
        }
    }
    SearchSettings::current = SearchSettings();
}

}  // namespace

namespace {

// A bare Connectable will do: the tests compare the pointer to this factory and do not call it.
pipeline::Connectable* makeStatisticalStandIn(ComponentRegistry&) { return new pipeline::Connectable(); }

TEST_F(Configuration, TheStatisticalCheckersRegisteredOnceOutliveEveryConfiguration)
{
    ComponentRegistry registry;
    registry.add(component::PROBA_CHECKER, &makeStatisticalStandIn);
    registry.add(component::DISTANCE_FILTER, &makeStatisticalStandIn);
    configureComponents(registry, options, {}, 4);
    // The second round starts from a registry that was itself restored, which shows that the
    // checkers survive repeated configurations and not just the first.
    configureComponents(registry, options, {}, 2);
    EXPECT_EQ(registry.factory(component::PROBA_CHECKER), &makeStatisticalStandIn);
    // This entry was added in the same way but is not among the names set aside, so the reset
    // drops it.
    EXPECT_FALSE(registry.contains(component::DISTANCE_FILTER));
    // A registry without them does not gain empty entries.
    ComponentRegistry plain = configured();
    EXPECT_FALSE(plain.contains(component::PROBA_CHECKER));
}

}  // namespace
