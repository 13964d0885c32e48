/*
 * Runs the probability checker on tiny timed networks whose true probability can be worked out by
 * hand, and also on bad parameters, a time-locked network and a stop request. Each model builds
 * its network and goal in its constructor; a test may then change the options, job or goal before
 * `run` hands them to a fresh checker. Results come back through the job, the feedback string and
 * a sink that counts the emitted results. Where an outcome depends on random draws, the seed
 * counter is set first so that the test repeats.
 */
#include "smc/checkers/proba_checker.h"

#include "base/exceptions.h"
#include "pipeline/properties.h"
#include "simulator/concrete_trace.h"
#include "simulator/test_network.h"
#include "smc/checkers/checker_test_support.h"
#include "smc/statistics.h"
#include "verifier/test_support.h"
#include "verifier/verification_options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace simulator::testing;

using checker_test::inLocation;
using checker_test::ResultSink;

// A network with its query: the goal, the job and the options of one checker run.
struct Query
{
    Query(PropertyType type, std::int32_t timeBound) : job(verifier_test::makeJob(type))
    {
        // Kind 1 bounds the global time; 0 would bound the steps, and a larger kind would need a
        // clock expression in the job.
        job->boundKind = 1;
        job->boundValue = timeBound;
    }

    // Runs a fresh checker once; theta <= 0 estimates.
    bool run(double theta = -1.0)
    {
        // The checker keeps its run and success counts in members, so a new one for each call
        // starts from zero.
        ProbaChecker checker;
        checker.connect(&sink);
        // The address of the parameter is passed, so theta has to outlive the run below, which it
        // does as a by-value parameter.
        checker.setProperty(pipeline::key::PROBABILITY_BOUND, &theta);
        // The members are read only here, so a test can still change goal, options or traceOption
        // after the model was constructed.
        const checker_test::QueryKeys keys{.system = net.system.get(),
                                           .silent = true,
                                           .job = job.get(),
                                           .expression = goal,
                                           .feedback = &feedback,
                                           .options = &options,
                                           .traceOption = traceOption};
        checker_test::setQueryKeys(checker, keys);
        ConcreteState initial = net.initialState();
        return pipeline::runOnce<ConcreteState>(checker, &initial);
    }

    Network net;
    std::shared_ptr<Expression> goal;
    std::shared_ptr<verifier_test::TestJob> job;
    VerificationOptions options;
    // With 0 the job ends without a trace; with 1 it gets one that ends at the goal.
    std::uint8_t traceOption = 0;
    std::string feedback;
    ResultSink sink;
};

// P and Q leave their first locations after exponential delays of rates 1 and 3; the goal
// is that P moved while Q did not: probability 1 / (1 + 3) = 0.25.
struct ExponentialRace : Query
{
    // The first move comes at rate 1 + 3 = 4, so the chance that nothing has moved by time 100 is
    // e^-400 and the bound leaves the 0.25 undisturbed.
    explicit ExponentialRace(PropertyType type = PROPERTY_PROBA_DIAMOND_ESTIMATE) : Query(type, 100)
    {
        Process& p = net.process("P");
        Location& pa = net.location(p, "A");
        pa.setExitRate(doubleValue(1.0), {});
        Location& pb = net.location(p, "B");
        net.edge(p, pa, pb);
        Process& q = net.process("Q");
        Location& qa = net.location(q, "A");
        qa.setExitRate(doubleValue(3.0), {});
        Location& qb = net.location(q, "B");
        net.edge(q, qa, qb);
        auto pMoved = inLocation(0, pb);
        auto qStayed = inLocation(1, qa);
        // Captured by value, because both expressions are locals of this constructor while the
        // goal is evaluated later, during the runs. Once Q has moved first the goal can no longer
        // hold, as no edge leads back to its first location.
        goal = scripted([=](EvaluationContext& context) {
            return pMoved->evaluate(context) != 0 && qStayed->evaluate(context) != 0;
        });
    }
};

// P waits a uniformly drawn delay in [0, 10] and moves to B; bounded by time 4 the chance of
// reaching B is 0.4.
struct UniformDelay : Query
{
    explicit UniformDelay(PropertyType type = PROPERTY_PROBA_DIAMOND_ESTIMATE) : Query(type, 4)
    {
        x = net.clock("x");
        Process& p = net.process("P");
        // The edge below has no guard, so this invariant alone limits the wait: a density of 1/10
        // over 4 time units gives 0.4.
        Location& a = net.location(p, "A", atMost(x, 10));
        b = &net.location(p, "B");
        net.edge(p, a, *b);
        goal = inLocation(0, *b);
    }
    // Clock and target location stay accessible for tests that inspect the end of a trace or add a
    // process on the same clock.
    std::uint32_t x;
    Location* b;
};

