#include "smc/checkers/proba_e_checker.h"

#include "pipeline/properties.h"
#include "simulator/concrete_trace.h"
#include "simulator/test_network.h"
#include "smc/checkers/checker_test_support.h"
#include "verifier/test_support.h"
#include "verifier/verification_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace simulator::testing;
using checker_test::inLocation;
using checker_test::ResultSink;

// A job that calls back on every tick, so that a test can stop the checker mid-way.
class CallbackJob final : public AbstractJob
{
public:
    using AbstractJob::AbstractJob;
    void resetLoadStatistic() override {}
    void tick() override
    {
        ++ticks;
        if (onTick)
            onTick(ticks);
    }
    [[noreturn]] void fail(const std::string& message) override { throw std::runtime_error(message); }

    int ticks = 0;
    std::function<void(int)> onTick;
};

std::shared_ptr<CallbackJob> makeJob()
{
    Property record;
    record.type = PROPERTY_PROBA_EXPECTED;
    return std::make_shared<CallbackJob>(std::move(record));
}

// E[<=bound; runs](max: observed) on a network, by one fresh checker.
struct Expectation
{
    Expectation(std::int32_t runs, std::int32_t timeBound)
    {
        job->runs = runs;
        job->maximise = 1;
        job->boundKind = 1;
        job->boundValue = timeBound;
    }

    // The global time as a clock: the expression denotes clock 1, the time clock.
    void observeTime()
    {
        observed = constant(static_cast<std::int32_t>(net.system->timeClockIndex));
        job->boundIsClock = true;
    }

    // As the engine does, the job's first entry is the observed expression.
    bool run()
    {
        job->addExpression(source, observed);
        checker.connect(&sink);
        const checker_test::QueryKeys keys{.system = net.system.get(),
                                           .silent = silent,
                                           .job = job.get(),
                                           .expression = observed,
                                           .feedback = &feedback,
                                           .options = &options,
                                           .traceOption = traceOption};
        checker_test::setQueryKeys(checker, keys);
        ConcreteState initial = net.initialState();
        return pipeline::runOnce<ConcreteState>(checker, &initial);
    }

    Network net;
    std::shared_ptr<Expression> observed;
    TIRNA::expression_t source;
    std::shared_ptr<CallbackJob> job = makeJob();
    VerificationOptions options;
    bool silent = true;
    std::uint8_t traceOption = 0;
    std::string feedback;
    ResultSink sink;
    ProbaEChecker checker;
};

// One process that never moves: every run lets time pass up to the bound in one delay.
struct StillNetwork : Expectation
{
    StillNetwork(std::int32_t runs, std::int32_t timeBound) : Expectation(runs, timeBound)
    {
        Process& p = net.process("P");
        net.location(p, "A");
        observeTime();
    }
};

// P leaves A for B after a delay drawn uniformly in [0, 10]; observed: 1 in B, 0 in A.
struct UniformMove : Expectation
{
    UniformMove(std::int32_t runs, std::int32_t timeBound) : Expectation(runs, timeBound)
    {
        x = net.clock("x");
        Process& p = net.process("P");
        Location& a = net.location(p, "A", atMost(x, 10));
        b = &net.location(p, "B");
        net.edge(p, a, *b);
        observed = inLocation(0, *b);
    }
    std::uint32_t x;
    Location* b;
};

TEST(ProbaEChecker, TheMaximumOfTheTimeOverABoundedRunIsTheBound)
{
    StillNetwork query(4, 10);
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.sink.count, 1);
    EXPECT_TRUE(query.sink.last);
    EXPECT_EQ(query.job->values, (std::vector<double>{10, 10, 10, 10}));
    // A constant sample has an interval of width 0.
    EXPECT_EQ(query.job->estimate.lower, 10.0);
    EXPECT_EQ(query.job->estimate.upper, 10.0);
    EXPECT_EQ(query.job->estimate.estimate, 10.0);
    EXPECT_EQ(query.feedback, "(4 runs) ");
}

TEST(ProbaEChecker, TheMinimumOfTheTimeIsItsStartValue)
{
    StillNetwork query(3, 10);
    query.job->maximise = 0;
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.job->values, (std::vector<double>{0, 0, 0}));
}

TEST(ProbaEChecker, ASingleRunGivesTheDegenerateInterval)
{
    StillNetwork query(1, 7);
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.job->estimate, (ConfidenceInterval{7, 7, 7, 1}));
}

TEST(ProbaEChecker, NoRunsLeaveTheJobUntouched)
{
    StillNetwork query(0, 10);
    ASSERT_TRUE(query.run());
    EXPECT_TRUE(query.sink.last);
    EXPECT_EQ(query.feedback, "(0 runs) ");
    EXPECT_TRUE(query.job->values.empty());
    EXPECT_EQ(query.job->estimate, ConfidenceInterval{});
    EXPECT_EQ(query.job->histogram.bucketCount, 0u);
}

