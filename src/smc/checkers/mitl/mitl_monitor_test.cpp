#include "smc/checkers/mitl/mitl_monitor.h"

#include "simulator/test_network.h"
#include "verifier/test_support.h"

#include <gtest/gtest.h>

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
