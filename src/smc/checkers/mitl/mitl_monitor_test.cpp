#include "smc/checkers/mitl/mitl_monitor.h"

#include "base/time_stepping.h"
#include "model/expressions/clock_constraints.h"
#include "simulator/test_network.h"
#include "smc/checkers/checker_test_support.h"
#include "smc/checkers/run_observer.h"
#include "verifier/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace simulator::testing;
using Ptr = MitlExpr::Ptr;

Ptr atom(bool holds)
{
    return std::make_shared<MitlAtom>(constant(holds ? 1 : 0), TIRNA::expression_t::createConstant(holds ? 1 : 0));
}

Ptr eventually(Ptr q, double a, double b) { return std::make_shared<MitlUntil>(atom(true), std::move(q), a, b); }

struct Monitor : ::testing::Test
{
    Monitor()
    {
        Process& owner = net.process("P");
        net.location(owner, "A");
        state = std::make_unique<ConcreteState>(net.initialState());
    }

    Network net;
    std::unique_ptr<ConcreteState> state;
    std::shared_ptr<verifier_test::TestJob> job = verifier_test::makeJob(PROPERTY_MITL);
};

TEST_F(Monitor, AFormulaDecidedFromTheStartEndsTheRunAfterItsFirstDelay)
{
    for (const bool holds : {true, false}) {
        MitlMonitor monitor(net.system, atom(holds), false);
        monitor.startRun(*state);
        EXPECT_EQ(monitor.progressDelay(*state, 4.5), std::make_pair(true, 4.5));
        EXPECT_FALSE(monitor.afterDelay(*state, 4.5));
        EXPECT_EQ(monitor.getVerdict(), holds);
    }
}

TEST_F(Monitor, AnUndecidedStepTicksTheJobUnlessSilent)
{
    for (const bool silent : {false, true}) {
        job->ticks = 0;
        MitlMonitor monitor(net.system, eventually(atom(false), 0, 10), false);
        monitor.job = job;
        monitor.silent = silent;
        monitor.startRun(*state);
        monitor.progressDelay(*state, 1);
        EXPECT_TRUE(monitor.afterDelay(*state, 1));
        EXPECT_TRUE(monitor.afterTransition(*state, nullptr));
        EXPECT_EQ(monitor.getTransitions(), 1u);
        EXPECT_EQ(job->ticks, silent ? 0 : 2);
        // Past the window the formula fails.
        monitor.progressDelay(*state, 20);
        EXPECT_FALSE(monitor.afterDelay(*state, 20));
        EXPECT_FALSE(monitor.getVerdict());
    }
}

TEST_F(Monitor, ADelayIsCutWhereAWindowOpens)
{
    // <>[2,4] true over a state that lasts 10: the window opens at 2 within the delay, and
    // the state the run stays in then meets it.
    MitlMonitor monitor(net.system, eventually(atom(true), 2, 4), false);
    monitor.startRun(*state);
    EXPECT_EQ(monitor.progressDelay(*state, 10), std::make_pair(true, 2.0));
    EXPECT_TRUE(monitor.afterDelay(*state, 2));
    EXPECT_EQ(monitor.progressDelay(*state, 8), std::make_pair(true, 8.0));
    EXPECT_FALSE(monitor.afterDelay(*state, 8));
    EXPECT_TRUE(monitor.getVerdict());

    // The earliest opening among nested windows cuts; a delay that ends before it is kept.
    MitlMonitor nested(net.system, eventually(eventually(atom(false), 3, 5), 1, 10), false);
    nested.startRun(*state);
    EXPECT_EQ(nested.progressDelay(*state, 0.5), std::make_pair(true, 0.5));
    EXPECT_EQ(nested.progressDelay(*state, 10), std::make_pair(true, 0.5));
}

// Atoms over a clock x that runs at rate 1 (the global time clock with it).
struct ClockAtoms : ::testing::Test
{
    ClockAtoms()
    {
        x = net.clock("x");
        Process& owner = net.process("P");
        net.location(owner, "A");
        rates.assign(net.system->clockCount(), 1.0);
    }
    Ptr over(std::shared_ptr<Expression> predicate)
    {
        return std::make_shared<MitlAtom>(std::move(predicate), TIRNA::expression_t::createConstant(1));
    }
    ConcreteState at(double value) const
    {
        ConcreteState state = net.initialState();
        state.getClockValues()[x] = value;
        state.getClockValues()[net.system->timeClockIndex] = value;
        return state;
    }