// Returns void because the ASSERT macros leave a function with a plain return. A failed ASSERT
// therefore ends this helper, not the test that called it.
template <typename Model>
void expectCoverage(double truth)
{
    // Over 100 estimations at 95% confidence the truth may fall outside about 5 times; more
    // than 12 has a chance below 0.1% (binomial slack).
    RandomGenerator::setSeedCounter(2024);
    int covered = 0;
    for (int k = 0; k < 100; ++k) {
        // A new model per round gives each estimation its own network and job; the seed counter is
        // set once, before the loop, so the rounds do not all restart from the same value.
        Model model;
        ASSERT_TRUE(model.run());
        const ConfidenceInterval& interval = model.job->estimate;
        // Both distances are checked because a Clopper-Pearson interval is in general not centred
        // on its estimate.
        ASSERT_LE(std::max(interval.upper - interval.estimate, interval.estimate - interval.lower), 0.05);
        covered += interval.lower <= truth && truth <= interval.upper ? 1 : 0;
    }
    EXPECT_GE(covered, 88);
}

TEST(ProbaChecker, ARaceOfExponentialsIsWonByTheSlowerOneWithProbabilityOneQuarter)
{
    expectCoverage<ExponentialRace>(0.25);
}

TEST(ProbaChecker, AUniformDelayOnZeroToTenEndsByTimeFourWithProbabilityTwoFifths)
{
    expectCoverage<UniformDelay>(0.4);
}

TEST(ProbaChecker, AnEstimationFillsTheJobAndTheFeedback)
{
    RandomGenerator::setSeedCounter(7);
    UniformDelay model;
    ASSERT_TRUE(model.run());
    EXPECT_EQ(model.sink.count, 1);
    EXPECT_TRUE(model.sink.last);
    const AbstractJob& job = *model.job;
    EXPECT_GT(job.runCount, 0u);
    EXPECT_EQ(model.feedback,
              "(" + std::to_string(job.acceptedCount) + "/" + std::to_string(job.runCount) + " runs) ");
    // Recomputed from the job's own counts, so an interval stored for an earlier run count would
    // not match.
    EXPECT_EQ(job.estimate, proportionConfidenceInterval(job.runCount, job.acceptedCount, 0.05));
    // Every success reached B by time 4; the histogram counts them all.
    EXPECT_EQ(job.histogram.name, "run duration in time");
    // A delay may last up to 10, but only runs that reach B within the bound of 4 enter the
    // histogram.
    EXPECT_LE(job.histogram.maximum, 4.0);
    EXPECT_EQ(job.concreteTrace, nullptr);
}

TEST(ProbaChecker, AGoalThatHoldsAtTheStartIsReachedWithoutSimulation)
{
    UniformDelay model;
    // True in the start state, so each run succeeds at time 0 whatever is drawn; no seed is needed
    // and the histogram's maximum stays 0.
    model.goal = constant(1);
    ASSERT_TRUE(model.run());
    EXPECT_EQ(model.job->acceptedCount, model.job->runCount);
    EXPECT_EQ(model.job->estimate.estimate, 1.0);
    EXPECT_LE(1.0 - model.job->estimate.lower, 0.05);
    EXPECT_EQ(model.job->histogram.maximum, 0.0);
}

TEST(ProbaChecker, TheBoxFormCountsRunsThatNeverMeetTheNegatedFormula)
{
    UniformDelay model(PROPERTY_PROBA_BOX_ESTIMATE);
    // The goal is the negated formula, so a goal that never holds makes each box run a success.
    // Nothing is reached, hence no time to record and no histogram bucket.
    model.goal = constant(0);
    ASSERT_TRUE(model.run());
    EXPECT_EQ(model.job->estimate.estimate, 1.0);
    EXPECT_EQ(model.job->histogram.bucketCount, 0u);
}

TEST(ProbaChecker, SomeTraceKeepsAReachingRunEndingAtTheGoal)
{
    RandomGenerator::setSeedCounter(3);
    UniformDelay model;
    model.traceOption = 1;
    ASSERT_TRUE(model.run());
    ASSERT_NE(model.job->concreteTrace, nullptr);
    const ConcreteState* end = model.job->concreteTrace->getState();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->getLocation(0), model.b);
    // The edge to B does not reset x, so its value here is the time at which B was reached.
    EXPECT_LE(end->getClockValue(model.x), 4.0);
}

TEST(ProbaChecker, TheSequentialTestAcceptsAboveAndRejectsBelowTheBound)
{
    struct Case
    {
        double theta;
        bool accepted;
    };
    // The true probability is 0.4. With deltas of 0.05 the indifference regions are [0.15, 0.25]
    // and [0.55, 0.65], so it lies well outside both, once above and once below.
    for (const Case c : {Case{0.2, true}, Case{0.6, false}}) {
        RandomGenerator::setSeedCounter(5);
        UniformDelay model(PROPERTY_PROBA_DIAMOND_THRESHOLD);
        model.options.lowerDelta = model.options.upperDelta = 0.05;
        EXPECT_EQ(model.run(c.theta), c.accepted) << c.theta;
        // Successes are counted in estimation only.
        EXPECT_EQ(model.feedback.rfind("(0/", 0), 0u) << model.feedback;
        // Test mode leaves the job's run count alone; the runs made show up only in the feedback.
        EXPECT_EQ(model.job->runCount, 0u);
    }
}

