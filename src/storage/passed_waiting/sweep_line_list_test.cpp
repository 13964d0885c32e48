/*
 * Tests the exact and the hull sweep-line list by putting small states and exploring them one at a
 * time. Most progress measures here read an integer variable, so a test picks a state's layer
 * through the integers it passes. The measures are added to the System before `start`, and the
 * checks then compare the layer values, the stored node count and the order in which states come
 * out.
 */
#include "storage/passed_waiting/sweep_line_list.h"

#include "base/exceptions.h"
#include "model/test_support.h"
#include "storage/passed_waiting/list_test_support.h"
#include "storage/state_store/test_states.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace {

using storage::testing::box;
using storage::testing::makeState;

// Dimension 2 is the reference clock plus one real clock, which is bounded by lo and hi.
dbm::zone_t interval(std::int32_t lo, std::int32_t hi) { return box(2, {{lo, hi}}); }

// A progress measure reading one integer variable.
std::shared_ptr<Expression> variable(std::size_t index)
{
    return model::testing::scripted([index](EvaluationContext& context) { return context.getInt(index); });
}

template <typename List>
class SweepTest : public storage::testing::ListFixture<List>
{
protected:
    // Locations are fixed, so two states of a test differ only in their integers and zones.
    bool put(std::vector<std::int32_t> integers, const std::vector<dbm::zone_t>& zones)
    {
        return storage::testing::ListFixture<List>::put({0, 0}, integers, zones);
    }
    // Takes the next waiting state and keeps it as passed; its first variable, or -1.
    std::int32_t explore()
    {
        SymbolicState* state = this->take();
        return state == nullptr ? -1 : state->intValues[0];
    }
    // The values in list order, which also shows where a new layer was inserted.
    std::vector<std::vector<std::int32_t>> layerValues() const
    {
        std::vector<std::vector<std::int32_t>> values;
        for (const auto& layer : this->list.getLayers())
            values.push_back(layer.value.components);
        return values;
    }
};

using SweepLine = SweepTest<CSSSweepLinePassedWaitingList>;
using CHSweepLine = SweepTest<CHSweepLinePassedWaitingList>;

constexpr std::int32_t minusInfinity = ProgressValue::minusInfinity;

// Follows one full sweep and the restart after it, for both transient and persistent nodes.
TEST_F(SweepLine, ProgressValuesMakeLayersWhoseTransientNodesGoOnceTheSweepLeavesThem)
{
    system->progressMeasures.push_back({nullptr, variable(0)});
    start();
    ASSERT_TRUE(put({0, 0}, {interval(0, 1)}));
    ASSERT_TRUE(put({1, 0}, {interval(0, 1)}));
    ASSERT_TRUE(put({2, 0}, {interval(0, 1)}));
    // Putting does not move the sweep, which still stands on the bottom layer, so all three layers
    // lie ahead of it and their nodes are transient.
    EXPECT_EQ(layerValues(), (std::vector<std::vector<std::int32_t>>{{minusInfinity}, {0}, {1}, {2}}));

    EXPECT_EQ(explore(), 0);
    EXPECT_EQ(explore(), 1);
    // Fetching state 1 made the sweep leave layer 0, so of three nodes those of layers 1 and 2
    // remain.
    EXPECT_EQ(list.getStatistic(1), 2) << "layer 0 was left: its node is gone";
    EXPECT_EQ(explore(), 2);
    EXPECT_EQ(list.getStatistic(1), 1) << "layer 1 was left: its node is gone";
    EXPECT_EQ(layerValues(), (std::vector<std::vector<std::int32_t>>{{minusInfinity}, {2}}));

    // Progress 1 is behind the sweep now: stored again, persistently, in a layer before it.
    ASSERT_TRUE(put({1, 0}, {interval(0, 1)}));
    // The sweep stands on layer 2 and 1 >= 2 is false, which puts the new layer in front of it and
    // makes the node persistent.
    EXPECT_EQ(layerValues(), (std::vector<std::vector<std::int32_t>>{{minusInfinity}, {1}, {2}}));
    EXPECT_EQ(explore(), 1) << "explored in the next sweep";
    // Before state 1 came out, layer 2 was empty and had been removed. Now layer 1 is passed as
    // well but stays because of its persistent node, and the sweep ends past the last layer.
    EXPECT_EQ(explore(), -1);
    EXPECT_FALSE(put({1, 0}, {interval(0, 1)})) << "a persistent node is never erased by the sweep";
    EXPECT_EQ(list.getStatistic(1), 1);
}

