#include "simulator/trace_replay.h"

#include "model/system/edge_vector.h"
#include "simulator/test_network.h"
#include "base/random.h"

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
    ConcreteState reached(initial);
    reached.getClockValues()[x] = 1.5;
    reached.getClockValues()[net.system->timeClockIndex] = 1.5;
    ConcreteTrace trace(initial);
    trace.addDelay(initial, 0.75);
    trace.addDelay(initial, 0.75);
    trace.addTransition(toB, reached);
    trace.addTransition(inB, reached);
    trace.addTransition(inB, reached);
    trace.addTransition(toA, reached);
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

TEST(TraceReplay, ATransitionAfterDelaysStandsWhereTheRunHadItsClocks)
{
    // The run let 0.1 and 0.2 pass and stood at x = 0.3 (delays cut in parts reach their end
    // exactly). The recorded delays add up to 0.30000000000000004, where the guard
    // x < 0.30000000000000004 the run met fails: the replay puts the clocks where the run had
    // them, and shows the recorded delays added up.
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    Location& a = net.location(p, "A");
    Location& b = net.location(p, "B");
    const double sum = 0.1 + 0.2;
    ASSERT_GT(sum, 0.3);
    Edge& there = net.edge(p, a, b, 0, atMost(x, sum, true));
    const Edge* toB[] = {&there, nullptr};

    const ConcreteState initial = net.initialState();
    ConcreteState reached(initial);
    reached.getClockValues()[x] = 0.3;
    reached.getClockValues()[net.system->timeClockIndex] = 0.3;
    ConcreteTrace trace(initial);
    trace.addDelay(initial, 0.1);
    trace.addDelay(initial, 0.2);
    trace.addTransition(toB, reached);
    ASSERT_EQ(trace.reachedClockCount(), 1u);

    const ReplayedTrace replay = replayConcreteTrace(trace);
    ASSERT_EQ(replay.steps.size(), 1u);
    EXPECT_EQ(replay.steps[0].delay, sum);
    EXPECT_EQ(replay.steps[0].state->getClockValue(x), 0.3);
    EXPECT_EQ(replay.steps[0].state->getLocation(0), &b);
}

TEST(TraceReplay, TheReplayTakesNoSeedFromTheCounter)
{
    // Replaying makes a generator of its own; a generator made after it draws as if there
    // had been no replay.
    Network net;
    Process& p = net.process("P");
    Location& a = net.location(p, "A");
    Edge& loop = net.edge(p, a, a);
    const Edge* stay[] = {&loop, nullptr};
    const ConcreteState initial = net.initialState();
    ConcreteTrace trace(initial);
    trace.addTransition(stay, initial);

    RandomGenerator::setSeedCounter(71);
    ASSERT_EQ(replayConcreteTrace(trace).steps.size(), 1u);
    RandomGenerator madeAfter;
    RandomGenerator::setSeedCounter(71);
    RandomGenerator expected;
    EXPECT_EQ(madeAfter.uniform01(), expected.uniform01());
}

}  // namespace
