/*
 * Drives the exact and convex-hull lists through their put, get, read and release cycle over small
 * hand-built systems. A put hands a state to the list, an admitted one reaches the counting sink,
 * and a taken one comes back through a reference that is read first and then released as passed or
 * discarded. The fixture tests share that cycle through put, take and drain, so their expected
 * counts depend on what was put and drained before. The last group interrupts a put at each of its
 * pulses in turn and compares the store, the waiting order and the state pool after each stop.
 */
#include "storage/passed_waiting/css_passed_waiting_list.h"

#include "base/exceptions.h"
#include "base/work_pulse.h"
#include "storage/passed_waiting/list_test_support.h"
#include "storage/state_store/test_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace {

using storage::testing::box;
using storage::testing::makeState;

// The dimension is one more than the number of clocks, so 2 describes a zone over a single clock.
dbm::zone_t interval(std::int32_t lo, std::int32_t hi) { return box(2, {{lo, hi}}); }

template <typename List>
class StartedList : public storage::testing::ListFixture<List>
{
protected:
    // The base class depends on List, so start is found only through this->. Test bodies therefore
    // begin with a configured list that uses queue order.
    StartedList() { this->start(); }
};

using CSSList = StartedList<CSSPassedWaitingList>;
using CHList = StartedList<CHPassedWaitingList>;

TEST_F(CSSList, AFederationWithOneCoveredZoneStoresAndQueuesTheOthersAndPassesTheSuccessorOnce)
{
    ASSERT_TRUE(put({0, 0}, {1, 1}, {interval(0, 2)}));
    ASSERT_EQ(drain(true), 1);
    sink.count = 0;

    // The passed [0,2] covers [1,2], so that zone is dropped while [4,5] and [7,8] are stored.
    // That leaves two waiting nodes beside the passed one, three stored in all, and the sink still
    // gets the successor once rather than once per zone.
    EXPECT_TRUE(put({0, 0}, {1, 1}, {interval(1, 2), interval(4, 5), interval(7, 8)}));
    EXPECT_EQ(sink.count, 1);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.storedCount(), 3);
    EXPECT_EQ(drain(true), 2);
}

TEST_F(CSSList, IncludedZonesAreDroppedAndBiggerOnesEraseTheSmallerWaitingNode)
{
    ASSERT_TRUE(put({1, 2}, {0, 5}, {interval(2, 4)}));
    EXPECT_FALSE(put({1, 2}, {0, 5}, {interval(3, 4)}));
    EXPECT_EQ(sink.count, 1);

    // [0,9] covers the waiting [2,4], whose node is erased before the new one is stored, so the
    // stored count stays at 1 although two puts were admitted.
    EXPECT_TRUE(put({1, 2}, {0, 5}, {interval(0, 9)}));
    EXPECT_EQ(list.storedCount(), 1);
    SymbolicState* read = take();
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->getFed().hasEqualZone(interval(0, 9))) << "the erased node's entry was skipped";
    EXPECT_EQ(take(), nullptr);
}

TEST_F(CSSList, ReleasingKeepsAPassedStateOrErasesIt)
{
    ASSERT_TRUE(put({0, 1}, {2, 3}, {interval(0, 3)}));
    ASSERT_NE(take(), nullptr);
    EXPECT_FALSE(put({0, 1}, {2, 3}, {interval(0, 3)})) << "kept as passed";

    ASSERT_TRUE(put({0, 2}, {2, 3}, {interval(0, 3)}));
    // take inverts its argument: false here becomes release(true), which discards the node.
    // Nothing is left to cover the same state, so the put below is admitted again.
    ASSERT_NE(take(false), nullptr);
    EXPECT_TRUE(put({0, 2}, {2, 3}, {interval(0, 3)})) << "discarded";
}

