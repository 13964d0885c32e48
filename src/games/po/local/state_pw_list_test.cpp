// The passed/waiting list of states: covering by larger zones, merging into equal zones in
// the explicit and the complement forms, withdrawal notices, the marks left at rest, and the
// references to stored states.

#include "games/po/local/state_pw_list.h"

#include "games/po/stores/po_test_support.h"
#include "games/properties.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace molv::po_testing;
using molv::ActionList;
using molv::POStateEntry;
using molv::POStatePWList;

std::vector<std::int32_t> asVector(const ActionList& actions) { return {actions.begin(), actions.end()}; }

struct PWList : World
{
    PWList()
    {
        list = std::make_shared<POStatePWList>();
        list->setProperty(molv::key::POMOLVSTATESTORAGE, storage.get());
        list->setProperty(pipeline::key::SYSTEM, net.system.get());
        list->init();
    }

    // Adds the state at A with v = value and zone x <= bound under the actions; the marks must
    // be at rest afterwards.
    POStateEntry* add(std::int32_t bound, ActionList actions, std::int32_t value = 1)
    {
        molv::POSuccessor item{state(a, value, {atMost(bound)}).release(), std::move(actions)};
        POStateEntry* entry = list->addSuccessor(&item);
        EXPECT_TRUE(list->marksAtRest());
        return entry;
    }
    // The entry as its expander leaves it: taken, its pending actions consumed.
    static void take(POStateEntry* entry)
    {
        POStatePWList::markTaken(entry);
        POStatePWList::clearPendingActions(entry);
    }

    std::shared_ptr<POStatePWList> list;
};