    Network net;
    std::uint32_t x;
    std::vector<double> rates;
};

TEST_F(ClockAtoms, ADelayIsCutWhereAnAtomOverClocksChangesItsValue)
{
    // A rewriting judges its delay by the state it starts in: the delay ends just past the
    // instant an atom's clock constraint changes (by the margin a goal on clocks is passed
    // by), at the end of a window that comes first, or after the sampling step when an atom
    // reads a clock as a plain value.
    const double margin = RunObserver::boundMargin;
    const auto parabola = [](double t) { return t * (5 - t) >= 6 ? 1.0 : 0.0; };
    const struct
    {
        const char* name;
        Ptr formula;
        double x;
        double proposed;
        double granted;
    } cases[] = {
        {"[][0,10] x <= 5", std::make_shared<MitlRelease>(atom(false), over(atMost(x, 5)), 0, 10), 0, 8,
         base::nextDoubleUp(5.0, margin).value},
        {"x <= 5 where x is 5", std::make_shared<MitlRelease>(atom(false), over(atMost(x, 5)), 0, 10), 5, 8, margin},
        {"<>[0,10] x >= 3", eventually(over(atLeast(x, 3)), 0, 10), 0, 8, base::nextDoubleUp(3.0, margin).value},
        {"<>[0,3] x >= 3: the window ends first", eventually(over(atLeast(x, 3)), 0, 3), 0, 8, 3},
        {"a delay before the change", eventually(over(atLeast(x, 3)), 0, 10), 0, 1, 1},
        {"x * (5 - x) >= 6", eventually(over(std::make_shared<checker_test::ClockValueFunction>(x, parabola)), 0, 10),
         0, 8, 0.01},
    };
    for (const auto& c : cases) {
        MitlMonitor monitor(net.system, c.formula, false);
        monitor.clockRates = &rates;
        monitor.samplingStep = 0.01;
        monitor.startRun(at(c.x));
        ConcreteState state = at(c.x);
        EXPECT_EQ(monitor.progressDelay(state, c.proposed), std::make_pair(true, c.granted)) << c.name;
    }
    // x >= 3 where x is a hair below 3 holds within the comparisons' tolerance but not by x's
    // value, which the rewriting reads: the delay ends just past where it holds by the value.
    MitlMonitor hair(net.system, eventually(over(atLeast(x, 3)), 0, 10), false);
    hair.clockRates = &rates;
    ConcreteState below = at(std::nextafter(3.0, 0.0));
    hair.startRun(below);
    const double granted = hair.progressDelay(below, 8).second;
    EXPECT_GT(granted, 0.0);
    EXPECT_LE(granted, 2 * margin);
    // Without the clock rates atoms are judged at the ends of delays, as before.
    MitlMonitor blind(net.system, cases[0].formula, false);
    ConcreteState state = at(0);
    blind.startRun(state);
    EXPECT_EQ(blind.progressDelay(state, 8), std::make_pair(true, 8.0));
}

TEST_F(ClockAtoms, AClockPassingItsBoundWithinADelayDecidesTheFormula)
{
    // [][0,10] x <= 5: x passes 5 within the proposed delay of 8; the run stops just past it,
    // where the next rewriting finds the atom false.
    MitlMonitor monitor(net.system, std::make_shared<MitlRelease>(atom(false), over(atMost(x, 5)), 0, 10), false);
    monitor.clockRates = &rates;
    ConcreteState state = at(0);
    monitor.startRun(state);
    const double granted = monitor.progressDelay(state, 8).second;
    state = at(granted);
    EXPECT_TRUE(monitor.afterDelay(state, granted));
    monitor.progressDelay(state, 8 - granted);
    EXPECT_FALSE(monitor.afterDelay(state, 8 - granted));
    EXPECT_FALSE(monitor.getVerdict());
}

