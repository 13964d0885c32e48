#include "smc/checkers/proba_mitl.h"

#include "pipeline/properties.h"
#include "smc/checkers/checker_test_support.h"
#include "simulator/concrete_trace.h"
#include "simulator/test_network.h"
#include "smc/statistics.h"
#include "verifier/test_support.h"
#include "verifier/verification_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace simulator::testing;
using Ptr = MitlExpr::Ptr;

// A job that can act when the checker ticks it.
class CallingJob : public verifier_test::TestJob
{
public:
    using TestJob::TestJob;
    void tick() override
    {
        TestJob::tick();
        if (onTick)
            onTick();
    }
    std::function<void()> onTick;
};

Ptr inLocation(std::uint64_t process, const Location& location)
{
    auto predicate = scripted([process, &location](EvaluationContext& context) {
        return context.getConcreteState()->getLocation(process) == &location;
    });
    return std::make_shared<MitlAtom>(predicate, TIRNA::expression_t::createConstant(1));
}

Ptr trueAtom() { return std::make_shared<MitlAtom>(constant(1), TIRNA::expression_t::createConstant(1)); }
Ptr falseAtom() { return std::make_shared<MitlAtom>(constant(0), TIRNA::expression_t::createConstant(0)); }

// <>[a;b] q
Ptr eventually(Ptr q, double a, double b) { return std::make_shared<MitlUntil>(trueAtom(), std::move(q), a, b); }
// [][a;b] q
Ptr always(Ptr q, double a, double b) { return std::make_shared<MitlRelease>(falseAtom(), std::move(q), a, b); }

// A network with its MITL query and the options of one checker run.
struct Query
{
    Query()
    {
        Property record;
        record.type = PROPERTY_MITL;
        job = std::make_shared<CallingJob>(std::move(record));
        x = net.clock("x");
    }

    bool run()
    {
        ProbaMitl checker;
        running = &checker;
        checker.connect(&sink);
        checker.setProperty(pipeline::key::SYSTEM, net.system.get());
        checker.setProperty(pipeline::key::SILENT, &silent);
        checker.setProperty(pipeline::key::JOB, job.get());
        checker.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(formula));
        checker.setProperty(pipeline::key::FEEDBACK, &feedback);
        checker.setProperty(pipeline::key::SMCOPTIONS, &options);
        checker.setProperty(pipeline::key::OPTIONTRACE, &traceOption);
        ConcreteState initial = net.initialState();
        const bool result = pipeline::runOnce<ConcreteState>(checker, &initial);
        running = nullptr;
        return result;
    }

    Network net;
    std::uint32_t x = 0;
    Ptr formula;
    std::shared_ptr<CallingJob> job;
    VerificationOptions options;
    bool silent = true;
    std::uint8_t traceOption = 0;
    std::string feedback;
    checker_test::ResultSink sink;
    ProbaMitl* running = nullptr;
};

// P moves from A to B at exactly time 3 and stays there.
struct EnteredAtThree : Query
{
    EnteredAtThree()
    {
        Process& p = net.process("P");
        a = &net.location(p, "A", atMost(x, 3));
        b = &net.location(p, "B");
        net.edge(p, *a, *b, 0, atLeast(x, 3));
    }
    Location* a;
    Location* b;
};

// P moves from A to B after a delay drawn uniformly from [0, 10].
struct UniformDelay : Query
{
    UniformDelay()
    {
        Process& p = net.process("P");
        Location& a = net.location(p, "A", atMost(x, 10));
        b = &net.location(p, "B");
        net.edge(p, a, *b);
        formula = eventually(inLocation(0, *b), 0, 20);
    }
    Location* b;
};

// P moves from A to B at exactly time 1 and from B to C at exactly time 3; C has no edge.
struct MovesAtOneAndThree : Query
{
    MovesAtOneAndThree()
    {
        Process& p = net.process("P");
        a = &net.location(p, "A", atMost(x, 1));
        b = &net.location(p, "B", atMost(x, 3));
        c = &net.location(p, "C");
        net.edge(p, *a, *b, 0, atLeast(x, 1));
        net.edge(p, *b, *c, 0, atLeast(x, 3));
    }
    Location* a;
    Location* b;
    Location* c;
};

Ptr next(Ptr p) { return std::make_shared<MitlNext>(std::move(p)); }

