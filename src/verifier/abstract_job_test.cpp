/*
 * Checks the job base class through the concrete TestJob and the makeJob helper of the test
 * support. Each test builds its own job, so none depends on another or on their order. Two small
 * helpers turn compiled expressions back into integers, which lets the tests compare the contents
 * and order of the expression list by value.
 */
#include "verifier/abstract_job.h"

#include "model/expressions/expression.h"
#include "model/expressions/visitors.h"
#include "pipeline/trace.h"
#include "storage/statistics.h"
#include "verifier/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using verifier_test::makeJob;
using verifier_test::TestJob;

// Records the values of the constants it visits, in order.
struct ConstantCollector : EmptyExpressionVisitor
{
    void visitConstant(Constant& expression) override { values.push_back(expression.getValue()); }
    std::vector<std::int32_t> values;
};

// A null pointer or another kind of expression records a failure and yields -1, so the calling
// test carries on instead of dereferencing null. The fatal ASSERT macros cannot be used here,
// since they need a function returning void.
std::int32_t constantValue(const std::shared_ptr<Expression>& expression)
{
    const auto constant = std::dynamic_pointer_cast<Constant>(expression);
    EXPECT_NE(constant, nullptr);
    return constant == nullptr ? -1 : constant->getValue();
}

TEST(AbstractJob, ANewJobStartsFromTheDocumentedValues)
{
    const auto job = makeJob(PROPERTY_EF);
    EXPECT_EQ(job->status, JOB_WAITING);
    EXPECT_EQ(job->probability, -1.0);
    EXPECT_EQ(job->estimate, (ConfidenceInterval{0.0, 1.0, 0.5, 0.05}));
    EXPECT_EQ(job->runCount, 0u);
    EXPECT_EQ(job->acceptedCount, 0u);
    EXPECT_EQ(job->histogram.name, "values");
    EXPECT_EQ(job->comparison.label, "values");
    EXPECT_EQ(job->expressionCount(), 0u);
    // Fatal on purpose, as the next line dereferences the pointer; the simulation record below is
    // guarded in the same way.
    ASSERT_NE(job->statistics, nullptr);
    EXPECT_EQ(job->statistics->size(), 0u);
    EXPECT_EQ(job->prefixTrace, nullptr);
    EXPECT_EQ(job->loopTrace, nullptr);

    ASSERT_NE(job->simulation, nullptr);
    EXPECT_EQ(job->simulation->runs, 0u);
    EXPECT_TRUE(job->simulation->series.empty());
    EXPECT_EQ(job->simulation->filter, nullptr);
    EXPECT_FALSE(job->simulation->filterGiven);
    // Both shared records can hand out references to themselves.
    EXPECT_EQ(job->simulation->shared_from_this(), job->simulation);
    EXPECT_EQ(job->statistics->shared_from_this(), job->statistics);
    // This works only for an object owned by a shared pointer, so it also shows that makeJob
    // returns an owned job.
    EXPECT_EQ(job->shared_from_this(), job);
}

TEST(AbstractJob, TakesTheRecordOverAndLeavesTheSourceEmpty)
{
    // The fields are given values other than their defaults, so that one lost on the way, or one
    // left behind in the source, shows up below.
    Property source;
    source.type = PROPERTY_LEADSTO;
    source.line = 7;
    source.formula = TIRNA::expression_t::createConstant(3);
    source.options = {{"--alpha", "0.1"}};
    source.strategyName = "S";
    source.expectation = Expectation{JOB_SATISFIED, 10, 20};
    // The subjections hold plain pointers, so this record is declared before the job and outlives
    // it.
    const Property earlier;
    source.subjections = {&earlier};

    // This job lives on the stack with no shared owner, so nothing in this test may ask it for
    // shared_from_this.
    TestJob job(std::move(source));
    EXPECT_EQ(job.property.type, PROPERTY_LEADSTO);
    EXPECT_EQ(job.property.line, 7u);
    EXPECT_EQ(job.property.formula.getValue(), 3);
    EXPECT_EQ(job.property.strategyName, "S");
    EXPECT_EQ(job.property.expectation, (Expectation{JOB_SATISFIED, 10, 20}));
    EXPECT_EQ(job.property.subjections.size(), 1u);

    // Reading the source after the move is meaningful because the constructor assigns a fresh
    // Property to it. Without that step the expectation checked last would still report a value.
    EXPECT_TRUE(source.formula.empty());
    EXPECT_TRUE(source.options.empty());
    EXPECT_TRUE(source.subjections.empty());
    EXPECT_EQ(source.strategyName, "");
    EXPECT_FALSE(source.expectation.has_value());
}

