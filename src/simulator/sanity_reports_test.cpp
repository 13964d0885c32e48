/*
 * Checks the exact text of failure reports and the moment a run of tiny delays counts as Zeno. A
 * shared fixture builds a two-process network whose state sits on an invariant's bound. Some tests
 * reach a report through the race, a fired transition or repeated delays, others call the report
 * directly. Each test makes its own generator, so `failed`, `message` and the Zeno count start
 * fresh.
 */
#include "simulator/trace_generator.h"

#include "simulator/test_network.h"

#include <gtest/gtest.h>

namespace {

using namespace simulator::testing;

// P in A (invariant x <= 1.5, no edge) and Q in B; x = 1.5, y = 0, v = 3.
struct Locked : ::testing::Test
{
    // Order matters: the first location added to a process becomes its initial one, so A comes
    // before A2, and the state is made last, when the clocks, variables and locations it holds
    // exist.
    Locked()
    {
        x = net.clock("x");
        net.clock("y");
        net.system->addStateVariable("v", 0, 10, 0, false);
        // Never appears in the expected texts, which shows that variables named with '#' are not
        // printed.
        net.system->addStateVariable("#hidden", 0, 10, 0, false);
        Process& p = net.process("P");
        Process& q = net.process("Q");
        a = &net.location(p, "A", atMost(x, 1.5));
        a2 = &net.location(p, "A2");
        net.location(q, "B");
        state = std::make_unique<ConcreteState>(net.initialState());
        state->getClockValues()[x] = 1.5;
        state->intValues[0] = 3;
    }

    // Declared before `state`, so it is destroyed after it: the state refers to the network's
    // system.
    Network net;
    std::uint32_t x;
    Location* a;
    Location* a2;
    std::unique_ptr<ConcreteState> state;
};

TEST_F(Locked, ATimeLockOfTheWholeStateIsDescribedLineByLine)
{
    TraceGenerator generator(*net.system, {});
    // With x = 1.5 and x <= 1.5 the largest delay is 1.5 - 1.5 = 0, and no edge offers a move. The
    // race therefore has no winner and returns a time-only step of 0 along with the report.
    const auto [timeOnly, delay] = generator.chooseDelay(*state);
    EXPECT_TRUE(timeOnly);
    EXPECT_EQ(delay, 0);
    EXPECT_TRUE(generator.failed);
    EXPECT_EQ(generator.message, "State\n( P.A Q.B )\n[ x=1.5 y=0 ]\nv=3 \nis time-locked.\n");
}

TEST_F(Locked, AnInvariantBrokenByATransitionListsItsEdges)
{
    Edge& back = net.edge(*net.system->getProcess(0), *a2, *a);
    // P starts in A2, which sets no bound on x; the edge then enters A, where x = 2 breaks x <=
    // 1.5.
    state->setLocation(0, a2);
    state->getClockValues()[x] = 2;
    TraceGenerator generator(*net.system, {});
    // Leaves an older message behind, which the invariant report must replace entirely.
    generator.reportTimeLock(*state, -1);
    // Transitions are walked up to a null pointer, so the list has to end with one.
    const Edge* transition[] = {&back, nullptr};
    ConcreteEvalContext context(state.get());
    generator.fireTransition(*state, context, transition);
    std::ostringstream edgeText;
    back.print(edgeText);
    EXPECT_EQ(generator.message, "Location P.A\n[ x=2 y=0 ]\nv=3 \nviolates model sanity, arrived by transition\n" +
                                     edgeText.str() + "\n\n");
}

// One generator serves the three reports, so each comparison also shows that the previous text is
// gone.
TEST_F(Locked, OtherReportTexts)
{
    TraceGenerator generator(*net.system, {});
    generator.reportInputNondeterminism(*state, 1);
    EXPECT_EQ(generator.message, "Location Q.B\n[ x=1.5 y=0 ]\nv=3 \nviolates input determinism.\n");
    generator.reportHybridGuardWithoutUrgency(*state, 0);
    EXPECT_EQ(generator.message,
              "Location P.A\n[ x=1.5 y=0 ]\nv=3 \nhas a general hybrid guard enabled without urgent channel.\n");
    generator.reportBadBranchWeights(*state, 0);
    EXPECT_EQ(generator.message, "State\n( P.A Q.B )\n[ x=1.5 y=0 ]\nv=3 \n\nLocation P.A\n\nviolates model sanity, "
                                 "sum of weights on branching edges has to be greater than zero\n");
}

TEST_F(Locked, TheHundredThousandthZeroDelayReportsAZenoRun)
{
    TraceGenerator generator(*net.system, {});
    // These are 99999 calls, one short of the limit; the next call is the hundred thousandth and
    // reports.
    for (int k = 1; k < 100000; ++k)
        ASSERT_FALSE(generator.noteDelay(*state, 0)) << k;
    EXPECT_FALSE(generator.failed);
    EXPECT_TRUE(generator.noteDelay(*state, 0));
    EXPECT_TRUE(generator.failed);
    EXPECT_EQ(generator.message,
              "More than 100000 steps spend in delaying 0 timeunites : probably Zeno behavior.\nState: ( P.A Q.B ) v=3 \n\n");
}

TEST_F(Locked, TimePassingBeyondTheDiscretisationStepRestartsTheZenoCount)
{
    TraceGenerator generator(*net.system, {});
    for (int k = 0; k < 99999; ++k)
        generator.noteDelay(*state, 0);
    // The count falls back to 0, so the zero delay after it is the first of a new streak and not
    // the hundred thousandth step.
    EXPECT_FALSE(generator.noteDelay(*state, 0.02));
    EXPECT_EQ(generator.zenoSteps, 0u);
    EXPECT_FALSE(generator.noteDelay(*state, 0));
    EXPECT_FALSE(generator.failed);
}

// Delays that end with the strategy's move right after a strict bound (2e-6, the step that
// stands for "right after") count as no time: a strategy that acts so again and again is
// Zeno, though 100000 such steps take 0.2 time units. The same delays won by a process, or
// longer ones won by the strategy, still let time count.
TEST_F(Locked, AStrategyActingRightAfterABoundAgainAndAgainIsZeno)
{
    struct Case
    {
        const char* name;
        bool strategyWon;
        double delay;
        bool zeno;
    };
    // In the last case 100000 delays of 1e-5 add up to one time unit, and no report may come.
    const Case cases[] = {
        {"the strategy's move right after a bound", true, 2e-6, true},
        {"a process's move as soon", false, 2e-6, false},
        {"the strategy's move later", true, 1e-5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceGenerator generator(*net.system, {});
        // Set by hand in place of a race, as no strategy is attached here.
        generator.strategyWon = c.strategyWon;
        bool reported = false;
        // Stops at the first report; without one it ends after 100000 delays, the number at which
        // a Zeno run is reported.
        for (int k = 0; k < 100000 && !reported; ++k)
            reported = generator.noteDelay(*state, c.delay);
        EXPECT_EQ(reported, c.zeno);
        EXPECT_EQ(generator.failed, c.zeno);
    }
}

}  // namespace