TEST(ProbaMitl, NextCountsTransitionsNotDelaysNorTheInstantBeforeAMove)
{
    // Derived by hand from the run A -(t=1)-> B -(t=3)-> C: X p reads the state after the
    // next transition, X X p the one after the second; a delay, and the state A a delay
    // reaches at t = 1 before the move, are no steps of X.
    struct Case
    {
        const char* name;
        std::function<Ptr(MovesAtOneAndThree&)> formula;
        bool holds;
    };
    const Case cases[] = {
        {"X B", [](MovesAtOneAndThree& q) { return next(inLocation(0, *q.b)); }, true},
        {"X X C", [](MovesAtOneAndThree& q) { return next(next(inLocation(0, *q.c))); }, true},
        {"X X B", [](MovesAtOneAndThree& q) { return next(next(inLocation(0, *q.b))); }, false},
        // No third transition ever comes.
        {"X X X C", [](MovesAtOneAndThree& q) { return next(next(next(inLocation(0, *q.c)))); }, false},
        // At t = 0 the next transition leads to B.
        {"<>[0,0] X B", [](MovesAtOneAndThree& q) { return eventually(next(inLocation(0, *q.b)), 0, 0); }, true},
        // Right after the first move (t = 1, in B) the next transition leads to C; A held before.
        {"A U[0,2] X C",
         [](MovesAtOneAndThree& q) {
             return std::make_shared<MitlUntil>(inLocation(0, *q.a), next(inLocation(0, *q.c)), 0, 2);
         },
         true},
        // The window at t = 1 makes the state A reached there an instant of its own: it uses up
        // no X.
        {"<>[1,1] A && X X C",
         [](MovesAtOneAndThree& q) {
             return std::make_shared<MitlConj>(eventually(inLocation(0, *q.a), 1, 1),
                                               next(next(inLocation(0, *q.c))));
         },
         true},
        {"X (<>[0,1] B && X C)",
         [](MovesAtOneAndThree& q) {
             return next(std::make_shared<MitlConj>(eventually(inLocation(0, *q.b), 0, 1), next(inLocation(0, *q.c))));
         },
         true},
    };
    for (const Case& c : cases) {
        MovesAtOneAndThree query;
        query.formula = c.formula(query);
        query.options.alpha = query.options.epsilon = 0.1;
        ASSERT_TRUE(query.run()) << c.name;
        EXPECT_EQ(query.job->acceptedCount, c.holds ? query.job->runCount : 0u) << c.name;
    }
}

TEST(ProbaMitl, TheRunCountFollowsTheChernoffHoeffdingBound)
{
    struct Case
    {
        double alpha, epsilon;
        std::uint64_t runs;
    };
    for (const Case c : {Case{0.05, 0.05, 738}, Case{1, 1, 1}}) {
        EnteredAtThree query;
        query.formula = eventually(inLocation(0, *query.b), 2, 4);
        query.options.alpha = c.alpha;
        query.options.epsilon = c.epsilon;
        EXPECT_TRUE(query.run());
        EXPECT_EQ(query.job->runCount, c.runs);
        EXPECT_EQ(query.feedback, "(" + std::to_string(c.runs) + " runs) ");
        EXPECT_EQ(query.sink.count, 1);
        EXPECT_TRUE(query.sink.last);
    }
}

TEST(ProbaMitl, WindowsAroundTheMomentOfEntryDecideEveryRunAlike)
{
    struct Case
    {
        const char* name;
        std::function<Ptr(EnteredAtThree&)> formula;
        bool holds;
    };
    const Case cases[] = {
        {"<>[2,4] B", [](EnteredAtThree& q) { return eventually(inLocation(0, *q.b), 2, 4); }, true},
        {"<>[3,3] B", [](EnteredAtThree& q) { return eventually(inLocation(0, *q.b), 3, 3); }, true},
        {"<>[0,2] B", [](EnteredAtThree& q) { return eventually(inLocation(0, *q.b), 0, 2); }, false},
        {"<>[4,6] A", [](EnteredAtThree& q) { return eventually(inLocation(0, *q.a), 4, 6); }, false},
        {"[][0,2] A", [](EnteredAtThree& q) { return always(inLocation(0, *q.a), 0, 2); }, true},
        {"[][0,4] A", [](EnteredAtThree& q) { return always(inLocation(0, *q.a), 0, 4); }, false},
        {"A U[0,5] B", [](EnteredAtThree& q) {
             return std::make_shared<MitlUntil>(inLocation(0, *q.a), inLocation(0, *q.b), 0, 5);
         }, true},
    };
    for (const Case& c : cases) {
        EnteredAtThree query;
        query.formula = c.formula(query);
        query.options.alpha = query.options.epsilon = 0.1;
        ASSERT_TRUE(query.run()) << c.name;
        const AbstractJob& job = *query.job;
        EXPECT_EQ(job.runCount, 150u) << c.name;
        EXPECT_EQ(job.acceptedCount, c.holds ? job.runCount : 0u) << c.name;
        EXPECT_EQ(job.estimate, proportionConfidenceInterval(job.runCount, job.acceptedCount, 0.1)) << c.name;
        EXPECT_EQ(job.estimate.upper, c.holds ? 1.0 : job.estimate.upper) << c.name;
        EXPECT_EQ(job.estimate.lower, c.holds ? job.estimate.lower : 0.0) << c.name;
        EXPECT_EQ(job.histogram.samples.size(), job.acceptedCount) << c.name;
    }
}

