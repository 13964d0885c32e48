#include "smc/checkers/proba_compare_checker.h"

#include "base/exceptions.h"
#include "pipeline/properties.h"
#include "pipeline/stub_strategy.h"
#include "simulator/test_network.h"
#include "smc/checkers/checker_test_support.h"
#include "verifier/test_support.h"
#include "verifier/verification_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace simulator::testing;
using checker_test::inLocation;
using checker_test::ResultSink;

constexpr std::int32_t REACH = 0;
constexpr std::int32_t ALWAYS = 110;

// One side of a comparison: its operator, its bound and the formula (for "always" the
// negated formula, as the engine hands it).
struct SideSpec
{
    std::int32_t op = REACH;
    std::int32_t boundKind = 1; // 0 steps, 1 global time, 2 the clock below
    std::int32_t bound = 100;
    std::shared_ptr<Expression> formula;
    std::int32_t clock = -1;
};

// Pr[first] >= Pr[second] on a network, by one fresh checker.
struct Comparison
{
    // Fills the job as the engine does: the two formulas, then the bound clocks.
    bool run()
    {
        job->firstPathOperator = first.op;
        job->secondPathOperator = second.op;
        job->boundKind = first.boundKind;
        job->boundValue = first.bound;
        job->secondBoundKind = second.boundKind;
        job->secondBoundValue = second.bound;
        job->addExpression({}, first.formula);
        job->addExpression({}, second.formula);
        for (const SideSpec* side : {&first, &second})
            if (side->boundKind > 1)
                job->addExpression({}, constant(side->clock));
        ProbaCompareChecker checker;
        checker.connect(&sink);
        checker.setProperty(pipeline::key::SYSTEM, net.system.get());
        const bool silent = true;
        checker.setProperty(pipeline::key::SILENT, &silent);
        checker.setProperty(pipeline::key::JOB, job.get());
        checker.setProperty(pipeline::key::FEEDBACK, &feedback);
        checker.setProperty(pipeline::key::SMCOPTIONS, &options);
        for (StrategyInterface* strategy : strategies)
            checker.setProperty(pipeline::key::STRATEGY, strategy);
        if (stopAtOnce)
            checker.setProperty(pipeline::key::STOP, "interrupted");
        ConcreteState initial = net.initialState();
        if (adjustStart)
            adjustStart(initial);
        return pipeline::runOnce<ConcreteState>(checker, &initial);
    }

    Network net;
    SideSpec first;
    SideSpec second;
    std::function<void(ConcreteState&)> adjustStart;
    std::shared_ptr<verifier_test::TestJob> job = verifier_test::makeJob(PROPERTY_PROBA_COMPARE);
    VerificationOptions options;
    std::vector<StrategyInterface*> strategies;
    bool stopAtOnce = false;
    std::string feedback;
    ResultSink sink;
};

// One process that never moves; the sides' formulas are constants.
struct ConstantSides : Comparison
{
    ConstantSides(std::int32_t a, std::int32_t b)
    {
        Process& p = net.process("P");
        net.location(p, "A");
        first.formula = constant(a);
        second.formula = constant(b);
        options.parametricComparison = false;
    }
};

TEST(ProbaCompareChecker, TwoFormulasThatHoldAtTheStartAreFoundEqual)
{
    // Every pair agrees: the equality sum falls by ln(0.98 / 0.99) per pair and passes
    // ln(0.05 / 0.95) at the 291st pair.
    ConstantSides query(1, 1);
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.sink.count, 1);
    EXPECT_TRUE(query.sink.last);
    EXPECT_EQ(query.feedback, "(582 runs) ");
    EXPECT_TRUE(query.job->comparison.empty());
}

TEST(ProbaCompareChecker, ASideThatAlwaysSucceedsAgainstOneThatNeverDoesIsDecidedAfterThirtyPairs)
{
    // Every pair disagrees; with u0 = 0.9 and u1 = 1.1 the lines move by 0.4987 per pair
    // from -14.67 and 14.67, and the count crosses (or stays below) them at the 30th pair.
    struct Case
    {
        std::int32_t first, second;
        bool larger;
    };
    for (const Case c : {Case{1, 0, true}, Case{0, 1, false}}) {
        ConstantSides query(c.first, c.second);
        EXPECT_EQ(query.run(), c.larger) << c.first;
        EXPECT_EQ(query.sink.last, c.larger);
        EXPECT_EQ(query.feedback, "(60 runs) ");
    }
}