TEST_F(SweepLine, ACoveringStateErasesEveryPassedNodeOfItsChain)
{
    system->progressMeasures.push_back({nullptr, variable(0)});
    start();
    // The exact list stores one node per zone, so this single put leads to three entries and three
    // explorations.
    ASSERT_TRUE(put({5, 0}, {interval(0, 1), interval(3, 4), interval(6, 7)}));
    EXPECT_EQ(explore(), 5);
    EXPECT_EQ(explore(), 5);
    EXPECT_EQ(explore(), 5);
    ASSERT_EQ(list.getStatistic(1), 3) << "explored, unpinned, still in the current layer";

    // The value equals that of the sweep's layer, so the state is compared with the three explored
    // nodes there: [0,20] covers each of them, and 3 - 3 + 1 leaves one node.
    ASSERT_TRUE(put({5, 0}, {interval(0, 20)}));
    EXPECT_EQ(list.getStatistic(1), 1) << "all three covered nodes are erased";
    EXPECT_EQ(explore(), 5);
    EXPECT_EQ(explore(), -1);
}

TEST_F(SweepLine, SizeCountsStoredNodesAndLoadCountsQueuedEntries)
{
    system->progressMeasures.push_back({nullptr, variable(0)});
    start();
    ASSERT_TRUE(put({3, 0}, {interval(2, 3)}));
    // [0,9] covers [2,3], which is erased while its entry is still queued: one node stored, two
    // entries waiting.
    ASSERT_TRUE(put({3, 0}, {interval(0, 9)}));
    const StatisticEntry* size = collector->find("Size");
    const StatisticEntry* load = collector->find("Load");
    ASSERT_NE(size, nullptr);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(size->provider->getStatistic(size->id), 1);
    EXPECT_EQ(load->provider->getStatistic(load->id), 2) << "the erased node's entry still counts";
    EXPECT_THROW(list.getStatistic(3), Bug);
    EXPECT_EQ(explore(), 3);
    // Only one state comes out of the two entries, because the one whose node has color 0 is
    // skipped.
    EXPECT_EQ(explore(), -1);
}

TEST_F(SweepLine, IncomparableValuesGoToDifferentLayersAndFalseGuardsToTheBottom)
{
    system->progressMeasures.push_back({nullptr, variable(0)});
    // The second variable is both guard and measure: 5 and 3 count as they are, while 0 switches
    // the measure off.
    system->progressMeasures.push_back({variable(1), variable(1)});
    start();
    ASSERT_TRUE(put({1, 5}, {interval(0, 1)}));
    ASSERT_TRUE(put({2, 3}, {interval(0, 1)}));
    // For (2 3) the search passes the bottom and (1 5), neither of which is >= it, and appends the
    // layer at the end.
    EXPECT_EQ(layerValues(),
              (std::vector<std::vector<std::int32_t>>{{minusInfinity, minusInfinity}, {1, 5}, {2, 3}}));

    std::ostringstream text;
    text << list.getLayers().back().value;
    EXPECT_EQ(text.str(), "(2 3)");

    // This state is never put, so the list does not take it over and the test has to release it.
    SymbolicState* guarded = makeState(*system, {0, 0}, {7, 0}, {interval(0, 1)});
    EXPECT_EQ(list.valueOf(*guarded).components, (std::vector<std::int32_t>{7, minusInfinity}));
    System::releaseSymbolicState(guarded);
}

TEST_F(SweepLine, AStateWhoseEveryComponentIsMinusInfinityJoinsTheBottomLayer)
{
    system->progressMeasures.push_back({model::testing::constant(0), variable(0)});
    start();
    // The guard is zero everywhere, so the value is minus infinity whatever the variable holds,
    // and it equals the bottom layer's.
    ASSERT_TRUE(put({4, 0}, {interval(0, 1)}));
    EXPECT_EQ(list.getLayers().size(), 1u);
    EXPECT_EQ(explore(), 4);
}

TEST_F(SweepLine, DoneLeavesNothingOfTheListInTheStore)
{
    system->progressMeasures.push_back({nullptr, variable(0)});
    start();
    ASSERT_TRUE(put({0, 0}, {interval(0, 1)}));
    ASSERT_TRUE(put({1, 0}, {interval(0, 1)}));
    EXPECT_EQ(explore(), 0);
    // One node is explored and one still waiting, so `done` has to erase both kinds: those with a
    // queue entry and those without.
    list.done();
    started = false;
    EXPECT_EQ(store->size(), 0u);
    // Clearing always builds a new bottom layer, which is why one layer remains.
    EXPECT_EQ(list.getLayers().size(), 1u);
}

TEST_F(CHSweepLine, UnrelatedZonesOfOneDiscreteStateShareOneHullNodePerLayer)
{
    system->progressMeasures.push_back({nullptr, variable(0)});
    start();
    ASSERT_TRUE(put({1, 0}, {interval(0, 1)}));
    // The two zones become [5,9], which is unrelated to the stored [0,1]; merging gives [0,9] and
    // the old node goes.
    ASSERT_TRUE(put({1, 0}, {interval(5, 6), interval(8, 9)}));
    EXPECT_EQ(list.getStatistic(1), 1);
    // [2,3] was in neither zone put before, but it lies within [0,9].
    EXPECT_FALSE(put({1, 0}, {interval(2, 3)})) << "within the hull";
    EXPECT_EQ(explore(), 1);
    EXPECT_EQ(explore(), -1) << "the first node's entry is skipped";
}

}  // namespace