TEST(ProbaChecker, BoundsOutsideTheUnitIntervalAreRefusedBeforeAnyRun)
{
    struct Case
    {
        double theta;
        const char* message;
    };
    // These messages rest on default deltas of 0.01: 0.995 + 0.01 = 1.005 and 0.005 - 0.01 =
    // -0.005.
    for (const Case c : {Case{0.995, "Invalid theta+delta = 1.005"}, Case{0.005, "Invalid theta-delta = -0.005"}}) {
        UniformDelay model(PROPERTY_PROBA_DIAMOND_THRESHOLD);
        try {
            model.run(c.theta);
            ADD_FAILURE() << c.theta;
        } catch (const RuntimeException& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The exception leaves before a result is emitted, so the sink has received nothing.
        EXPECT_EQ(model.sink.count, 0);
    }
}

TEST(ProbaChecker, ParametersWithWhichTheRunsCouldNeverEndAreRefusedBeforeAnyRun)
{
    // Each of these would leave the loop of runs without an end: an interval that can never
    // be narrow enough, a test whose ratio never moves or whose bound lies at infinity.
    struct Case
    {
        double theta;  // <= 0: estimation
        double epsilon, alpha, beta, delta;
        const char* message;
    };
    // Each row sets one parameter to 0 and keeps the others valid, so the message shows which
    // check refused it. The first two rows estimate, the last three test.
    const Case cases[] = {
        {-1.0, 0.0, 0.05, 0.05, 0.01, "Invalid epsilon = 0"},
        {-1.0, 0.05, 0.0, 0.05, 0.01, "Invalid alpha = 0"},
        {0.5, 0.05, 0.05, 0.05, 0.0, "Invalid delta = 0"},
        {0.5, 0.05, 0.0, 0.05, 0.01, "Invalid alpha = 0"},
        {0.5, 0.05, 0.05, 0.0, 0.01, "Invalid beta = 0"},
    };
    for (const Case& c : cases) {
        // The property type has to agree with the mode that theta selects in the checker.
        UniformDelay model(c.theta > 0 ? PROPERTY_PROBA_DIAMOND_THRESHOLD : PROPERTY_PROBA_DIAMOND_ESTIMATE);
        model.options.epsilon = c.epsilon;
        model.options.alpha = c.alpha;
        model.options.beta = c.beta;
        model.options.lowerDelta = model.options.upperDelta = c.delta;
        try {
            model.run(c.theta);
            ADD_FAILURE() << c.message;
        } catch (const RuntimeException& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(model.sink.count, 0) << c.message;
    }
}

TEST(ProbaChecker, ARunThatFailsEndsTheQueryWithTheGeneratorsMessage)
{
    // A waits for x >= 5 under the invariant x <= 2: a time-lock at x = 2.
    UniformDelay model;
    // R shares clock x with P and nothing resets it, so R locks at x = 2 whether or not P has
    // moved by then.
    Process& p = model.net.process("R");
    Location& a = model.net.location(p, "A", atMost(model.x, 2));
    model.net.edge(p, a, a, 0, atLeast(model.x, 5));
    // A goal that never holds and a bound far beyond 2 keep a run from ending before it meets the
    // lock.
    model.goal = constant(0);
    model.job->boundValue = 100;
    EXPECT_FALSE(model.run());
    EXPECT_EQ(model.sink.count, 1);
    EXPECT_FALSE(model.sink.last);
    EXPECT_NE(model.feedback.find("lock"), std::string::npos) << model.feedback;
    EXPECT_EQ(model.job->runCount, 0u);
}

TEST(ProbaChecker, AStopEndsTheLoopAfterTheCurrentRunWithResultFalse)
{
    // The keys are set by hand because `run` has no way to pass STOP. Without a probability bound
    // the checker stays in its initial estimation mode.
    UniformDelay model;
    ProbaChecker checker;
    checker.connect(&model.sink);
    checker.setProperty(pipeline::key::SYSTEM, model.net.system.get());
    checker.setProperty(pipeline::key::JOB, model.job.get());
    checker.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(model.goal));
    checker.setProperty(pipeline::key::FEEDBACK, &model.feedback);
    checker.setProperty(pipeline::key::SMCOPTIONS, &model.options);
    checker.setProperty(pipeline::key::STOP, "interrupted");
    ConcreteState initial = model.net.initialState();
    EXPECT_FALSE(pipeline::runOnce<ConcreteState>(checker, &initial));
    // The stop was set before the start, so the loop makes no run at all and both counts are 0.
    EXPECT_EQ(model.feedback, "(0/0 runs) ");
}

}  // namespace
