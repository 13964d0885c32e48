#include "simulator/trace_replay.h"

#include "model/system/edge_vector.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

namespace {

using namespace simulator::testing;

TEST(TraceReplay, EveryRepeatedTransitionBecomesAStepWithThePrecedingDelays)
{
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    Location& a = net.location(p, "A");
    Location& b = net.location(p, "B");
    Edge& there = net.edge(p, a, b, 0, atLeast(x, 1));
    Edge& stay = net.edge(p, b, b);
    Edge& back = net.edge(p, b, a);
    const Edge* toB[] = {&there, nullptr};
    const Edge* inB[] = {&stay, nullptr};
    const Edge* toA[] = {&back, nullptr};

    const ConcreteState initial = net.initialState();
    ConcreteTrace trace(initial);
    trace.addDelay(initial, 0.75);
    trace.addDelay(initial, 0.75);
    trace.addTransition(toB, initial);
    trace.addTransition(inB, initial);
    trace.addTransition(inB, initial);
    trace.addTransition(toA, initial);
    ASSERT_EQ(trace.getSteps().size(), 4u);
    trace.addDelay(initial, 4);  // after the last transition: not shown

    const ReplayedTrace replay = replayConcreteTrace(trace);
    ASSERT_NE(replay.init, nullptr);
    EXPECT_EQ(replay.init->getClockValue(x), 0);
    ASSERT_EQ(replay.steps.size(), 4u);
    EXPECT_EQ(replay.steps[0].delay, 1.5);
    EXPECT_EQ(replay.steps[0].edges, internEdgeVector(toB));
    EXPECT_EQ(replay.steps[0].state->getLocation(0), &b);
    EXPECT_EQ(replay.steps[0].state->getClockValue(x), 1.5);
    for (int k : {1, 2}) {
        EXPECT_EQ(replay.steps[k].delay, 0);
        EXPECT_EQ(replay.steps[k].edges, internEdgeVector(inB));
        EXPECT_EQ(replay.steps[k].state->getLocation(0), &b);
    }
    EXPECT_EQ(replay.steps[3].state->getLocation(0), &a);
    EXPECT_EQ(replay.steps[3].state->getClockValue(x), 1.5);
}

}  // namespace
