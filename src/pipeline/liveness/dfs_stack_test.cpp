#include "pipeline/liveness/dfs_stack.h"

#include "pipeline/liveness/liveness_test_support.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

namespace {

using namespace pipeline::testing;

// P: A -> B, B -> A; one clock x.
struct Loop : ::testing::Test
{
    Loop()
    {
        x = n.clock("x");
        auto* p = n.process("P");
        a = n.location(p, "A");
        b = n.location(p, "B");
        ab = n.edge(a, b);
        stack.connect(&log);
    }
    // A state in `at` with lo <= x <= hi and a trace index.
    SymbolicState* state(Location* at, std::int32_t lo, std::int32_t hi, std::int32_t index)
    {
        SymbolicState* s = n.state({lessEqual(0, x, -lo), lessEqual(x, 0, hi)});
        s->setLocation(0, at);
        s->setTraceIndex(index);
        return s;
    }
    bool put(SymbolicState* s)
    {
        const Edge* edges[] = {ab, nullptr};
        Successor item{s, edges, nullptr};
        return stack.put(&item);
    }

    TestNetwork n;
    std::uint32_t x;
    Location* a;
    Location* b;
    Edge* ab;
    RecordingPassedList passed;
    TraceLog log;
    pipeline::DFSStack stack{&passed};
};

TEST_F(Loop, OtherDiscreteStatesAndDisjointZonesArePushed)
{
    EXPECT_TRUE(put(state(a, 0, 10, 0)));
    EXPECT_TRUE(put(state(b, 2, 3, 1)));  // inside A's zone, but another location
    EXPECT_TRUE(put(state(a, 20, 30, 2)));  // same location, disjoint zone
    EXPECT_EQ(stack.size(), 3u);
    EXPECT_TRUE(log.reports.empty());
}

TEST_F(Loop, AStackZoneInsideTheNewZoneClosesALoopAtOnceAndTheStateIsNotPushed)
{
    put(state(a, 2, 3, 4));
    put(state(b, 0, 10, 5));
    EXPECT_TRUE(put(state(a, 0, 10, 6)));
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0], (trace_t{4, 6}));
    EXPECT_EQ(stack.size(), 2u);
}

TEST_F(Loop, PopHandsTheTopStateToThePassedListAndClearTellsItNothing)
{
    SymbolicState* first = state(a, 0, 1, 0);
    SymbolicState* second = state(b, 0, 1, 1);
    put(first);
    put(second);
    EXPECT_EQ(stack.top(), second);
    stack.pop();
    ASSERT_EQ(passed.added.size(), 1u);
    EXPECT_EQ(passed.added[0], second);
    EXPECT_EQ(stack.top(), first);
    stack.clear();
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(passed.added.size(), 1u);
}

TEST_F(Loop, TheDiscreteHashIgnoresTheZoneAndSeesTheLocations)
{
    SymbolicState* one = state(a, 0, 1, 0);
    SymbolicState* other = state(a, 5, 9, 0);
    SymbolicState* moved = state(b, 0, 1, 0);
    EXPECT_EQ(pipeline::DFSStack::discreteHash(*one), pipeline::DFSStack::discreteHash(*other));
    EXPECT_NE(pipeline::DFSStack::discreteHash(*one), pipeline::DFSStack::discreteHash(*moved));
    for (SymbolicState* s : {one, other, moved})
        System::releaseSymbolicState(s);
}

// A: x <= 5 with a free self-loop. A new state whose zone meets the stack zone only partly
// goes through the ring of backward steps, which stays non-empty: rounds without delay can
// be repeated for ever.
TEST(DFSStackRing, APartlyOverlappingZoneOfAFreeRoundIsALoop)
{
    TestNetwork n;
    const std::uint32_t x = n.clock("x");
    auto* p = n.process("P");
    Location* a = n.location(p, "A");
    a->invariant = clockTerm(x, 0, 5, false);
    Edge* free = n.edge(a, a);
    RecordingPassedList passed;
    TraceLog log;
    pipeline::DFSStack stack(&passed);
    stack.connect(&log);

    // Stack: x in [0, 5]; new: x in [3, 5] by the free self-loop: the ring keeps [3, 5].
    SymbolicState* bottom = n.state({lessEqual(x, 0, 5)});
    bottom->setTraceIndex(0);
    Successor start{bottom, emptyTransition(), nullptr};
    stack.put(&start);
    SymbolicState* partial = n.state({lessEqual(0, x, -3), lessEqual(x, 0, 5)});
    partial->setTraceIndex(1);
    const Edge* edges[] = {free, nullptr};
    Successor round{partial, edges, nullptr};
    stack.put(&round);
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0], (trace_t{0, 1}));
    EXPECT_EQ(stack.size(), 1u);
}

}  // namespace