TEST(ProbaCompareChecker, BadParametersAreRefusedBeforeAnyRun)
{
    // Besides the ranges of the thresholds, parameters under which the tests could never
    // decide (no indifference region, an error probability of 0) are refused.
    struct Case
    {
        double u0, u1, upperDelta, lowerDelta, alpha, beta;
        const char* message;
    };
    for (const Case c : {Case{1.0, 1.0, 0.01, 0.01, 0.05, 0.05, "u0 and u1 must respect u0 < u1"},
                         Case{0.0, 1.1, 0.01, 0.01, 0.05, 0.05, "u0 must be > 0"},
                         Case{0.9, -1.0, 0.01, 0.01, 0.05, 0.05, "u1 must be > 0"},
                         Case{0.9, 1.1, 1.5, 0.01, 0.05, 0.05, "Invalid theta+delta = -0.5"},
                         Case{0.9, 1.1, 0.995, 0.01, 0.05, 0.05, "Invalid theta-delta = -0.005"},
                         Case{0.9, 1.1, 0.01, 0.0, 0.05, 0.05, "Invalid delta = 0"},
                         Case{0.9, 1.1, 0.01, 0.01, 0.0, 0.05, "Invalid alpha = 0"},
                         Case{0.9, 1.1, 0.01, 0.01, 0.05, 0.0, "Invalid beta = 0"}}) {
        ConstantSides query(1, 1);
        query.options.u0 = c.u0;
        query.options.u1 = c.u1;
        query.options.upperDelta = c.upperDelta;
        query.options.lowerDelta = c.lowerDelta;
        query.options.alpha = c.alpha;
        query.options.beta = c.beta;
        try {
            query.run();
            ADD_FAILURE() << c.message;
        } catch (const RuntimeException& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(query.sink.count, 0);
        EXPECT_EQ(query.feedback, "");
    }
}

// A strategy that chooses nothing and counts the runs it was reset for.
class CountingStrategy final : public pipeline::testing::StubStrategy
{
public:
    bool isZoneStable() const override { return false; }
    void reset() override { ++runs; }
    int runs = 0;
};

TEST(ProbaCompareChecker, TheFirstStrategyGivenGuidesTheFirstSideAndTheLastOneTheSecond)
{
    // Neither side ever succeeds: 291 pairs of simulated runs decide "equal".
    ConstantSides query(0, 0);
    CountingStrategy first, replaced, second;
    query.strategies = {nullptr, &first, &replaced, &second};
    ASSERT_TRUE(query.run());
    EXPECT_EQ(first.runs, 291);
    EXPECT_EQ(replaced.runs, 0);
    EXPECT_EQ(second.runs, 291);
}

TEST(ProbaCompareChecker, AStopBeforeTheFirstPairMakesNoRun)
{
    ConstantSides query(1, 1);
    query.stopAtOnce = true;
    EXPECT_FALSE(query.run());
    EXPECT_EQ(query.feedback, "(0 runs) ");
    EXPECT_EQ(query.sink.count, 1);
}

TEST(ProbaCompareChecker, TheParametricGridFollowsTheBarWidthOrCount)
{
    struct Case
    {
        double width;
        std::uint32_t count;
        std::size_t points;
        double spacing;
    };
    for (const Case c : {Case{30, 0, 4, 30}, Case{0, 0, 200, 0.5}, Case{0, 8, 8, 12.5}}) {
        ConstantSides query(1, 1);
        query.options.parametricComparison = true;
        query.options.histogramBarWidth = c.width;
        query.options.histogramBarCount = c.count;
        ASSERT_TRUE(query.run());
        const ComparisonRecord& curve = query.job->comparison;
        EXPECT_EQ(curve.label, "time");
        EXPECT_EQ(curve.values, std::vector<double>(c.points, 0.5)) << c.width;
        EXPECT_EQ(curve.spacing, c.spacing);
        EXPECT_EQ(curve.lowest, 0.0);
        EXPECT_EQ(curve.highest, static_cast<double>(c.points) * c.spacing);
    }
}

TEST(ProbaCompareChecker, AWidthThatMakesTooManyPointsIsRefusedBeforeAnyRun)
{
    ConstantSides query(1, 1);
    query.options.parametricComparison = true;
    query.options.histogramBarWidth = 1e-7;
    try {
        query.run();
        ADD_FAILURE() << "a grid of 1e9 points was made";
    } catch (const TooManyBars& error) {
        EXPECT_STREQ(error.what(),
                     "--histogram-bar-width 1e-07 would make 1000000001 comparison points; at most 100000 are drawn");
    }
    EXPECT_EQ(query.sink.count, 0);
    EXPECT_EQ(query.feedback, "");
}

TEST(ProbaCompareChecker, BoundsOfDifferentKindsOrValuesMakeASingleTest)
{
    struct Case
    {
        std::int32_t secondKind, secondBound;
    };
    for (const Case c : {Case{0, 100}, Case{1, 50}}) {
        ConstantSides query(1, 1);
        query.options.parametricComparison = true;
        query.second.boundKind = c.secondKind;
        query.second.bound = c.secondBound;
        ASSERT_TRUE(query.run());
        EXPECT_TRUE(query.job->comparison.empty()) << c.secondKind;
        EXPECT_EQ(query.feedback, "(582 runs) ");
    }
}

TEST(ProbaCompareChecker, StepBoundedSidesAreJudgedByTheirStepCounts)
{
    // A chain L0 -> L1 -> ... -> L60 whose edges are all enabled exactly at x = 1: the run
    // takes one delay of 1 and then 60 transitions at time 1. The first side reaches L50 at
    // step 50, the second never reaches its goal. At grid point 30 neither side has
    // succeeded (equal); from 60 on only the first has (larger). Judged by the time at which
    // the run ended (1), the first side would count as successful at every point.
    Comparison query;
    const std::uint32_t x = query.net.clock("x");
    Process& p = query.net.process("P");
    std::vector<Location*> chain;
    for (int i = 0; i < 60; ++i)
        chain.push_back(&query.net.location(p, "L" + std::to_string(i), atMost(x, 1)));
    chain.push_back(&query.net.location(p, "L60"));
    for (int i = 0; i < 60; ++i)
        query.net.edge(p, *chain[i], *chain[i + 1], 0, atLeast(x, 1));
    query.first = {REACH, 0, 100, inLocation(0, *chain[50])};
    query.second = {REACH, 0, 100, constant(0)};
    query.options.histogramBarWidth = 30;
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.job->comparison.label, "steps");
    EXPECT_EQ(query.job->comparison.values, (std::vector<double>{0.5, 1, 1, 1}));
}