TEST(POStatePWList, TheSameSuccessorTwiceBringsNothingNew)
{
    PWList p;
    POStateEntry* entry = p.add(5, {1, 2});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(asVector(POStatePWList::pendingActions(entry)), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(entry->flags, POStateEntry::waiting);
    EXPECT_EQ(p.add(5, {2, 1}), nullptr);
    EXPECT_EQ(p.list->size(), 1u);
}

TEST(POStatePWList, ZonesInsideAnEntryAreCoveredAndLargerOnesAreNot)
{
    PWList p;
    POStateEntry* wide = p.add(5, {1, 2});
    // Inside with covered actions: nothing, no entry.
    EXPECT_EQ(p.add(3, {1}), nullptr);
    EXPECT_EQ(p.list->size(), 1u);
    // Inside with one action more: a new entry for what is left.
    POStateEntry* narrow = p.add(3, {1, 3});
    ASSERT_NE(narrow, nullptr);
    EXPECT_NE(narrow, wide);
    EXPECT_EQ(asVector(POStatePWList::pendingActions(narrow)), (std::vector<std::int32_t>{3}));
    // A larger zone does not consult the entry: a new entry with all its actions, both stay.
    POStateEntry* larger = p.add(8, {1, 2});
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(asVector(POStatePWList::pendingActions(larger)), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(p.list->size(), 3u);
    // Another discrete state is never covered.
    EXPECT_NE(p.add(3, {1}, 2), nullptr);
}

TEST(POStatePWList, AComplementSuccessorAddsTheActionsAnEntryLacked)
{
    // The entry holds every action but 4; the successor brings every action: only 4 is new.
    PWList p;
    POStateEntry* entry = p.add(5, {-2, 4});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(asVector(entry->listed), (std::vector<std::int32_t>{4}));
    EXPECT_FALSE(POStatePWList::hasAction(entry, 4));
    EXPECT_TRUE(POStatePWList::hasAction(entry, 0));
    PWList::take(entry);
    EXPECT_EQ(p.add(5, {-2}), entry);
    EXPECT_TRUE(POStatePWList::hasAction(entry, 4));
    EXPECT_TRUE(entry->listed.empty());
    EXPECT_EQ(asVector(POStatePWList::pendingActions(entry)), (std::vector<std::int32_t>{4}));
    // Now every action is known: the same again brings nothing.
    PWList::take(entry);
    EXPECT_EQ(p.add(5, {-2}), nullptr);
    EXPECT_EQ(p.add(3, {0, 1, 2, 3}), nullptr);
}

// An entry still waiting with every action but 4 pending gains action 4: all actions are then
// pending. (Dropping the complement marker would leave it with nothing to expand, and the
// successors of the state would never be explored.)
TEST(POStatePWList, AWaitingComplementEntryKeepsEveryPendingAction)
{
    PWList p;
    POStateEntry* entry = p.add(5, {-2, 4, 2});
    EXPECT_EQ(p.add(5, {4}), nullptr);
    EXPECT_EQ(asVector(POStatePWList::pendingActions(entry)), (std::vector<std::int32_t>{-2, 2}));
    EXPECT_TRUE(POStatePWList::hasAction(entry, 4));
    EXPECT_EQ(asVector(entry->listed), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(p.add(5, {2}), nullptr);
    EXPECT_EQ(asVector(POStatePWList::pendingActions(entry)), (std::vector<std::int32_t>{-2}));
}

TEST(POStatePWList, ExplicitActionsJoinAnExplicitEntry)
{
    PWList p;
    POStateEntry* entry = p.add(5, {1});
    // Waiting: merged, nothing to queue again.
    EXPECT_EQ(p.add(5, {2, 3}), nullptr);
    EXPECT_EQ(asVector(POStatePWList::pendingActions(entry)), (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_EQ(asVector(entry->listed), (std::vector<std::int32_t>{3, 2, 1}));
    // Taken: merged and handed out again.
    PWList::take(entry);
    EXPECT_EQ(p.add(5, {0, 2}), entry);
    EXPECT_EQ(asVector(POStatePWList::pendingActions(entry)), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(entry->flags, POStateEntry::waiting);
}

TEST(POStatePWList, AComplementSuccessorTurnsAnExplicitEntryIntoComplementForm)
{
    PWList p;
    POStateEntry* entry = p.add(5, {1});
    PWList::take(entry);
    EXPECT_EQ(p.add(5, {-2, 3}), entry);
    EXPECT_EQ(entry->complement, 1);
    EXPECT_EQ(asVector(POStatePWList::pendingActions(entry)), (std::vector<std::int32_t>{-2, 1, 3}));
    EXPECT_TRUE(POStatePWList::hasAction(entry, 0));
    EXPECT_TRUE(POStatePWList::hasAction(entry, 2));
    EXPECT_FALSE(POStatePWList::hasAction(entry, 3));
}

struct WithdrawalCase
{
    const char* name;
    ActionList pending;  // the actions the entry is made with; {} for an entry taken empty
    ActionList notice;   // after the -3
    std::vector<std::int32_t> left;
};

TEST(POStatePWList, WithdrawalNoticesShrinkEveryPendingList)
{
    const std::vector<WithdrawalCase> cases = {
        {"explicit minus explicit", {0, 1, 2}, {1, 3}, {0, 2}},
        {"explicit minus all but some", {0, 1, 2}, {-2, 1, 3}, {1}},
        {"explicit minus all", {0, 1, 2}, {-2}, {}},
        {"all but some minus all but others", {-2, 1}, {-2, 0, 1, 3}, {3, 0}},
        {"all but some minus explicit", {-2, 1}, {2, 1, 3}, {-2, 1, 2, 3}},
        {"all minus explicit", {-2}, {3}, {-2, 3}},
        {"nothing pending", {}, {1}, {}},
        {"an empty notice", {0, 1}, {}, {0, 1}},
    };
    for (const WithdrawalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Two entries of different discrete states: the notice reaches both.
        PWList p;
        std::vector<POStateEntry*> entries;
        for (std::int32_t value : {1, 7}) {
            entries.push_back(p.add(5, c.pending.empty() ? ActionList{0} : c.pending, value));
            if (c.pending.empty())
                POStatePWList::clearPendingActions(entries.back());
        }
        ActionList notice = c.notice;
        notice.push_front(-3);
        // The notice's state, taken from the pool, goes back to it.
        const std::size_t pooled = p.net.poolSize();
        ASSERT_GT(pooled, 0u);
        EXPECT_EQ(p.add(9, notice), nullptr);
        EXPECT_EQ(p.net.poolSize(), pooled);
        for (const POStateEntry* entry : entries)
            EXPECT_EQ(asVector(POStatePWList::pendingActions(entry)), c.left);
        EXPECT_EQ(p.list->size(), 2u);
    }
}

// A step back into the source entry is an endless play only where time can pass for ever:
// a delay successor inside its bounded source leaves no step, a move does, and so does the
// delay of an unbounded zone.
TEST(POStatePWList, TimePassingInsideABoundedEntryLeavesNoStepBack)
{
    PWList p;
    POStateEntry* bounded = p.add(5, {1});
    ASSERT_NE(bounded, nullptr);
    p.take(bounded);
    p.list->recordStepsFrom(bounded);
    molv::POSuccessor delayed{p.state(p.a, 1, {atMost(5)}).release(), {1}, true};
    EXPECT_EQ(p.list->addSuccessor(&delayed), nullptr);
    EXPECT_TRUE(p.list->steps().empty());
    molv::POSuccessor moved{p.state(p.a, 1, {atMost(5)}).release(), {1}, false};
    EXPECT_EQ(p.list->addSuccessor(&moved), nullptr);
    ASSERT_EQ(p.list->steps().size(), 1u);
    EXPECT_EQ(p.list->steps()[0].to, bounded);

    p.list->recordStepsFrom(nullptr);
    molv::POSuccessor start{p.state(p.a, 2).release(), {2}};
    POStateEntry* unbounded = p.list->addSuccessor(&start);
    ASSERT_NE(unbounded, nullptr);
    p.take(unbounded);
    p.list->recordStepsFrom(unbounded);
    molv::POSuccessor forever{p.state(p.a, 2).release(), {2}, true};
    EXPECT_EQ(p.list->addSuccessor(&forever), nullptr);
    ASSERT_EQ(p.list->steps().size(), 2u);
    EXPECT_EQ(p.list->steps()[1].from, unbounded);
    EXPECT_EQ(p.list->steps()[1].to, unbounded);
    p.list->recordStepsFrom(nullptr);
}

TEST(POStatePWList, StoredStatesGetEntriesOfTheirOwn)
{
    PWList p;
    auto s = p.state(p.a, 1, {atMost(5)});
    molv::POStoredState* stored = p.storage->store(*s);
    POStateEntry* first = p.list->addStoredState(stored);
    POStateEntry* second = p.list->addStoredState(stored);
    EXPECT_NE(first, second);
    EXPECT_EQ(stored->count, 3u);
    EXPECT_EQ(first->flags, 0u);
    EXPECT_EQ(asVector(POStatePWList::pendingActions(first)), (std::vector<std::int32_t>{-2}));
    for (std::int32_t action = 0; action < 8; ++action)
        EXPECT_TRUE(POStatePWList::hasAction(first, action));
    // Every action is known: a successor of the same zone brings nothing.
    EXPECT_EQ(p.add(5, {-2}), nullptr);
    EXPECT_EQ(p.add(5, {3}), nullptr);

    molv::po_testing::StatePtr back(p.list->stateOf(first));
    EXPECT_TRUE(back->getFed().hasEqualZone(s->getFed().front()));

    p.list->clear();
    EXPECT_EQ(p.list->size(), 0u);
    EXPECT_EQ(stored->count, 1u);
}

// After a set large enough to grow the table, clearing frees every entry and releases every
// stored state, and the next set starts from nothing: its successors are new and withdrawals
// reach each of its entries.
TEST(POStatePWList, ClearingAfterTheTableGrewLeavesNothingBehind)
{
    PWList p;
    const std::int32_t many = 10000;
    for (std::int32_t value = 0; value < many; ++value)
        ASSERT_NE(p.add(5, {1}, value), nullptr);
    EXPECT_EQ(p.list->size(), static_cast<std::uint64_t>(many));
    p.list->clear();
    EXPECT_EQ(p.list->size(), 0u);
    EXPECT_EQ(p.storage->size(), 0u);

    std::vector<POStateEntry*> entries;
    for (std::int32_t value = 0; value < 3; ++value)
        entries.push_back(p.add(5, {1, 2}, value));
    molv::POSuccessor notice{p.state(p.a, 0).release(), {molv::withdrawalMarker, 2}};
    EXPECT_EQ(p.list->addSuccessor(&notice), nullptr);
    for (POStateEntry* entry : entries) {
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(asVector(POStatePWList::pendingActions(entry)), (std::vector<std::int32_t>{1}));
    }
    p.list->clear();
    EXPECT_EQ(p.storage->size(), 0u);
}

// The entries of one discrete state that cover a successor are met newest first, except
// that growing the table turns the older ones around: the entries made before it are met
// oldest first, after those made since. The steps of a successor name them in that order.
TEST(POStatePWList, CoveringEntriesAreMetInTheOrderOfTheTablesChain)
{
    PWList p;
    const auto addCovering = [&p](std::int32_t low, std::int32_t action) {
        molv::POSuccessor item{p.state(p.a, 1, {atLeast(low), atMost(100 + low)}).release(), {action}};
        POStateEntry* entry = p.list->addSuccessor(&item);
        EXPECT_NE(entry, nullptr);
        return entry;
    };
    std::vector<POStateEntry*> before;
    for (std::int32_t low = 0; low < 8; ++low)
        before.push_back(addCovering(low, low));
    // Enough entries of other discrete states to grow the table once.
    POStateEntry* source = nullptr;
    for (std::int32_t value = 2; value < 8202; ++value)
        source = p.add(5, {1}, value);
    std::vector<POStateEntry*> after;
    for (std::int32_t low = 8; low < 12; ++low)
        after.push_back(addCovering(low, low - 8));

    p.take(source);
    p.list->recordStepsFrom(source);
    molv::POSuccessor probe{p.state(p.a, 1, {atLeast(50), atMost(50)}).release(), {0, 1, 2, 3, 4, 5, 6, 7}};
    EXPECT_EQ(p.list->addSuccessor(&probe), nullptr);
    std::vector<const POStateEntry*> met;
    for (const molv::POLocalStep& step : p.list->steps())
        met.push_back(static_cast<const POStateEntry*>(step.to));
    const std::vector<const POStateEntry*> expected{after[3],  after[2],  after[1],  after[0],
                                                    before[0], before[1], before[2], before[3],
                                                    before[4], before[5], before[6], before[7]};
    EXPECT_EQ(met, expected);
    p.list->recordStepsFrom(nullptr);
}

// Entries give their stored states back when the list goes (and nothing is left for the
// sanitizer's leak check).
TEST(POStatePWList, DestroyingTheListReleasesItsStates)
{
    PWList p;
    p.add(5, {1});
    p.add(3, {2});
    p.add(5, {-2}, 2);
    EXPECT_EQ(p.storage->size(), 3u);
    p.list.reset();
    EXPECT_EQ(p.storage->size(), 0u);
}

TEST(POStatePWList, NeedsASharedStorage)
{
    POStatePWList list;
    molv::POMolvStateStorage unowned;
    EXPECT_THROW(list.setProperty(molv::key::POMOLVSTATESTORAGE, &unowned), std::bad_weak_ptr);
}

}  // namespace
