#include "verifier/checker/search_configuration.h"

#include "base/exceptions.h"
#include "model/system.h"
#include "verifier/checker/job_progress_filter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Configuration : public testing::Test
{
protected:
    Configuration() { options.seed = 1; }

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
    std::unique_ptr<pipeline::Connectable> progress(registry.create(component::PROGRESS_FILTER));
    EXPECT_NE(dynamic_cast<JobProgressFilter<SymbolicState>*>(progress.get()), nullptr);
    EXPECT_EQ(registry.factory(component::PASSED_WAITING_LIST), &makePassedWaitingList);
    EXPECT_EQ(registry.factory(component::PASSED_LIST), &makePassedList);
    EXPECT_FALSE(registry.contains(component::DISTANCE_FILTER));
}

TEST_F(Configuration, TheSearchOrderChoosesTheSortingStage)
{
    for (std::uint8_t order : {0, 1, 3, 5})
    {
        options.searchOrder = order;
        EXPECT_FALSE(configured().contains(component::SORTING_FILTER)) << int(order);
    }
    for (std::uint8_t order : {2, 4}) {
        options.searchOrder = order;
        EXPECT_TRUE(configured().contains(component::SORTING_FILTER)) << int(order);
    }
    // A configuration starts from the default table: nothing of the last query stays.
    ComponentRegistry registry = configured();
    options.searchOrder = 0;
    configureComponents(registry, options, {}, 4);
    EXPECT_FALSE(registry.contains(component::SORTING_FILTER));
}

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
    ComponentRegistry registry = configured({}, 1);
    EXPECT_EQ(registry.create(component::EXTRAPOLATION_FILTER), nullptr);
    EXPECT_EQ(registry.create(component::MOLV_EXTRAPOLATION_FILTER), nullptr);
    EXPECT_EQ(registry.factory(component::MOLV_EXTRAPOLATION_FILTER), nullptr);
}

TEST_F(Configuration, TheAutomaticExtrapolationMustBeResolvedFirst)
{
    ComponentRegistry registry;
    try {
        configureComponents(registry, options, {}, 0);
        FAIL() << "no exception";
    } catch (const Bug& error) {
        EXPECT_STREQ(error.what(), "Unreachable");
    }
}

TEST(WaitingOrders, ByTheSearchOrder)
{
    const std::int32_t expected[] = {0, 1, 1, 2, 1, 2};
    for (std::uint32_t order = 0; order < 6; ++order)
        EXPECT_EQ(waitingOrderOf(order), expected[order]) << order;
}

TEST(ListFactories, RefuseUnknownOrdersAndRepresentations)
{
    ComponentRegistry registry;
    SearchSettings::current.options.seed = 1;
    SearchSettings::current.options.searchOrder = 6;
    try {
        makePassedWaitingList(registry);
        FAIL() << "no exception";
    } catch (const Bug& error) {
        EXPECT_STREQ(error.what(), "Order not supported");
    }
    SearchSettings::current.options.searchOrder = 0;
    SearchSettings::current.options.stateRepresentation = 4;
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
