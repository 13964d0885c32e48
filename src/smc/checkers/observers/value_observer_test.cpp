/*
 * Checks when the observer takes its value again and which extremes it keeps. Most tests play the
 * run loop by hand: they start a run, change the state directly, fill or clear the write log, and
 * call a hook with the edges of a move. Whether the value was taken again shows in the evaluation
 * count or in the current, smallest and largest values. The sampling test also drives a whole
 * simulated run, since its delays must be cut on the way.
 */
#include "smc/checkers/observers/value_observer.h"

#include "model/expressions/variable.h"
#include "simulator/test_network.h"
#include "simulator/trace_generator.h"
#include "smc/checkers/checker_test_support.h"
#include "smc/checkers/run_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace simulator::testing;

// A network in which P and Q each have one location with an edge back to it, so a move of either
// process changes nothing by itself; the tests make the changes they need.
struct TwoProcesses
{
    TwoProcesses()
    {
        x = net.clock("x");
        Process& p = net.process("P");
        Process& q = net.process("Q");
        Location& pa = net.location(p, "A");
        Location& qa = net.location(q, "A");
        moveP = &net.edge(p, pa, pa);
        moveQ = &net.edge(q, qa, qa);
        v = net.system->addStateVariable("v", 0, 10, 0, false);
        atA = net.system->addLocationVariable(0, &pa, false);
    }
    Network net;
    std::uint32_t x;
    Edge* moveP;
    Edge* moveQ;
    std::shared_ptr<Variable> v;
    std::shared_ptr<Variable> atA;
};

TEST(ValueObserver, AVariableIsTakenAgainOnlyWhenATransitionWroteIt)
{
    TwoProcesses model;
    ValueObserver observer(*model.net.system, model.v, false, nullptr, 10, 0);
    ConcreteState state = model.net.initialState();
    observer.startRun(state);
    EXPECT_EQ(observer.current, 0.0);
    const Edge* byQ[] = {model.moveQ, nullptr};

    state.intValues[0] = 4; // not in the log: not seen
    observer.writeLog.clear();
    EXPECT_TRUE(observer.afterTransition(state, byQ));
    EXPECT_EQ(observer.maximum, 0.0);

    // The state and the edge are the same as before; only the log entry makes the observer see the
    // 4.
    observer.writeLog.writtenIntegers.insert(0);
    observer.afterTransition(state, byQ);
    EXPECT_EQ(observer.maximum, 4.0);
    EXPECT_EQ(observer.steps, 2u);
}

TEST(ValueObserver, AMetaVariableWrittenByAnUnrelatedProcessIsTakenAgain)
{
    TwoProcesses model;
    auto meta = model.net.system->addStateMetaVariable("m", 0, 10, 0);
    ValueObserver observer(*model.net.system, meta, false, nullptr, 10, 0);
    ConcreteState state = model.net.initialState();
    observer.startRun(state);
    EXPECT_EQ(observer.evaluations, 1u);
    const Edge* byQ[] = {model.moveQ, nullptr};

    // Q's transition writes v only: m is not taken again.
    observer.writeLog.clear();
    ConcreteDWLogCtx(&state, observer.writeLog).setInt(0, 3);
    observer.afterTransition(state, byQ);
    EXPECT_EQ(observer.evaluations, 1u);

    // Q's transition writes m, through the context the run loop fires it with.
    observer.writeLog.clear();
    // Index 0 here is that of m among the meta variables, while the index 0 written above was v's
    // among the integers, so the log has to keep the two kinds apart.
    ConcreteDWLogCtx(&state, observer.writeLog).setMeta(0, 7);
    observer.afterTransition(state, byQ);
    EXPECT_EQ(observer.evaluations, 2u);
    EXPECT_EQ(observer.current, 7.0);
    EXPECT_EQ(observer.maximum, 7.0);
}

