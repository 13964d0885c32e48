/*
 * Feeds finished states through add and successors through put, then checks the answer of put, the
 * number of successors reaching the sink and the number of nodes under a color. One fixture
 * template serves the three kinds of list over a small system with one clock. States given to add
 * remain the fixture's to release, while those given to put are handed over with the successor.
 */
#include "storage/liveness/passed_lists.h"

#include "base/allocator.h"
#include "base/exceptions.h"
#include "pipeline/properties.h"
#include "storage/discrete_storage.h"
#include "storage/passed_waiting/list_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace storage::testing;

// One passed list over a fresh store of a hand-built System (one clock), with a sink that
// counts what passes.
template <typename List>
struct PassedFixture : ::testing::Test
{
    PassedFixture() : system(makeSystem())
    {
        store = std::make_shared<CSS>(*system, false, std::make_shared<base::DataAllocator>(),
                                      storage::createDiscreteStorage(system, 1));
        list.connect(&sink);
        list.setProperty(pipeline::key::COLOR_STATE_SET, store.get());
        list.init();
    }
    ~PassedFixture() override
    {
        for (SymbolicState* state : added)
            System::releaseSymbolicState(state);
    }

    bool put(const std::vector<dbm::zone_t>& zones, std::vector<std::int32_t> integers = {0, 0})
    {
        Successor successor{makeState(*system, {0, 0}, integers, zones), emptyTransition(), {}};
        return list.put(&successor);
    }
    void add(const std::vector<dbm::zone_t>& zones, std::vector<std::int32_t> integers = {0, 0})
    {
        // Kept until the destructor, since add does not take the state over.
        added.push_back(makeState(*system, {0, 0}, integers, zones));
        list.add(added.back());
    }
    dbm::zone_t x(std::int32_t lo, std::int32_t hi) const { return box(2, {{lo, hi}}); }

    // Members are destroyed in reverse order, so list, whose destructor may still recolor nodes,
    // goes before the sink, the store and the system.
    std::shared_ptr<System> system;
    std::shared_ptr<CSS> store;
    CountingSink sink;
    List list;
    std::vector<SymbolicState*> added;
};

using CSSPassed = PassedFixture<storage::CSSPassedList>;
using CHPassed = PassedFixture<storage::CHPassedList>;
using BitPassed = PassedFixture<storage::BitStatePassedList>;

TEST_F(CSSPassed, CoveredSuccessorsAreDroppedAndPartlyCoveredOnesLoseTheirCoveredZones)
{
    EXPECT_TRUE(put({x(0, 5)}));  // nothing finished yet
    add({x(0, 5)});
    EXPECT_FALSE(put({x(1, 2)}));
    // [1,2] lies within the finished [0,5], but [7,8] does not, so the successor passes with what
    // is left.
    EXPECT_TRUE(put({x(1, 2), x(7, 8)}));
    EXPECT_EQ(sink.count, 2);
    EXPECT_TRUE(put({x(1, 2)}, {1, 0}));  // another discrete state
    // Color 1 is the first this store hands out. Only the single add made a node; put stores
    // nothing.
    EXPECT_EQ(store->colorCount(1), 1);
}

TEST_F(CSSPassed, AddingAStateErasesTheNodesItCoversAndClearForgetsOnlyOwnNodes)
{
    add({x(0, 1)});
    add({x(3, 4)});
    EXPECT_EQ(store->colorCount(1), 2);
    // [0,10] includes both [0,1] and [3,4], so two nodes give way to one.
    add({x(0, 10)});
    EXPECT_EQ(store->colorCount(1), 1);

    storage::CSSPassedList other;
    // A second list on the same store receives color 2, which clearing the first list must not
    // touch.
    other.setProperty(pipeline::key::COLOR_STATE_SET, store.get());
    SymbolicState* foreign = makeState(*system, {0, 0}, {0, 0}, {x(0, 10)});
    other.add(foreign);
    System::releaseSymbolicState(foreign);
    list.clear();
    EXPECT_EQ(store->colorCount(1), 0);
    EXPECT_EQ(store->colorCount(2), 1);
    EXPECT_TRUE(put({x(1, 2)}));  // the other list's node does not cover it
}

TEST_F(CHPassed, TwoAddedZonesLeaveOneHullNodeThatDropsALaterSuccessorBetweenThem)
{
    add({x(0, 1)});
    add({x(2, 3)});
    EXPECT_EQ(store->colorCount(1), 1);
    dbm::fed_t between(2);
    between.setInit();
    // These bounds say x > 1 and x < 2, strictly inside the gap between [0,1] and [2,3]. Only the
    // hull [0,3] covers that zone, so dropping it shows that the hull was stored.
    std::vector<dbm::diff_constraint_t> open{{0, 1, dbm::boundLT(-1)}, {1, 0, dbm::boundLT(2)}};
    between.addConstraints(open.data(), open.size());
    EXPECT_FALSE(put({between.front()}));
    EXPECT_EQ(sink.count, 0);
}

TEST_F(BitPassed, AnAddedStateSetsItsBitsAndClearZeroesThemKeepingTheSize)
{
    EXPECT_TRUE(put({x(0, 5)}));
    add({x(0, 5)});
    EXPECT_FALSE(put({x(0, 5)}));
    // The zone [0,5] is removed and [7,8] carries the successor on, which relies on the two
    // hashing to different bits.
    EXPECT_TRUE(put({x(0, 5), x(7, 8)}));
    list.clear();
    EXPECT_TRUE(put({x(0, 5)}));
    EXPECT_EQ(list.exponent(), 27u);
}

TEST(BitStatePassedList, PassedSizeBelowFiveGivesFiveAndTheCurrentSizeKeepsTheBits)
{
    auto system = makeSystem();
    storage::BitStatePassedList list;
    CountingSink sink;
    list.connect(&sink);
    const std::uint32_t three = 3;
    list.setProperty(pipeline::key::PASSEDSIZE, &three);
    EXPECT_EQ(list.exponent(), 5u);
    list.init();
    SymbolicState* state = makeState(*system, {0, 0}, {0, 0}, {box(2, {{0, 1}})});
    list.add(state);
    const std::uint32_t five = 5;
    // Asking for the size already in force must not reset the table, or the bit set by add would
    // be lost and the successor below would pass.
    list.setProperty(pipeline::key::PASSEDSIZE, &five);
    // A clone, because put releases the state it drops while the original is released at the end.
    Successor same{state->clone(), emptyTransition(), {}};
    EXPECT_FALSE(list.put(&same));
    System::releaseSymbolicState(state);
}

TEST(CSSPassedList, UseWithoutAStoreIsABug)
{
    auto system = makeSystem();
    storage::CSSPassedList list;
    SymbolicState* state = makeState(*system, {0, 0}, {0, 0}, {box(2, {{0, 1}})});
    // The store is demanded before the state is used, so the state is still the test's to release
    // after the throw.
    EXPECT_THROW(list.add(state), Bug);
    System::releaseSymbolicState(state);
}

}  // namespace
