// The game waiting lists: orders of the five configurations, urgent items of marked entries,
// deferral, purge, the clean-up of items whose entry left the state set, and statistics.

#include "games/waiting/waiting_list.h"

#include "base/exceptions.h"
#include "games/properties.h"
#include "games/test_support.h"
#include "pipeline/properties.h"
#include "storage/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace molv::testing;
using molv::GeneralWaitingList;
using molv::MolvStateSet;
using molv::waitingkey_t;
using Entry = MolvStateSet::entry_t;

// A game with entries in distinct discrete states (A, v = k), named "0", "1", ...; every
// entry starts queued forward, as addState leaves it.
struct Lists : Game
{
    // Records the entry's number under its address, so that drain can turn an item back into the
    // text a test wrote: entry(3) is stored as "3" and comes out as "f3" or "b3".
    Entry* entry(int k)
    {
        Entry* e = add(a, k);
        names[e] = std::to_string(k);
        return e;
    }
    // The state set has to be known before the first put, so it is handed over here. The property
    // travels as an untyped pointer, hence the cast to the exact type MolvStateSet* first.
    std::unique_ptr<GeneralWaitingList> list(int order)
    {
        auto made = molv::makeWaitingList(order);
        made->setProperty(molv::key::MOLVSTATESET, static_cast<MolvStateSet*>(set.get()));
        return made;
    }
    // Puts a forward item ("f3") or a backward item ("b3", after requestBackward) of a new
    // entry; in capitals ("F3", "B3") the entry is marked.
    Entry* put(GeneralWaitingList& list, const std::string& item)
    {
        Entry* e = entry(std::stoi(item.substr(1)));
        const bool marked = std::isupper(static_cast<unsigned char>(item[0])) != 0;
        const bool forward = std::tolower(static_cast<unsigned char>(item[0])) == 'f';
        waitingkey_t key = forward ? forwardKey(e) : backwardKey(e);
        // A new entry is already queued forward, so marking it just adds the flag. This has to
        // happen before list.put, which chooses between the urgent and the ordinary lists from the
        // entry's mark.
        if (forward && marked)
            e->flags |= MolvStateSet::MARKED;
        // The entry starts out queued forward. That mark is released first, then the backward one
        // is requested, so the entry's flags match the one backward item the list is about to
        // receive.
        if (!forward) {
            set->forwardDone(e);
            EXPECT_TRUE(set->requestBackward(e, marked));
        }
        // The list stores a copy, so the local key may go out of scope afterwards.
        list.put(&key);
        return e;
    }
    // Takes every item out, releasing its mark, and names them in order.
    std::vector<std::string> drain(GeneralWaitingList& list)
    {
        std::vector<std::string> out;
        waitingkey_t key;
        // get hands an item out with its mark still set, so the loop releases it according to the
        // item's direction. The letter is in lower case even for marked entries: an item put as
        // "F3" is reported as "f3". An entry missing from `names` makes names.at throw.
        while (list.get(&key)) {
            Entry* e = molv::entryOf(key);
            out.push_back((key.isForward() ? "f" : "b") + names.at(e));
            if (key.isForward())
                set->forwardDone(e);
            else
                set->backwardDone(e);
        }
        return out;
    }

    std::map<const Entry*, std::string> names;
};

using Items = std::vector<std::string>;

