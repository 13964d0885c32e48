#include "smc/checkers/run_observer.h"

#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <utility>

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

}  // namespace
