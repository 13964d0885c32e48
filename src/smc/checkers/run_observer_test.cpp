#include "smc/checkers/run_observer.h"

#include "simulator/concrete_trace.h"
#include "simulator/test_network.h"
#include "simulator/trace_generator.h"
#include "smc/checkers/run_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace simulator::testing;

// One process that never moves; the global time clock bounds the runs.
struct Idle
{
    Idle()
    {
        x = net.clock("x");
        Process& p = net.process("P");
        net.location(p, "A");
    }
    ConcreteState at(double time) const
    {
        ConcreteState state = net.initialState();
        state.getClockValues()[net.system->timeClockIndex] = time;
        return state;
    }
    Network net;
    std::uint32_t x;
};

TEST(RunObserver, ADelayIsCutAtTheTimeBound)
{
    const struct
    {
        double now;
        double delay;
        std::pair<bool, double> granted;
    } cases[] = {
        {0.0, 5.0, {true, 5.0}},        // ends before the bound
        {9.0, 1.0, {true, 1.0}},        // ends at the bound: a transition there still counts
        {7.0, 5.0, {false, 3.0}},       // passes it: cut there
        {9.9999995, 5.0, {false, 2e-6}},  // just short of the bound: never less than the margin
        {10.0, 1.0, {false, 0.0}},      // at the bound: the run ends there
        {10.5, 1.0, {false, 0.0}},      // past it
        {9.9999999, 1e-9, {true, 1e-9}},  // ends before the bound
    };
    Idle model;
    RunObserver observer;
    observer.setGoal(*model.net.system, nullptr, nullptr, 10, 0);
    for (const auto& c : cases) {
        const ConcreteState state = model.at(c.now);
        EXPECT_EQ(observer.boundDelay(state, c.delay), c.granted) << c.now << " + " << c.delay;
    }
    // A step bound leaves delays alone.
    observer.setGoal(*model.net.system, nullptr, nullptr, 0, 3);
    EXPECT_EQ(observer.boundDelay(model.at(50), 7.0), std::make_pair(true, 7.0));
}

// Writes down what it hears, with the location of process 0 and the time in the state.
struct Listener final : AbstractTraceRecorder
{
    explicit Listener(const Location& b) : b(&b) {}
    void addDelay(const ConcreteState& state, double delay) override
    {
        heard.push_back("delay " + std::to_string(delay) + where(state));
    }
    void addTransition(const Edge* const*, const ConcreteState& state) override
    {
        heard.push_back("transition" + where(state));
    }
    std::string where(const ConcreteState& state) const
    {
        return std::string(state.getLocation(0) == b ? " in B" : " in A") + " at " +
               std::to_string(state.getClockValue(1));
    }
    const Location* b;
    std::vector<std::string> heard;
};

TEST(RunObserver, ARecorderHearsOfATransitionBeforeItFiresWithTheStateBeforeIt)
{
    // P must leave A at time 1 (x <= 1, x >= 1) for B, where it stays until the bound 3.
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    Location& a = net.location(p, "A", atMost(x, 1));
    Location& b = net.location(p, "B");
    net.edge(p, a, b, 0, atLeast(x, 1));
    TraceGenerator generator(*net.system, {});
    RunObserver observer;
    observer.setGoal(*net.system, nullptr, nullptr, 3, 0);
    Listener listener(b);
    observer.recorder = &listener;
    ASSERT_TRUE(simulateRun(generator, net.initialState(), observer, 0.01));
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"delay 1.000000 in A at 1.000000",
                                                        "transition in A at 1.000000",
                                                        "delay 2.000000 in B at 3.000000"}));
}

}  // namespace