TEST(GameWaitingLists, OrdersOfTheConfigurations)
{
    struct Case
    {
        std::string name;
        int order;
        // An empty optional leaves the property unset, so the list keeps its defaults: forward
        // first in, first out and backward last in, first out.
        std::optional<std::int32_t> defaultSearch;
        std::optional<std::uint8_t> forwardSearch;
        std::optional<std::uint8_t> backwardSearch;
        Items expected;
    };
    const Items input = {"f0", "b1", "f2", "b3"};
    // Worked example for the first row, with front insertion for forward and back insertion for
    // backward: f0 gives [f0], b1 gives [f0, b1], f2 gives [f2, f0, b1], b3 gives [f2, f0, b1,
    // b3]. Serving from the back yields b3, b1, f0, f2. In the second row both kinds go to the
    // front, so the input order is kept.
    const std::vector<Case> cases = {
        {"automatic, reachability", 0, 0, {}, {}, {"b3", "b1", "f0", "f2"}},
        {"automatic, safety: one queue", 0, 1, {}, {}, {"f0", "b1", "f2", "b3"}},
        {"automatic ignores the search keys", 0, 0, 1, 0, {"b3", "b1", "f0", "f2"}},
        {"mixed ignores the default key", 1, 1, {}, {}, {"b3", "b1", "f0", "f2"}},
        {"mixed, depth-first forward, breadth-first backward", 1, {}, 1, 0, {"f2", "f0", "b1", "b3"}},
        {"mixed, other values: forward FIFO, backward LIFO", 1, {}, 2, 2, {"b3", "b1", "f0", "f2"}},
        {"forward first", 2, 1, {}, {}, {"f0", "f2", "b3", "b1"}},
        {"forward first, breadth-first backward", 2, {}, {}, 0, {"f0", "f2", "b1", "b3"}},
        {"backward first", 3, {}, {}, {}, {"b3", "b1", "f0", "f2"}},
        {"alternate", 4, {}, {}, {}, {"f0", "b3", "f2", "b1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lists g;
        auto list = g.list(c.order);
        // The value is passed by address without its type, so the width must match what the key
        // expects: an int for the default search, a byte for the other two.
        if (c.defaultSearch)
            list->setProperty(molv::key::MOLVDEFAULTSEARCH, &*c.defaultSearch);
        if (c.forwardSearch)
            list->setProperty(molv::key::MOLVFORWARDSEARCH, &*c.forwardSearch);
        if (c.backwardSearch)
            list->setProperty(molv::key::MOLVBACKWARDSEARCH, &*c.backwardSearch);
        // The search properties are set before this loop because the order is applied when an item
        // is inserted. Changing them later would not rearrange items already held.
        for (const std::string& item : input)
            g.put(*list, item);
        EXPECT_EQ(g.drain(*list), c.expected);
    }
}

TEST(GameWaitingLists, DoubleListsServeOneKindWhileItWaits)
{
    Lists g;
    auto forwardFirst = g.list(2);
    g.put(*forwardFirst, "b0");
    g.put(*forwardFirst, "f1");
    waitingkey_t key;
    ASSERT_TRUE(forwardFirst->get(&key));
    EXPECT_TRUE(key.isForward());
    // get leaves the mark in place, so an item taken outside drain has to be released by hand.
    g.set->forwardDone(molv::entryOf(key));
    // f2 arrives after a get has already happened and still overtakes b0, which has waited since
    // the start: the list to serve is chosen anew at each get.
    g.put(*forwardFirst, "f2");
    EXPECT_EQ(g.drain(*forwardFirst), (Items{"f2", "b0"}));

    // The numbers go on from 3 because this list shares the state set with the first one, and its
    // entries need discrete states of their own.
    auto backwardFirst = g.list(3);
    g.put(*backwardFirst, "f3");
    g.put(*backwardFirst, "b4");
    g.put(*backwardFirst, "f5");
    g.put(*backwardFirst, "b6");
    EXPECT_EQ(g.drain(*backwardFirst), (Items{"b6", "b4", "f3", "f5"}));
}

TEST(GameWaitingLists, AlternateListServesTheOtherKindWhenOneRunsOut)
{
    Lists g;
    auto list = g.list(4);
    for (const char* item : {"f0", "f1", "f2", "b3"})
        g.put(*list, item);
    // The turns go f0, b3, f1. The next turn would be backward's, but that list is empty, so f2
    // follows at once.
    EXPECT_EQ(g.drain(*list), (Items{"f0", "b3", "f1", "f2"}));
}

TEST(GameWaitingLists, ItemsOfMarkedEntriesComeFirstForwardBeforeBackward)
{
    for (int order = 0; order <= 4; ++order) {
        SCOPED_TRACE(order);
        Lists g;
        auto list = g.list(order);
        // B2 is put before F3 and must still come out after it, which shows that the kind, not the
        // arrival, decides between the urgent lists.
        for (const char* item : {"f0", "b1", "B2", "F3"})
            g.put(*list, item);
        const Items drained = g.drain(*list);
        // The size is asserted first so that the two indexed reads below stay in range. The last
        // two items are not compared, since the order of f0 and b1 differs between the
        // configurations.
        ASSERT_EQ(drained.size(), 4u);
        EXPECT_EQ(drained[0], "f3");
        EXPECT_EQ(drained[1], "b2");
    }
}

TEST(GameWaitingLists, BackwardItemsServedDepthFirstComeOutDeferred)
{
    struct Case
    {
        std::string name;
        int order;
        std::uint8_t backwardSearch;
        bool marked;
        bool deferred;
    };
    // A backward item comes out deferred when it is served last in, first out. The third row shows
    // that a marked entry is deferred even though breadth-first order is set, because its item
    // goes through the urgent list.
    const std::vector<Case> cases = {
        {"depth-first", 1, 1, false, true},
        {"breadth-first", 1, 0, false, false},
        {"urgent, breadth-first", 1, 0, true, true},
        {"double list, depth-first", 2, 1, false, true},
        {"double list, breadth-first", 3, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lists g;
        auto list = g.list(c.order);
        list->setProperty(molv::key::MOLVBACKWARDSEARCH, &c.backwardSearch);
        Entry* e = g.entry(0);
        g.set->forwardDone(e);
        ASSERT_TRUE(g.set->requestBackward(e, c.marked));
        waitingkey_t key = backwardKey(e);
        list->put(&key);
        ASSERT_TRUE(list->get(&key));
        EXPECT_EQ(e->has(MolvStateSet::DEFERRED), c.deferred);
        // For the marked row this expects false: when get defers the entry, DEFERRED takes the
        // place of MARKED.
        EXPECT_EQ(e->has(MolvStateSet::MARKED), c.marked && !c.deferred);
        g.set->backwardDone(e);
    }
}

TEST(GameWaitingLists, ForwardItemsAreNeverDeferred)
{
    Lists g;
    auto list = g.list(1);
    const std::uint8_t depthFirst = 1;
    list->setProperty(molv::key::MOLVFORWARDSEARCH, &depthFirst);
    list->setProperty(molv::key::MOLVBACKWARDSEARCH, &depthFirst);
    Entry* e = g.entry(0);
    // Depth-first order and a marked entry are the two conditions that defer a backward item. Both
    // hold here, and the forward item must still come out with MARKED kept and DEFERRED unset.
    e->flags |= MolvStateSet::MARKED;
    waitingkey_t key = forwardKey(e);
    list->put(&key);
    ASSERT_TRUE(list->get(&key));
    EXPECT_FALSE(e->has(MolvStateSet::DEFERRED));
    EXPECT_TRUE(e->has(MolvStateSet::MARKED));
    g.set->forwardDone(e);
}

TEST(GameWaitingLists, ItemsKeepTheirAuxiliaryValues)
{
    Lists g;
    auto list = g.list(0);
    waitingkey_t key = forwardKey(g.entry(0));
    key.data = {7, 8, 9};
    list->put(&key);
    waitingkey_t out;
    ASSERT_TRUE(list->get(&out));
    EXPECT_EQ(out.target, key.target);
    EXPECT_EQ(out.direction, 1);
    EXPECT_EQ(out.data, key.data);
    EXPECT_FALSE(list->get(&out));
    g.set->forwardDone(molv::entryOf(key));
}

// Puts the forward item of a new entry (A, v = k) with the zone x <= 2, then stores a wider
// state that absorbs the entry: its item now refers to a detached entry.
Entry* detachedEntry(Lists& g, GeneralWaitingList& list, int k)
{
    Entry* small = g.add(g.a, k, {atMost(2)});
    // This entry does not come from entry(), so its name is added here. Otherwise drain would
    // throw on reaching its item.
    g.names[small] = std::to_string(k);
    waitingkey_t key = forwardKey(small);
    list.put(&key);
    // The zone x <= 5 contains x <= 2 in the same discrete state, so the first entry leaves the
    // store while the list still holds its item. The wider entry gets no item in the list.
    g.add(g.a, k, {atMost(5)});
    EXPECT_FALSE(small->has(MolvStateSet::STORED));
    return small;
}

TEST(GameWaitingLists, PurgeKeepsOnlyForwardItemsOfStoredEntries)
{
    for (int order = 0; order <= 4; ++order) {
        SCOPED_TRACE(order);
        Lists g;
        auto list = g.list(order);
        for (const char* item : {"f0", "b1", "f2"})
            g.put(*list, item);
        Entry* urgent = g.put(*list, "B3");
        // Detached after the last put on purpose: the clean-up runs during put, so the stale item
        // is still held and counted among the five when purge starts.
        detachedEntry(g, *list, 9);
        EXPECT_EQ(g.set->detachedCount(), 1u);
        EXPECT_EQ(list->size(), 5u);

        list->purge();
        // The single list drops the forward item of the detached entry; a forward list of its
        // own keeps every forward item.
        EXPECT_EQ(g.set->detachedCount(), order <= 1 ? 0u : 1u);
        // Of f0, b1, f2, B3 and the detached f9, a single list keeps f0 and f2. Separate lists
        // also keep f9, which makes three.
        EXPECT_EQ(list->size(), order <= 1 ? 2u : 3u);
        EXPECT_EQ(list->getStatistic(2), static_cast<std::int32_t>(list->size()));
        // Comparing the whole flags value shows that purge released the backward request of the
        // urgent item and its mark as well.
        EXPECT_EQ(urgent->flags, MolvStateSet::STORED);
        const Items drained = g.drain(*list);
        // Items are counted rather than compared as a sequence, because f9 is also drained in
        // configurations 2 to 4. Draining it releases the last detached entry.
        EXPECT_EQ(std::count(drained.begin(), drained.end(), "f0"), 1);
        EXPECT_EQ(std::count(drained.begin(), drained.end(), "f2"), 1);
        EXPECT_EQ(g.set->detachedCount(), 0u);
    }
}

TEST(GameWaitingLists, PutDropsItemsOfRemovedEntriesOnceTheyExceedAQuarter)
{
    Lists g;
    auto list = g.list(0);
    detachedEntry(g, *list, 9);
    EXPECT_EQ(list->size(), 1u);
    // Two items held, a quarter of them is 0 < 1 detached entry: the clean-up runs.
    g.put(*list, "f0");
    EXPECT_EQ(list->size(), 1u);
    EXPECT_EQ(g.set->detachedCount(), 0u);
    EXPECT_EQ(g.drain(*list), (Items{"f0"}));

    // Five items held, a quarter is 1: one detached entry is not more than that.
    auto second = g.list(0);
    // These three go in first, so that the put of f4 below is the one that meets a detached entry.
    for (const char* item : {"f1", "f2", "f3"})
        g.put(*second, item);
    detachedEntry(g, *second, 8);
    g.put(*second, "f4");
    EXPECT_EQ(second->size(), 5u);
    EXPECT_EQ(g.set->detachedCount(), 1u);
    // done releases the mark of the detached entry's item too, which brings the detached count
    // back to zero.
    second->done();
    EXPECT_EQ(second->size(), 0u);
    EXPECT_EQ(g.set->detachedCount(), 0u);
}

TEST(GameWaitingLists, DoneReleasesEveryMark)
{
    for (int order = 0; order <= 4; ++order) {
        SCOPED_TRACE(order);
        Lists g;
        auto list = g.list(order);
        for (const char* item : {"f0", "b1", "f2", "b3"})
            g.put(*list, item);
        list->done();
        EXPECT_EQ(list->size(), 0u);
        // STORED alone means that no queued flag of either direction is left on an entry.
        g.set->forEachEntry([](Entry* e) { EXPECT_EQ(e->flags, MolvStateSet::STORED); });
        waitingkey_t key;
        EXPECT_FALSE(list->get(&key));
    }
}

TEST(GameWaitingLists, StatisticsAnswerTheLoad)
{
    Lists g;
    auto list = g.list(2);
    auto collector = std::make_shared<DefaultStatisticsCollector>();
    list->setProperty(pipeline::key::STATISTICS, collector.get());
    const StatisticEntry* load = collector->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->id, 2);
    EXPECT_EQ(load->group, "Waiting set");
    EXPECT_EQ(load->unit, "states");
    for (const char* item : {"f0", "b1", "f2"}) {
        g.put(*list, item);
        // Reading through the registered provider after each put shows that the statistic follows
        // the current size and is not a value taken at registration.
        EXPECT_EQ(load->provider->getStatistic(2), static_cast<std::int32_t>(list->size()));
    }
    EXPECT_EQ(list->getStatistic(2), 3);
    // The ids around the valid 2 are tried. A try block is used instead of EXPECT_THROW so that
    // the message can be compared too.
    for (std::int32_t id : {0, 1, 3}) {
        try {
            list->getStatistic(id);
            ADD_FAILURE() << id;
        } catch (const Bug& bug) {
            EXPECT_STREQ(bug.what(), "Unknown statistics ID");
        }
    }
    list->done();
    list.reset();
    // Destroying the list must withdraw its entry, or the collector would keep a pointer to a
    // provider that no longer exists.
    EXPECT_EQ(collector->size(), 0u);
}

TEST(GameWaitingLists, UnknownPriorityOrderIsRefused)
{
    // 5 and -1 lie just outside the accepted range of 0 to 4, one on each side.
    EXPECT_THROW(molv::makeWaitingList(5), Bug);
    EXPECT_THROW(molv::makeWaitingList(-1), Bug);
}

}  // namespace