TEST_F(ClockAtoms, AnAtomWithinTheStrictMarginOfItsBoundIsLookedAtBeforeTheTransition)
{
    // (x < 0.1) U[0,6] false where the steps of a cut delay left x a hair below 0.1: the
    // state the delay reaches (x on 0.1) is an instant of the run, where the left operand
    // fails, before the transition that comes there.
    const Ptr formula = std::make_shared<MitlUntil>(over(atMost(x, 0.1, true)), atom(false), 0, 6);
    MitlMonitor monitor(net.system, formula, false);
    monitor.clockRates = &rates;
    ConcreteState state = at(0.09999999999999999);
    monitor.startRun(state);
    const double rest = 0.1 - 0.09999999999999999;
    EXPECT_EQ(monitor.progressDelay(state, rest), std::make_pair(true, rest));
    EXPECT_TRUE(monitor.afterDelay(state, rest));
    state = at(0.1);
    monitor.forwardTransition(state, nullptr);
    // The transition resets x.
    state.getClockValues()[x] = 0.0;
    EXPECT_FALSE(monitor.afterTransition(state, nullptr));
    EXPECT_FALSE(monitor.getVerdict());
}

TEST_F(ClockAtoms, AnAtomWhoseBoundReadsClocksIsJudgedOncePerSamplingStep)
{
    // [][0,5] h <= 2 * x with h at twice x's rate, on 2 * x from the start: the bound moves
    // with x, so h standing on it while growing is no change of the atom. It is judged as an
    // atom that reads clocks as plain values, once per sampling step, and holds to the end of
    // the window (taken as fixed, the bound made every delay end a margin past its start).
    const std::uint32_t h = net.clock("h");
    rates.assign(net.system->clockCount(), 1.0);
    rates[h] = 2.0;
    auto twiceX = std::make_shared<checker_test::ClockValueFunction>(x, [](double v) { return 2 * v; });
    const Ptr formula = std::make_shared<MitlRelease>(
        atom(false), over(std::make_shared<DoubleClockExpr>(constant(h), constant(0), twiceX, false, false)), 0, 5);
    MitlMonitor monitor(net.system, formula, false);
    monitor.clockRates = &rates;
    monitor.samplingStep = 0.01;
    const auto onTwiceX = [&](double now) {
        ConcreteState state = at(now);
        state.getClockValues()[h] = 2 * now;
        return state;
    };
    ConcreteState state = onTwiceX(0);
    monitor.startRun(state);
    double now = 0.0;
    int steps = 0;
    for (;;) {
        const double granted = monitor.progressDelay(state, 8).second;
        EXPECT_GE(granted, std::min(0.01, 5 - now) - 1e-12) << "at " << now;
        now += granted;
        state = onTwiceX(now);
        if (!monitor.afterDelay(state, granted))
            break;
        ASSERT_LT(++steps, 1000);
    }
    EXPECT_TRUE(monitor.getVerdict());
    EXPECT_NEAR(now, 5.0, 0.01);
}

TEST_F(Monitor, ANewRunStartsFromTheQueryFormula)
{
    const Ptr query = eventually(atom(false), 0, 10);
    MitlMonitor monitor(net.system, query, false);
    monitor.startRun(*state);
    monitor.progressDelay(*state, 20);
    ASSERT_FALSE(monitor.afterDelay(*state, 20));
    monitor.startRun(*state);
    EXPECT_EQ(monitor.getFormula(), query);
    monitor.progressDelay(*state, 1);
    EXPECT_TRUE(monitor.afterDelay(*state, 1));
}

TEST_F(Monitor, StatisticsKeepTheDeepestAndLargestFormulaOfTheRun)
{
    // Two nested windows: the first rewriting unfolds the outer one into a conjunction.
    const Ptr query = eventually(eventually(atom(false), 0, 10), 0, 10);
    MitlMonitor quiet(net.system, query, false);
    quiet.startRun(*state);
    quiet.progressDelay(*state, 1);
    EXPECT_EQ(quiet.getDeepest(), query);
    EXPECT_EQ(quiet.getLargest(), nullptr);
    EXPECT_EQ(quiet.getMaxDepth(), 0);
    EXPECT_EQ(quiet.getMaxTerms(), 0);

    MitlMonitor tracking(net.system, query, true);
    tracking.startRun(*state);
    tracking.progressDelay(*state, 1);
    DepthCalculator depth;
    TermCalculator terms;
    const Ptr first = tracking.getFormula();
    EXPECT_EQ(tracking.getDeepest(), first);
    EXPECT_EQ(tracking.getMaxDepth(), depth.depthOf(*first));
    EXPECT_EQ(tracking.getMaxTerms(), terms.termsOf(*first));
    // The window closes: a smaller formula does not replace the deepest one.
    tracking.progressDelay(*state, 20);
    EXPECT_EQ(tracking.getDeepest(), first);
    EXPECT_TRUE(tracking.getFormula()->isFalse());
}

}  // namespace