TEST(ProbaCompareChecker, EachSideIsJudgedOnItsOwnBoundClock)
{
    // P moves from A to B at time 10 exactly. The first side (bound y <= 100, y from 0)
    // never succeeds; the second (bound z <= 100, z from 50) reaches B when z = 60. At grid
    // point 30 neither has succeeded (equal); from 60 on the second has (smaller). Read on
    // the first side's clock y (10), the second would count as successful from 30 on.
    Comparison query;
    const std::uint32_t y = query.net.clock("y");
    const std::uint32_t z = query.net.clock("z");
    Process& p = query.net.process("P");
    Location& a = query.net.location(p, "A", atMost(y, 10));
    Location& b = query.net.location(p, "B");
    query.net.edge(p, a, b, 0, atLeast(y, 10));
    query.adjustStart = [z](ConcreteState& start) { start.setClockDouble(z, nullptr, 50.0); };
    query.first = {REACH, 2, 100, constant(0), static_cast<std::int32_t>(y)};
    query.second = {REACH, 2, 100, inLocation(0, b), static_cast<std::int32_t>(z)};
    query.options.histogramBarWidth = 30;
    EXPECT_FALSE(query.run());
    EXPECT_EQ(query.job->comparison.label, "time");
    EXPECT_EQ(query.job->comparison.values, (std::vector<double>{0.5, 0, 0, 0}));
}

TEST(ProbaCompareChecker, AnAlwaysSideSucceedsWhenItsNegatedFormulaIsNeverMet)
{
    // [] true (negated: never) against <> true: both succeed at once in every pair.
    ConstantSides query(0, 1);
    query.first.op = ALWAYS;
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.feedback, "(582 runs) ");
}

TEST(ProbaCompareChecker, ARunThatFailsEndsTheComparisonWithTheGeneratorsMessage)
{
    // A waits for x >= 5 under the invariant x <= 2: a time-lock at x = 2.
    Comparison query;
    const std::uint32_t x = query.net.clock("x");
    Process& r = query.net.process("R");
    Location& a = query.net.location(r, "A", atMost(x, 2));
    query.net.edge(r, a, a, 0, atLeast(x, 5));
    query.first.formula = constant(0);
    query.second.formula = constant(1);
    EXPECT_FALSE(query.run());
    EXPECT_EQ(query.sink.count, 1);
    EXPECT_NE(query.feedback.find("lock"), std::string::npos) << query.feedback;
    EXPECT_TRUE(query.job->comparison.empty());
}

}  // namespace
