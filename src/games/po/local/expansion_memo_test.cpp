// The memo of expansions: what makes two expansions the same, recording from the third
// time on, the events kept in order, and the bound on the state copies it holds.

#include "games/po/local/expansion_memo.h"

#include "games/po/stores/po_test_support.h"
#include "model/states/symbolic_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using molv::ActionList;
using molv::POExpansionMemo;
using molv::po_testing::atLeast;
using molv::po_testing::atMost;
using molv::po_testing::StatePtr;
using molv::po_testing::World;

// Begins the expansion of the source under the actions, records one item (the given state
// under [1]) and a wait, and files it.
void record(POExpansionMemo& memo, const SymbolicState& source, const ActionList& actions, const SymbolicState& item)
{
    memo.begin(source, actions);
    memo.recordItem(item, {1}, true, nullptr);
    memo.recordWait({2}, {});
    memo.commit();
}

TEST(POExpansionMemo, RecordsFromTheThirdTimeAndKeepsTheEventsInOrder)
{
    World w;
    StatePtr source = w.state(w.a, 1, {atMost(3)});
    StatePtr item = w.state(w.b, 2, {atLeast(1)}, 0x4);
    POExpansionMemo memo;
    for (int time = 1; time <= 2; ++time) {
        record(memo, *source, {0, 1}, *item);
        EXPECT_EQ(memo.find(*source, {0, 1}), nullptr) << time;
    }
    record(memo, *source, {0, 1}, *item);
    const std::vector<molv::POExpansionEvent>* events = memo.find(*source, {0, 1});
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->size(), 2u);
    // The item is a copy: changing the original leaves it as it was recorded.
    item->setLocation(0, w.a);
    const molv::POExpansionEvent& first = (*events)[0];
    ASSERT_NE(first.state, nullptr);
    EXPECT_EQ(first.state->getLocation(0), w.b);
    EXPECT_EQ(first.state->getObservation(), 0x4u);
    EXPECT_EQ(first.actions, ActionList{1});
    EXPECT_TRUE(first.byDelay);
    EXPECT_EQ((*events)[1].state, nullptr);
    EXPECT_EQ((*events)[1].actions, ActionList{2});
    EXPECT_EQ(memo.size(), 1u);
    EXPECT_EQ(memo.statesHeld(), 1u);
}

TEST(POExpansionMemo, AnyDifferenceOfSourceOrActionsIsAnotherExpansion)
{
    World w;
    StatePtr source = w.state(w.a, 1, {atMost(3)}, 0x1, 2);
    StatePtr item = w.state(w.b, 2);
    POExpansionMemo memo;
    for (int time = 0; time < 3; ++time)
        record(memo, *source, {0, 1}, *item);
    ASSERT_NE(memo.find(*source, {0, 1}), nullptr);

    struct Case
    {
        const char* name;
        StatePtr state;
        ActionList actions;
    };
    Case cases[] = {
        {"actions in another order", w.state(w.a, 1, {atMost(3)}, 0x1, 2), {1, 0}},
        {"fewer actions", w.state(w.a, 1, {atMost(3)}, 0x1, 2), {0}},
        {"another location", w.state(w.b, 1, {atMost(3)}, 0x1, 2), {0, 1}},
        {"another integer", w.state(w.a, 2, {atMost(3)}, 0x1, 2), {0, 1}},
        {"another meta value", w.state(w.a, 1, {atMost(3)}, 0x1, 3), {0, 1}},
        {"another word", w.state(w.a, 1, {atMost(3)}, 0x3, 2), {0, 1}},
        {"another zone", w.state(w.a, 1, {atMost(4)}, 0x1, 2), {0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memo.find(*c.state, c.actions), nullptr) << c.name;

    // A source of two zones is never recorded.
    StatePtr twoZones = w.state(w.a, 1, {atMost(1)});
    twoZones->getFed().unionWith(w.state(w.a, 1, {atLeast(3)})->getFed());
    ASSERT_EQ(twoZones->getFed().size(), 2u);
    for (int time = 0; time < 3; ++time)
        record(memo, *twoZones, {0}, *item);
    EXPECT_EQ(memo.find(*twoZones, {0}), nullptr);
    EXPECT_EQ(memo.size(), 1u);
}

TEST(POExpansionMemo, TheStateCopiesStayWithinTheCapacity)
{
    World w;
    StatePtr item = w.state(w.b, 2);
    POExpansionMemo memo(2);
    std::vector<StatePtr> sources;
    for (int value = 0; value < 3; ++value) {
        sources.push_back(w.state(w.a, value));
        for (int time = 0; time < 3; ++time)
            record(memo, *sources.back(), {0}, *item);
    }
    // The third expansion would have passed two copies: the first two were forgotten.
    EXPECT_EQ(memo.find(*sources[0], {0}), nullptr);
    EXPECT_EQ(memo.find(*sources[1], {0}), nullptr);
    EXPECT_NE(memo.find(*sources[2], {0}), nullptr);
    EXPECT_EQ(memo.statesHeld(), 1u);

    // An expansion larger than the capacity is not filed; an abandoned one neither.
    StatePtr large = w.state(w.b, 5);
    for (int time = 0; time < 3; ++time) {
        memo.begin(*large, {0});
        for (int k = 0; k < 3; ++k)
            memo.recordItem(*item, {0}, false, nullptr);
        memo.commit();
    }
    EXPECT_EQ(memo.find(*large, {0}), nullptr);
    StatePtr dropped = w.state(w.b, 6);
    for (int time = 0; time < 3; ++time) {
        memo.begin(*dropped, {0});
        memo.recordItem(*item, {0}, false, nullptr);
        memo.abandon();
    }
    EXPECT_EQ(memo.find(*dropped, {0}), nullptr);
    EXPECT_NE(memo.find(*sources[2], {0}), nullptr);

    memo.clear();
    EXPECT_EQ(memo.size(), 0u);
    EXPECT_EQ(memo.statesHeld(), 0u);
    EXPECT_EQ(memo.find(*sources[2], {0}), nullptr);
}

}  // namespace
