/*
 * Runs the list on a small table and follows states through put, get, read and release. The tests
 * look at the bit an explored state leaves, at the order elements whose nodes were erased, and at
 * what clear and a change of table size reset. Most of them go through the fixture's put and
 * explore, where explore(true) marks the state as explored and explore(false) discards it.
 */
#include "storage/passed_waiting/bit_state_list.h"

#include "base/exceptions.h"
#include "storage/passed_waiting/list_test_support.h"
#include "storage/state_store/test_states.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using storage::testing::box;
using storage::testing::makeState;

dbm::zone_t interval(std::int32_t lo, std::int32_t hi) { return box(2, {{lo, hi}}); }

class BitStateList : public storage::testing::ListFixture<CSSBitStateHashingPassedWaitingList>
{
protected:
    BitStateList()
    {
        // The exponent is set before start, so that the tests run on 2^10 bits instead of the
        // default 2^27.
        const std::uint32_t size = 10;
        list.setProperty(pipeline::key::PASSEDSIZE, &size);
        start();
    }
    bool explore(bool keep) { return take(keep) != nullptr; }
};

TEST_F(BitStateList, TheTableSizeFollowsPassedSize)
{
    CSSBitStateHashingPassedWaitingList fresh;
    EXPECT_EQ(fresh.exponent(), 27u);
    // 3 is raised to the smallest exponent 5, and 2^(5-5) is one word.
    const std::uint32_t three = 3;
    fresh.setProperty(pipeline::key::PASSEDSIZE, &three);
    EXPECT_EQ(fresh.exponent(), 5u);
    fresh.init();
    EXPECT_EQ(fresh.tableWords(), 1u) << "one word of 32 bits";

    const std::uint32_t five = 5;
    fresh.setProperty(pipeline::key::PASSEDSIZE, &five);
    EXPECT_EQ(fresh.tableWords(), 1u) << "the same size keeps the table";
    const std::uint32_t twenty = 20;
    fresh.setProperty(pipeline::key::PASSEDSIZE, &twenty);
    EXPECT_EQ(fresh.tableWords(), 0u) << "another size frees it";
    fresh.init();
    // 2^20 bits in words of 32 bits are 2^15 = 32,768 words.
    EXPECT_EQ(fresh.tableWords(), std::uint64_t{1} << 15);
}

TEST_F(BitStateList, AnExploredStateSetsItsBitAndALaterEqualStateIsSkippedAtGet)
{
    ASSERT_TRUE(put({0, 1}, {2, 2}, {interval(0, 4)}));
    // An equal state built only to learn the index that the queued one has. The list does not take
    // it over, so the test releases it itself.
    SymbolicState* probe = makeState(*system, {0, 1}, {2, 2}, {interval(0, 4)});
    const std::uint32_t bit = list.bitIndex(*probe, probe->getFed().front());
    System::releaseSymbolicState(probe);
    // The index is made of 10 bits, so it lies below 1024.
    EXPECT_LT(bit, 1u << 10);
    EXPECT_FALSE(list.isBitSet(bit));

    ASSERT_TRUE(explore(true));
    EXPECT_TRUE(list.isBitSet(bit)) << "release(false) sets the bit";
    EXPECT_EQ(store->size(), 0u) << "an explored state is not stored";

    EXPECT_TRUE(put({0, 1}, {2, 2}, {interval(0, 4)})) << "put does not consult the bits";
    EXPECT_EQ(list.getStatistic(1), 1);
    EXPECT_FALSE(explore(true)) << "skipped at get";
    EXPECT_EQ(list.getStatistic(1), 1) << "the skipped node stays stored and counted";
    // The interval from 1 to 2 lies inside the one from 0 to 4, whose node still has the list's
    // color.
    EXPECT_FALSE(put({0, 1}, {2, 2}, {interval(1, 2)})) << "and still covers";
}

// A state comes up with the trace record it was put with, whatever the state it is read into
// held before: its successors' records name it as their parent, so that the path to any state
// can be rebuilt (a stale record once made the paths loop, and rebuilding one never ended).
TEST_F(BitStateList, AWaitingStateComesBackWithItsTraceRecord)
{
    const std::vector<std::pair<std::vector<int>, std::int32_t>> puts = {{{0, 1}, 7}, {{1, 0}, -1}, {{1, 1}, 3}};
    for (const auto& [locations, record] : puts) {
        SymbolicState* state = makeState(*system, locations, {2, 2}, {interval(0, 4)});
        state->setTraceIndex(record);
        Successor successor{state, emptyTransition(), {}};
        ASSERT_TRUE(list.put(&successor));
    }
    // The records are expected in the order of the puts, so this loop relies on the fixture's
    // order being first in, first out.
    for (const auto& [locations, record] : puts) {
        SymbolicStateReference* reference = nullptr;
        ASSERT_TRUE(list.get(&reference));
        SymbolicState* state = blank();
        // 99 plays the stale record: read has to overwrite it even when the stored record is -1.
        state->setTraceIndex(99);
        reference->read(*state);
        EXPECT_EQ(state->getTraceIndex(), record);
        reference->release(false);
    }
}

TEST_F(BitStateList, ADiscardedStateLeavesItsBitClear)
{
    ASSERT_TRUE(put({2, 2}, {0, 0}, {interval(0, 1)}));
    ASSERT_TRUE(explore(false));
    EXPECT_EQ(store->size(), 0u);
    ASSERT_TRUE(put({2, 2}, {0, 0}, {interval(0, 1)}));
    EXPECT_TRUE(explore(false)) << "explored again";
}

TEST_F(BitStateList, CoverageAmongWaitingStatesAndClear)
{
    ASSERT_TRUE(put({1, 0}, {0, 0}, {interval(2, 3)}));
    // The interval from 0 to 9 contains the waiting one from 2 to 3, so that node loses its color
    // while its element stays in the order.
    ASSERT_TRUE(put({1, 0}, {0, 0}, {interval(0, 9)}));
    EXPECT_EQ(list.size(), 1u) << "the smaller waiting node was erased";
    ASSERT_TRUE(explore(true));
    EXPECT_FALSE(explore(true)) << "its entry is skipped";

    // The bit of this zone is already set by the exploration above, yet put accepts it.
    ASSERT_TRUE(put({1, 0}, {0, 0}, {interval(0, 9)}));
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    ASSERT_TRUE(put({1, 0}, {0, 0}, {interval(0, 9)}));
    // Had the bit from the first exploration survived clear, get would skip this state.
    EXPECT_TRUE(explore(true)) << "clear zeroed the table";
    // All four puts were accepted, and each accepted state is passed on once.
    EXPECT_EQ(sink.count, 4);
}

TEST_F(BitStateList, StatisticsPublishOnlyLoad)
{
    ASSERT_TRUE(put({0, 0}, {0, 0}, {interval(0, 1)}));
    const StatisticEntry* load = collector->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->id, 1);
    EXPECT_EQ(load->provider->getStatistic(1), 1);
    EXPECT_EQ(collector->find("Size"), nullptr);
    EXPECT_THROW(list.getStatistic(2), Bug);
    EXPECT_EQ(list.enumerate(), nullptr);
    EXPECT_EQ(list.storedCount(), 0);
}

}  // namespace