TEST_F(CSSList, ReadGivesTheStoredStateWithItsTraceIndexAndKeepFlag)
{
    // Built by hand because the fixture's put sets no trace index, mark or meta value.
    SymbolicState* state = makeState(*system, {2, 1}, {7, 8}, {interval(1, 6)}, {4});
    state->setTraceIndex(12);
    state->setMark(1);
    Successor successor{state, emptyTransition(), {}};
    // From here on the state belongs to the list, so the checks below compare with literals and
    // never touch it again.
    ASSERT_TRUE(list.put(&successor));

    SymbolicState* read = take();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getTraceIndex(), 12);
    EXPECT_EQ(read->getMark(), 1);
    EXPECT_EQ(read->intValues, (std::vector<std::int32_t>{7, 8}));
    EXPECT_EQ(read->metaValues, std::vector<std::int32_t>{4});
    EXPECT_EQ(read->getLocation(0), system->getProcess(0)->locations[2]);
    EXPECT_TRUE(read->getFed().hasEqualZone(interval(1, 6)));
}

TEST_F(CSSList, StatisticsSizeCountsPassedAndWaitingAndLoadOnlyWaiting)
{
    ASSERT_TRUE(put({0, 0}, {0, 0}, {interval(0, 1)}));
    ASSERT_TRUE(put({0, 0}, {0, 1}, {interval(0, 1)}));
    ASSERT_TRUE(put({0, 0}, {0, 2}, {interval(0, 1)}));
    // The three states differ in their second integer, so none covers another. Taking one leaves
    // one passed and two waiting, which gives Size 3 and Load 2.
    ASSERT_NE(take(), nullptr);
    const StatisticEntry* size = collector->find("Size");
    const StatisticEntry* load = collector->find("Load");
    ASSERT_NE(size, nullptr);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(size->group, "Passed/Waiting set");
    EXPECT_EQ(size->unit, "states");
    EXPECT_EQ(size->provider->getStatistic(size->id), 3);
    EXPECT_EQ(load->provider->getStatistic(load->id), 2);
    // A plain catch is used instead of EXPECT_THROW so that the message can be compared too.
    try {
        list.getStatistic(3);
        FAIL() << "id 3 is not published";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Unknown statistics ID");
    }
}

TEST_F(CSSList, PruningDropsStatesWhoseCostReachesTheBestCost)
{
    const int seven = 7;
    list.setProperty(pipeline::key::PRUNING, pipeline::toPropertyValue(&storage::testing::firstVariableCost));
    // The counter is shared by the whole program, so it is reset before the check that the
    // estimate is never asked for while no cost is known.
    storage::testing::costCalls = 0;
    EXPECT_TRUE(put({0, 0}, {7, 0}, {interval(0, 1)}));
    EXPECT_EQ(storage::testing::costCalls, 0) << "no best cost yet";

    list.setProperty(pipeline::key::MINCOST, &seven);
    // An estimate equal to the best cost is already dropped: 7 reaches 7, while the 6 below does
    // not. The sink thus counts the put made before the cost was known and the last one.
    EXPECT_FALSE(put({0, 0}, {7, 1}, {interval(0, 1)}));
    EXPECT_TRUE(put({0, 0}, {6, 1}, {interval(0, 1)}));
    EXPECT_EQ(sink.count, 2);
}

