/*
 * Checks how a trace stores its steps, which neighbours merge and which stay apart, that the end
 * state is a copy, and how gantt entries are evaluated. The fixture builds two processes with one
 * location and one self-loop each, which gives the tests two distinct edges to combine. The
 * trace's own initial state is passed with every step, since merging does not look at the state.
 */
#include "simulator/concrete_trace.h"

#include "model/system/edge_vector.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace simulator::testing;

struct Traces : ::testing::Test
{
    Traces()
    {
        Process& p = net.process("P");
        Process& q = net.process("Q");
        Location& a = net.location(p, "A");
        Location& b = net.location(q, "B");
        e = &net.edge(p, a, a);
        f = &net.edge(q, b, b);
    }

    Network net;
    Edge* e;
    Edge* f;
};

TEST_F(Traces, EqualConsecutiveStepsMergeAndKindsNeverDo)
{
    ConcreteTrace trace(net.initialState());
    EXPECT_TRUE(trace.getSteps().empty());
    EXPECT_EQ(trace.getState(), nullptr);
    EXPECT_EQ(trace.transitionCount(), 0u);
    // Two arrays with equal content at different addresses: they merge only because the trace
    // interns them before comparing pointers.
    const Edge* one[] = {e, nullptr};
    const Edge* again[] = {e, nullptr};
    trace.addDelay(trace.getInitialState(), 1.0);
    trace.addDelay(trace.getInitialState(), 1.0);
    trace.addTransition(one, trace.getInitialState());
    trace.addTransition(again, trace.getInitialState());
    ASSERT_EQ(trace.getSteps().size(), 2u);
    EXPECT_TRUE(trace.getSteps()[0].isDelay());
    EXPECT_EQ(trace.getSteps()[0].repeatCount(), 2u);
    EXPECT_EQ(trace.getSteps()[0].delay(), 1.0);
    EXPECT_FALSE(trace.getSteps()[1].isDelay());
    EXPECT_EQ(trace.getSteps()[1].repeatCount(), 2u);
    EXPECT_EQ(trace.getSteps()[1].transition(), internEdgeVector(one));
    EXPECT_EQ(trace.transitions, 2u);
    EXPECT_EQ(trace.transitionCount(), 2u);
}

TEST_F(Traces, OrderMattersAndNaNNeverMerges)
{
    ConcreteTrace trace(net.initialState());
    const Edge* ef[] = {e, f, nullptr};
    const Edge* fe[] = {f, e, nullptr};
    // The same edges in another order form another vector, so both transitions stay. The two NaN
    // delays are unequal to each other, which makes 4 steps.
    trace.addTransition(ef, trace.getInitialState());
    trace.addTransition(fe, trace.getInitialState());
    trace.addDelay(trace.getInitialState(), std::nan(""));
    trace.addDelay(trace.getInitialState(), std::nan(""));
    EXPECT_EQ(trace.getSteps().size(), 4u);
}

TEST_F(Traces, SettingTheStateKeepsTheLastCopy)
{
    ConcreteTrace trace(net.initialState());
    ConcreteState state = net.initialState();
    state.getClockValues()[1] = 4;
    trace.setState(state);
    state.getClockValues()[1] = 7;
    trace.setState(state);
    // Changed after the last setState, so the trace must still show 7.
    state.getClockValues()[1] = 9;
    ASSERT_NE(trace.getState(), nullptr);
    EXPECT_EQ(trace.getState()->getClockValue(1), 7);
}

TEST_F(Traces, GanttRowsListEveryEntryWhoseConditionHolds)
{
    ConcreteState state = net.initialState();
    EXPECT_TRUE(evalGanttEntries(state).empty());
    // Each entry is a condition and a value. Row 4 has only its second entry active, row 9 has
    // both and appears twice, and row 11 has none and is absent.
    net.system->ganttCharts.push_back({"first", 4, {{constant(0), constant(1)}, {constant(1), constant(2)}}});
    net.system->ganttCharts.push_back({"second", 9, {{constant(1), constant(5)}, {constant(1), constant(6)}}});
    net.system->ganttCharts.push_back({"none", 11, {{constant(0), constant(5)}}});
    EXPECT_EQ(evalGanttEntries(state), (std::vector<GanttValue>{{4, 2}, {9, 5}, {9, 6}}));
}

}  // namespace