TEST(AbstractJob, ExpressionListKeepsOrderAndAnswersTruePastItsEnd)
{
    const auto job = makeJob(PROPERTY_SUP);
    const TIRNA::expression_t first = TIRNA::expression_t::createConstant(10);
    job->addExpression(first, std::make_shared<Constant>(10));
    job->addExpression(TIRNA::expression_t::createConstant(20), std::make_shared<Constant>(20));
    // An entry may have a source but no compiled expression; it still counts, which makes the size
    // 3 and the last expression null.
    job->addExpression(TIRNA::expression_t::createConstant(30), nullptr);

    EXPECT_EQ(job->expressionCount(), 3u);
    EXPECT_EQ(job->getSourceExpression(0), first);
    EXPECT_EQ(constantValue(job->getExpression(1)), 20);
    EXPECT_EQ(job->lastExpression(), nullptr);
    // Past the end: a fresh constant true every time, never an error.
    EXPECT_EQ(constantValue(job->getExpression(3)), 1);
    EXPECT_EQ(constantValue(job->getExpression(100)), 1);
    // Both temporaries are alive during the comparison, so different addresses prove two separate
    // objects rather than a reused one.
    EXPECT_NE(job->getExpression(3), job->getExpression(3));

    // Null entries are skipped by visits.
    ConstantCollector collector;
    job->visitExpressions(collector);
    // The third entry has no compiled expression, so 30 is missing from the visited values.
    EXPECT_THAT(collector.values, testing::ElementsAre(10, 20));
}

TEST(AbstractJob, ClearingTheExpressionsEmptiesTheSimulationSeriesOnly)
{
    const auto job = makeJob(PROPERTY_SIMULATE_FILTERED);
    job->addExpression(TIRNA::expression_t::createConstant(1), std::make_shared<Constant>(1));
    SimulationJob& simulation = *job->simulation;
    // Counts other than zero make an unwanted reset visible: 12 runs and 3 accepted must survive
    // the clearing.
    simulation.runs = 12;
    simulation.acceptedRuns = 3;
    simulation.filter = std::make_shared<Constant>(1);
    simulation.filterGiven = true;
    simulation.addSeries("x", std::make_shared<Constant>(0), true);
    // Gives the series a recorded trajectory, so the clearing is tested on a record that already
    // holds results.
    simulation.series.back().trajectories.push_back({{0, 0}, {1.5, 2}});

    job->clearQueryExpressions();
    EXPECT_EQ(job->expressionCount(), 0u);
    // The reference taken earlier is still valid, because clearing empties the series inside the
    // record and does not replace the record.
    EXPECT_TRUE(simulation.series.empty());
    EXPECT_EQ(simulation.runs, 12u);
    EXPECT_EQ(simulation.acceptedRuns, 3u);
    EXPECT_NE(simulation.filter, nullptr);
    EXPECT_TRUE(simulation.filterGiven);
}

TEST(AbstractJob, StatisticalTypes)
{
    // The loop passes both sides of each limit: 4 and 5, 13 and 14, 35 and 36, 39 and 40. The
    // expected ranges are written as numbers, so renumbering the enumerators that the job compares
    // with would fail here.
    for (std::uint32_t type = 0; type <= 45; ++type) {
        const bool statistical = (type >= 5 && type <= 13) || (type >= 36 && type <= 39);
        EXPECT_EQ(makeJob(static_cast<PropertyType>(type))->isStatistical(), statistical) << type;
    }
}

TEST(AbstractJob, ResultsAndTraces)
{
    const auto job = makeJob(PROPERTY_AG);
    job->setResult(JOB_MAYBE_UNSATISFIED);
    EXPECT_EQ(job->status, JOB_MAYBE_UNSATISFIED);

    // Two distinct objects are needed: shared pointers compare by address, so prefix and loop
    // stored the wrong way round would be noticed.
    const auto prefix = std::make_shared<NullTrace>();
    const auto loop = std::make_shared<NullTrace>();
    job->setTraces(prefix, loop);
    EXPECT_EQ(job->prefixTrace, prefix);
    EXPECT_EQ(job->loopTrace, loop);
    // Null replaces an earlier trace instead of leaving it in place.
    job->setTraces(nullptr, nullptr);
    EXPECT_EQ(job->prefixTrace, nullptr);
}

}  // namespace