TEST_F(CSSList, AFiniteBestCostPrunesTheWholeStoreOnceAtThe1001stGet)
{
    // Three passed nodes of one discrete state share a chain; all three must go.
    ASSERT_TRUE(put({1, 1}, {20, 0}, {interval(0, 1), interval(3, 4), interval(6, 7)}));
    ASSERT_TRUE(put({1, 1}, {5, 0}, {interval(0, 1)}));
    // Draining turns all four nodes into passed ones, so the gets below find nothing to hand out
    // and any change in the stored count comes from pruning.
    ASSERT_EQ(drain(true), 4);
    list.setProperty(pipeline::key::PRUNING, pipeline::toPropertyValue(&storage::testing::firstVariableCost));
    const int ten = 10;
    list.setProperty(pipeline::key::MINCOST, &ten);

    SymbolicStateReference* reference = nullptr;
    // Gets that return nothing count as well: 1000 of them bring the countdown from 1000 to 0
    // without pruning, and the next one prunes.
    for (int get = 1; get <= 1000; ++get)
        ASSERT_FALSE(list.get(&reference));
    EXPECT_EQ(list.storedCount(), 4);
    EXPECT_EQ(list.pruneCountdown(), 0);
    EXPECT_FALSE(list.get(&reference));
    EXPECT_EQ(list.storedCount(), 1) << "every node of cost 20 is erased, the one of cost 5 stays";
    for (int get = 0; get < 5; ++get)
        EXPECT_FALSE(list.get(&reference));
    EXPECT_EQ(list.pruneCountdown(), -1) << "the countdown stops at -1 and never wraps";
}

TEST_F(CSSList, EnumerateYieldsNothingOnAFreshListAndLaterEveryStoredStateOnce)
{
    // The null out pointer works here because an empty list has no reference to write.
    EXPECT_FALSE(list.enumerate()->get(nullptr));
    ASSERT_TRUE(put({0, 0}, {0, 0}, {interval(0, 1), interval(5, 6)}));
    ASSERT_TRUE(put({2, 0}, {0, 0}, {interval(0, 1)}));
    ASSERT_NE(take(), nullptr);

    auto source = list.enumerate();
    SymbolicStateReference* reference = nullptr;
    // One state serves the whole enumeration, since each read overwrites what the previous one
    // left.
    SymbolicState* read = blank();
    int count = 0;
    int waiting = 0;
    while (source->get(&reference)) {
        reference->read(*read);
        waiting += reference->waiting() ? 1 : 0;
        reference->release(true);  // does nothing for an enumerator
        ++count;
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(waiting, 2) << "the state taken is passed, the other two still wait";
    EXPECT_EQ(list.storedCount(), 3);
}

TEST_F(CSSList, ClearErasesTheListsNodesAndKeepsOtherClients)
{
    const int foreign = store->newColor();
    SymbolicState* other = makeState(*system, {0, 0}, {0, 0}, {interval(0, 1)});
    // insert returns the node pinned. It is unpinned because no waiting order or list will let it
    // go later.
    store->insert(CSS::keyOf(*other), other->getFed().front(), foreign, store->allocateNode(foreign))->unpin();
    // This state was never put into a list, so the test has to return it to the pool itself.
    System::releaseSymbolicState(other);

    ASSERT_TRUE(put({0, 0}, {0, 1}, {interval(0, 1)}));
    ASSERT_TRUE(put({0, 0}, {0, 2}, {interval(0, 1)}));
    ASSERT_NE(take(), nullptr);
    list.clear();
    EXPECT_EQ(list.storedCount(), 0);
    // The list's passed and waiting nodes are both gone, and the node of the foreign color is the
    // one that remains.
    EXPECT_EQ(store->size(), 1u);
    EXPECT_EQ(take(), nullptr);
}

TEST(CSSListConfiguration, AStoreWithoutSharedOwnerAndAMissingOrderAreRefused)
{
    auto system = storage::testing::makeSystem();
    // A CSS on the stack has no shared owner, so the list cannot obtain a shared pointer to it.
    CSS unshared(*system, false, std::make_shared<base::DataAllocator>(), storage::createDiscreteStorage(system, 0));
    CSSPassedWaitingList list;
    EXPECT_THROW(list.setProperty(pipeline::key::COLOR_STATE_SET, &unshared), std::bad_weak_ptr);
    SymbolicStateReference* reference = nullptr;
    // The store was refused and no order was ever set, so get has nothing to work on.
    EXPECT_THROW(list.get(&reference), Bug);
}

TEST_F(CHList, UnrelatedZonesOfOneDiscreteStateEndAsOneNodeHoldingTheirHull)
{
    ASSERT_TRUE(put({0, 1}, {3, 3}, {interval(0, 1)}));
    ASSERT_TRUE(put({0, 1}, {3, 3}, {interval(5, 6)}));
    EXPECT_EQ(list.storedCount(), 1);
    // Neither [0,1] nor [5,6] contains [2,3], but their hull [0,6] does. The over-approximation is
    // what rejects this put.
    EXPECT_FALSE(put({0, 1}, {3, 3}, {interval(2, 3)})) << "within the stored hull";

    SymbolicState* read = take();
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->getFed().hasEqualZone(interval(0, 6)));
    EXPECT_EQ(take(), nullptr) << "the first node's entry is skipped";
}