TEST(ValueObserver, ALocationTestIsTakenAgainAfterAMoveOfItsProcess)
{
    TwoProcesses model;
    ValueObserver observer(*model.net.system, model.atA, false, nullptr, 10, 0);
    ConcreteState state = model.net.initialState();
    observer.startRun(state);
    EXPECT_EQ(observer.current, 1.0);
    // P's location changes before either move is reported, and nothing is logged. The old value 1
    // must therefore survive Q's move, and the 0 appears only once an edge of P itself is in the
    // transition.
    state.setLocation(0, nullptr);
    const Edge* byQ[] = {model.moveQ, nullptr};
    const Edge* byP[] = {model.moveP, nullptr};
    observer.afterTransition(state, byQ);
    EXPECT_EQ(observer.minimum, 1.0);
    observer.afterTransition(state, byP);
    EXPECT_EQ(observer.minimum, 0.0);
}

TEST(ValueObserver, AClockFollowsEveryDelay)
{
    TwoProcesses model;
    // The constant is the clock's index; the true after it makes the observer return that clock's
    // value instead of the number.
    ValueObserver observer(*model.net.system, constant(static_cast<std::int32_t>(model.x)), true, nullptr, 10, 0);
    ConcreteState state = model.net.initialState();
    observer.startRun(state);
    // The clock is advanced by hand, as afterDelay gets a const state and only takes the value
    // from it.
    state.setClockDouble(model.x, nullptr, 2.5);
    EXPECT_TRUE(observer.afterDelay(state, 2.5));
    EXPECT_EQ(observer.current, 2.5);
    EXPECT_EQ(observer.maximum, 2.5);
    EXPECT_EQ(observer.minimum, 0.0);
}

TEST(ValueObserver, AValueThatReadsAClockAsAPlainValueIsTakenOncePerSamplingStep)
{
    // P leaves A at time 5; x * (5 - x) is 0 at both events of the run and 6.25 at 2.5, and
    // (x - 1) * (x - 4) is smallest there, -2.25. Taken once per discretisation step (0.01),
    // the values meet these ends; a clock itself grows straight and is taken at the events.
    struct Case
    {
        std::function<double(double)> f;
        bool largest;
        double expected;
    };
    // The second function is 4 at both time 0 and time 5, so its smallest value shows only if it
    // is sampled in between.
    const Case cases[] = {
        {[](double t) { return t * (5 - t); }, true, 6.25},
        {[](double t) { return (t - 1) * (t - 4); }, false, -2.25},
    };
    for (const Case& c : cases) {
        checker_test::LeaveAtBound model(5);
        System& system = *model.net.system;
        ValueObserver observer(system, std::make_shared<checker_test::ClockValueFunction>(model.x, c.f), false,
                               nullptr, 6, 0);
        TraceGenerator generator(system, {});
        ASSERT_TRUE(simulateRun(generator, model.net.initialState(), observer, 0.01));
        // Both curves are parabolas around 2.5, so a sample that misses 2.5 by e misses the
        // extreme by e * e. The tolerance of 1e-9 thus allows about 3e-5 in time, while 250 steps
        // of 0.01 lead to 2.5 up to rounding.
        EXPECT_NEAR(c.largest ? observer.maximum : observer.minimum, c.expected, 1e-9);
    }

    TwoProcesses model;
    ValueObserver clock(*model.net.system, constant(static_cast<std::int32_t>(model.x)), true, nullptr, 10, 0);
    clock.samplingStep = 0.01;
    ConcreteState state = model.net.initialState();
    clock.startRun(state);
    // The delay stays whole although a sampling step is set: 4 is within the bound of 10, and the
    // observed expression is a constant index that reads no clock as a plain value.
    EXPECT_EQ(clock.boundDelay(state, 4.0), std::make_pair(true, 4.0));
}

TEST(ValueObserver, StartingARunForgetsThePreviousOne)
{
    TwoProcesses model;
    ValueObserver observer(*model.net.system, model.v, false, nullptr, 10, 0);
    ConcreteState state = model.net.initialState();
    state.intValues[0] = 7;
    observer.startRun(state);
    state.intValues[0] = 2;
    // Without the reset the largest value would still be the 7 of the first run.
    observer.startRun(state);
    EXPECT_EQ(observer.maximum, 2.0);
    EXPECT_EQ(observer.minimum, 2.0);
    EXPECT_EQ(observer.steps, 0u);
}

}  // namespace