TEST(ProbaEChecker, AnExpressionThatNeverChangesHasAnIntervalOfWidthZero)
{
    StillNetwork query(5, 10);
    query.observed = constant(7);
    query.job->boundIsClock = false;
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.job->estimate.lower, 7.0);
    EXPECT_EQ(query.job->estimate.upper, 7.0);
    EXPECT_EQ(query.job->histogram.runs, 5u);
}

TEST(ProbaEChecker, ValuesChangedByTransitionsAreSeen)
{
    // Within time 20 every run reaches B: the largest value is 1, the smallest 0.
    struct Case
    {
        std::int32_t maximise;
        double value;
    };
    for (const Case c : {Case{1, 1.0}, Case{0, 0.0}}) {
        RandomGenerator::setSeedCounter(11);
        UniformMove query(6, 20);
        query.job->maximise = c.maximise;
        ASSERT_TRUE(query.run());
        EXPECT_EQ(query.job->values, std::vector<double>(6, c.value)) << c.maximise;
    }
}

TEST(ProbaEChecker, AValueHeldBetweenTwoTransitionsIsSeen)
{
    // P sets v to 5 at time 1 and back to 0 at time 2: only the value taken after the first
    // transition shows the maximum.
    StillNetwork query(2, 10);
    query.net = Network();
    const std::uint32_t x = query.net.clock("x");
    auto v = query.net.system->addStateVariable("v", 0, 10, 0, false);
    Process& p = query.net.process("P");
    Location& a = query.net.location(p, "A", atMost(x, 1));
    Location& b = query.net.location(p, "B", atMost(x, 2));
    Location& c = query.net.location(p, "C");
    const auto assign = [](std::int32_t value) {
        return scripted([value](EvaluationContext& context) {
            context.setInt(0, value);
            return 1;
        });
    };
    query.net.edge(p, a, b, 0, atLeast(x, 1)).update = assign(5);
    query.net.edge(p, b, c, 0, atLeast(x, 2)).update = assign(0);
    query.observed = v;
    query.job->boundIsClock = false;
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.job->values, (std::vector<double>{5, 5}));
}

TEST(ProbaEChecker, AStepBoundEndsTheRunAfterThatManyTransitions)
{
    // A self-loop enabled exactly at x = 1 (x is never reset): the first transition comes at
    // time 1 and the others follow without delay, so the run's time never passes 1.
    StillNetwork query(3, 0);
    query.net = Network();
    const std::uint32_t x = query.net.clock("x");
    Process& p = query.net.process("P");
    Location& a = query.net.location(p, "A", atMost(x, 1));
    query.net.edge(p, a, a, 0, atLeast(x, 1));
    query.observeTime();
    query.job->boundKind = 0;
    query.job->boundValue = 4;
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.job->values, (std::vector<double>{1, 1, 1}));
}

TEST(ProbaEChecker, TheHistogramIsTitledByTheKindAndTheExpression)
{
    StillNetwork query(2, 10);
    query.source = TIRNA::expression_t::createConstant(3);
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.job->histogram.name, "max: 3");
}

TEST(ProbaEChecker, AStopDuringARunEndsTheLoopAfterItWithoutASummary)
{
    StillNetwork query(10, 10);
    query.silent = false;
    // One delay per run: the third tick comes from the third run.
    query.job->onTick = [&query](int ticks) {
        if (ticks == 3)
            query.checker.setProperty(pipeline::key::STOP, "interrupted");
    };
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.feedback, "(3 runs) ");
    EXPECT_TRUE(query.job->values.empty());
}

TEST(ProbaEChecker, ARunThatFailsEndsTheQueryWithTheGeneratorsMessage)
{
    // A waits for x >= 5 under the invariant x <= 2: a time-lock at x = 2.
    StillNetwork query(3, 10);
    const std::uint32_t x = query.net.clock("x");
    Process& r = query.net.process("R");
    Location& a = query.net.location(r, "A", atMost(x, 2));
    query.net.edge(r, a, a, 0, atLeast(x, 5));
    EXPECT_FALSE(query.run());
    EXPECT_FALSE(query.sink.last);
    EXPECT_NE(query.feedback.find("lock"), std::string::npos) << query.feedback;
    EXPECT_TRUE(query.job->values.empty());
}

TEST(ProbaEChecker, ADiagnosticTraceKeepsTheLastRunUpToItsEnd)
{
    for (std::uint8_t option : {0, 1, 2}) {
        StillNetwork query(3, 10);
        query.traceOption = option;
        ASSERT_TRUE(query.run());
        if (option == 0) {
            EXPECT_EQ(query.job->concreteTrace, nullptr);
            continue;
        }
        ASSERT_NE(query.job->concreteTrace, nullptr) << int(option);
        const ConcreteState* end = query.job->concreteTrace->getState();
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->getClockValue(query.net.system->timeClockIndex), 10.0);
    }
}

}  // namespace