TEST_F(CHList, ForgetAndReinsertReplaceTheHullByExactZones)
{
    ASSERT_TRUE(put({0, 1}, {3, 3}, {interval(0, 1), interval(5, 6)}));
    // Unlike a put, reinsert and forget leave the state with the caller, which is why it can be
    // used for both and is released at the end.
    SymbolicState* exact = makeState(*system, {0, 1}, {3, 3}, {interval(0, 1), interval(5, 6)});
    list.reinsert(exact);
    EXPECT_EQ(list.storedCount(), 2);
    EXPECT_EQ(drain(true), 1) << "only the last exact zone is queued";
    list.forget(exact);
    EXPECT_EQ(list.storedCount(), 1);
    System::releaseSymbolicState(exact);
}

}  // namespace

TEST(CSSListWithoutClocks, StatesOfAClocklessSystemAreStoredOncePerDiscreteState)
{
    // Two processes, three locations, one integer, no meta variables and no clocks. The zone
    // dimension is then 1.
    auto system = storage::testing::makeSystem({2, 3, 1, 0, 0});
    auto store = std::make_shared<CSS>(*system, true, std::make_shared<base::DataAllocator>(),
                                       storage::createDiscreteStorage(system, 1));
    auto collector = std::make_shared<DefaultStatisticsCollector>();
    storage::testing::CountingSink sink;
    CSSPassedWaitingList list;
    // Order 1 is a stack. Without the fixture, the test must call init and done itself.
    storage::testing::configureList(list, sink, *store, *system, *collector, 1);
    list.init();
    const dbm::zone_t point = box(1, {});
    for (int round = 0; round < 2; ++round) {
        Successor successor{makeState(*system, {1, 2}, {3}, {point}), emptyTransition(), {}};
        // The first round stores the state; in the second the stored point covers the equal one,
        // so the put is refused.
        EXPECT_EQ(list.put(&successor), round == 0);
    }
    SymbolicStateReference* reference = nullptr;
    ASSERT_TRUE(list.get(&reference));
    SymbolicState* read = storage::newPooledState(*system);
    reference->read(*read);
    EXPECT_EQ(read->getFed().size(), 1u);
    EXPECT_EQ(read->intValues, std::vector<std::int32_t>{3});
    System::releaseSymbolicState(read);
    reference->release(false);
    EXPECT_FALSE(list.get(&reference));
    list.done();
}

namespace {

// A job that hears a stop at its `stopAt`-th pulse: the zone operation running then ends with
// the exception, as an interrupted or abandoned query does.
class StopAtPulse final : public base::PulseListener
{
public:
    explicit StopAtPulse(int stopAt) : stopAt(stopAt) {}
    void onPulse() override
    {
        // Equality makes the job throw once; pulses heard after that one pass unhindered.
        if (++heard == stopAt)
            throw RuntimeException("stopped");
    }
    // A stop heard inside an operation waits for its next safe point.
    void onPulseWithin() noexcept override {}

private:
    int stopAt;
    int heard = 0;
};

// A list on a store that files zones as minimal graphs (as the searches' stores do), over
// 1500 clocks: filing one zone is more than a pulse's worth of work, so a job hears a stop
// while the list stores it.
class WideZoneList : public storage::testing::ListFixture<CSSPassedWaitingList>
{
protected:
    static constexpr dbm::cindex_t dimension = 1501;