TEST(ProbaMitl, SatisfyingRunsGiveTheHistogramOfTheirDurations)
{
    EnteredAtThree query;
    query.formula = eventually(inLocation(0, *query.b), 2, 4);
    query.options.alpha = query.options.epsilon = 0.2;
    ASSERT_TRUE(query.run());
    const FrequencyData& histogram = query.job->histogram;
    EXPECT_EQ(histogram.name, "run duration in time");
    EXPECT_EQ(histogram.runs, query.job->runCount);
    EXPECT_EQ(histogram.runsWithoutSample, 0u);
    EXPECT_EQ(histogram.samples, std::vector<double>(query.job->runCount, 3.0));
    EXPECT_TRUE(histogram.drawable());
}

TEST(ProbaMitl, AFormulaNeverSatisfiedLeavesNoSample)
{
    EnteredAtThree query;
    query.formula = eventually(inLocation(0, *query.b), 0, 2);
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.job->runCount, 738u);
    EXPECT_EQ(query.job->acceptedCount, 0u);
    EXPECT_TRUE(query.job->histogram.samples.empty());
    EXPECT_FALSE(query.job->histogram.drawable());
    EXPECT_EQ(query.job->estimate.estimate, 0.0);
}

TEST(ProbaMitl, AStopCountsTheRunsMadeAndTheHistogramTotalsThem)
{
    EnteredAtThree query;
    query.formula = eventually(inLocation(0, *query.b), 2, 4);
    query.silent = false;
    // Each run is ticked twice, on its delay to time 2, where the window opens, and on the
    // rest of its delay to time 3; the ninth tick stops the query, whose fifth run then ends
    // undecided.
    query.job->onTick = [&query] {
        if (query.job->ticks == 9)
            query.running->setProperty(pipeline::key::STOP, "stop");
    };
    EXPECT_TRUE(query.run());
    const AbstractJob& job = *query.job;
    EXPECT_EQ(job.runCount, 5u);
    EXPECT_EQ(job.acceptedCount, 4u);
    EXPECT_EQ(job.estimate, proportionConfidenceInterval(5, 4, 0.05));
    EXPECT_EQ(job.histogram.runs, 5u);
    EXPECT_EQ(job.histogram.runsWithoutSample, 1u);
    EXPECT_EQ(query.feedback, "(5 runs) ");
}

TEST(ProbaMitl, ATimeLockEndsTheQueryWithItsMessageAndNoEstimate)
{
    // A waits for x >= 5 under the invariant x <= 2: a time-lock at x = 2, before the formula
    // can be decided.
    Query query;
    Process& p = query.net.process("P");
    Location& a = query.net.location(p, "A", atMost(query.x, 2));
    Location& b = query.net.location(p, "B");
    query.net.edge(p, a, b, 0, atLeast(query.x, 5));
    query.formula = eventually(inLocation(0, b), 0, 10);
    query.job->runCount = 99;
    EXPECT_FALSE(query.run());
    EXPECT_EQ(query.sink.count, 1);
    EXPECT_FALSE(query.sink.last);
    EXPECT_NE(query.feedback.find("lock"), std::string::npos) << query.feedback;
    EXPECT_EQ(query.job->runCount, 99u);
    EXPECT_EQ(query.job->estimate, ConfidenceInterval{});
    EXPECT_FALSE(query.job->histogram.drawable());
}

TEST(ProbaMitl, TraceOptionsKeepTheFirstOrTheEarliestSatisfyingRun)
{
    for (const std::uint8_t option : {0, 1, 2}) {
        RandomGenerator::setSeedCounter(11);
        UniformDelay query;
        query.options.alpha = query.options.epsilon = 0.2;
        query.traceOption = option;
        query.job->concreteTrace = std::make_shared<ConcreteTrace>(query.net.initialState());
        ASSERT_TRUE(query.run());
        const std::shared_ptr<ConcreteTrace>& trace = query.job->concreteTrace;
        if (option == 0) {
            EXPECT_EQ(trace, nullptr);
            continue;
        }
        ASSERT_NE(trace, nullptr);
        const std::vector<double>& durations = query.job->histogram.samples;
        ASSERT_GT(durations.size(), 1u);
        const double expected =
            option == 1 ? durations.front() : *std::min_element(durations.begin(), durations.end());
        ASSERT_NE(trace->getState(), nullptr);
        EXPECT_EQ(trace->getState()->getClockValue(query.net.system->timeClockIndex), expected) << int(option);
        EXPECT_EQ(trace->getState()->getLocation(0), query.b);
    }
}

}  // namespace