    WideZoneList() : ListFixture({.processes = 2, .locations = 3, .integers = 2, .metas = 1, .clocks = dimension - 1})
    {
        // The constructor repeats the steps of start because this store needs true where start
        // passes false.
        store = std::make_shared<CSS>(*system, true, std::make_shared<base::DataAllocator>(),
                                      storage::createDiscreteStorage(system, 1));
        collector = std::make_shared<DefaultStatisticsCollector>();
        storage::testing::configureList(list, sink, *store, *system, *collector);
        list.init();
        started = true;
    }

    // Puts a state of the zones while the job stops at its `stopAt`-th pulse; whether the put
    // failed with the stop.
    bool putStopping(const std::vector<dbm::zone_t>& zones, int stopAt)
    {
        SymbolicState* state = makeState(*system, {0, 1}, {4, 5}, zones);
        // Pooled states for the copies the put makes, so that every state it takes comes
        // from the pool and the pool counts what went back.
        SymbolicState* spares[] = {storage::newPooledState(*system), storage::newPooledState(*system)};
        // Both spares exist before either goes back. Released one by one, the second request could
        // receive the first spare again and the pool would gain just one.
        for (SymbolicState* spare : spares)
            System::releaseSymbolicState(spare);
        const std::size_t pooled = system->statePool.size();
        Successor successor{state, emptyTransition(), {}};
        StopAtPulse job(stopAt);
        // The scope opens after the states are built, so only the put's own work is interrupted.
        const base::PulseScope pulses(&job);
        try {
            list.put(&successor);
            return false;
        } catch (const RuntimeException&) {
            EXPECT_EQ(system->statePool.size(), pooled + 1) << "every state the put held went back";
            // A state returned twice would appear twice in the pool.
            EXPECT_EQ(std::count(system->statePool.begin(), system->statePool.end(), state), 1);
            return true;
        }
    }
};

TEST_F(WideZoneList, AStopWhileAZoneIsStoredLeavesNothingOfItAndGivesTheStateBack)
{
    // The job stops at its first pulse, then at its second, and so on until a put ends before
    // the stop: every stop of the put's work is heard once. The stop comes while the first zone
    // is filed (nothing is stored) or while the second is (the first stays stored and queued, as
    // a put that ended there would leave it).
    const std::vector<dbm::zone_t> zones{box(dimension, {{0, 1}}), box(dimension, {{5, 6}})};
    std::set<std::int64_t> storedAtStops;
    int stopAt = 1;
    for (; putStopping(zones, stopAt); ++stopAt) {
        SCOPED_TRACE(stopAt);
        const std::int64_t stored = list.storedCount();
        storedAtStops.insert(stored);
        EXPECT_EQ(static_cast<std::int64_t>(store->size()), stored) << "no node but those stored";
        EXPECT_EQ(dynamic_cast<storage::AbstractZoneStorage&>(store->zoneStorage()).size(),
                  static_cast<std::uint64_t>(stored))
            << "no zone filed but those of stored nodes";
        EXPECT_EQ(sink.count, 0) << "a state that failed is not passed on";
        // Discarding empties the list for the next round; a kept [0,1] would cover that round's
        // first zone.
        EXPECT_EQ(drain(false), stored) << "what is stored is queued";
    }
    EXPECT_EQ(storedAtStops, (std::set<std::int64_t>{0, 1})) << "stops in both zones";
    // The put that heard no stop stored the state whole and passed it on.
    EXPECT_EQ(list.storedCount(), 2);
    EXPECT_EQ(sink.count, 1);
    EXPECT_EQ(drain(), 2);
}

}  // namespace
