#include "verifier/checker/model_checker.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/trace.h"
#include "tirna/loading/loaders.h"
#include "verifier/checker/checker_test_support.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/property_builder.h"
#include "verifier/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

// The model checker's frame (preparation, dispatch, runs, reports, stops) over the
// stand-ins of checker_test_support.h.

namespace {

using verifier_test::TestJob;
using namespace checker_test;

class ModelCheckerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        script = Script();
        options.seed = 1;
        ASSERT_TRUE(loadXTAString("clock x; int v;\nprocess P() { state A; init A; }\nsystem P;\n", &document, true));
    }

    void TearDown() override { running = nullptr; }

    std::shared_ptr<ScriptedChecker> makeChecker(FakeCompiler* compiler = nullptr)
    {
        auto checker = std::make_shared<ScriptedChecker>(
            document, options, [compiler](TIRNA::TimedAutomataSystem&) -> std::unique_ptr<ModelCompiler> {
                auto made = std::make_unique<FakeCompiler>();
                if (compiler != nullptr) {
                    made->failWith = compiler->failWith;
                    made->nonIntegerClockInit = compiler->nonIntegerClockInit;
                    made->differenceInvariant = compiler->differenceInvariant;
                }
                return made;
            });
        running = checker.get();
        return checker;
    }

    std::shared_ptr<TestJob> jobFor(const char* query)
    {
        PropertyBuilder builder(document, nullptr);
        builder.parse(query);
        EXPECT_FALSE(document.hasErrors()) << query;
        Property record = builder.getProperties().back();
        return std::make_shared<TestJob>(std::move(record));
    }

    // Runs the query on a fresh, initialised checker.
    std::shared_ptr<TestJob> checked(const char* query)
    {
        auto checker = makeChecker();
        checker->initialise();
        auto job = jobFor(query);
        checker->check(job);
        return job;
    }

    TIRNA::TimedAutomataSystem document;
    VerificationOptions options;
};

TEST_F(ModelCheckerTest, AGoalThatHoldsInitiallyIsFoundAtTheRoot)
{
    script.goalInitially = true;
    options.traceKind = 1;
    auto checker = makeChecker();
    checker->initialise();
    auto job = jobFor("E<> P.A");
    checker->check(job);
    EXPECT_EQ(checker->lastResult, (CheckResult{true, 0, -1}));
    EXPECT_EQ(job->status, JOB_SATISFIED);
    ASSERT_NE(job->prefixTrace, nullptr);
    EXPECT_EQ(job->prefixTrace->size(), 0u);
}

TEST_F(ModelCheckerTest, ASafetyQueryWithoutViolationHoldsOrMayHold)
{
    EXPECT_EQ(checked("A[] x >= 0")->status, JOB_SATISFIED);
    options.stateRepresentation = 2;
    EXPECT_EQ(checked("A[] x >= 0")->status, JOB_MAYBE_SATISFIED);
    script.goalInitially = true;
    EXPECT_EQ(checked("A[] x >= 0")->status, JOB_UNSATISFIED);
}

TEST_F(ModelCheckerTest, ReachabilityQueriesReuseThePreparedSearch)
{
    auto checker = makeChecker();
    checker->initialise();
    EXPECT_EQ(script.stagesMade, 1);
    checker->check(jobFor("E<> P.A"));
    checker->check(jobFor("E<> P.A"));
    EXPECT_EQ(script.stagesMade, 2);
    options.stateRepresentation = 2;
    auto bitStates = makeChecker();
    bitStates->initialise();
    bitStates->check(jobFor("E<> P.A"));
    bitStates->check(jobFor("E<> P.A"));
    EXPECT_EQ(script.stagesMade, 5);
}

// A difference constraint in the model rules out keeping a search: every query, not only
// the first, finds the model's difference constraints.
TEST_F(ModelCheckerTest, AModelWithDifferenceConstraintsPreparesEveryQueryAfresh)
{
    for (const bool differences : {false, true}) {
        script = Script();
        FakeCompiler compiler;
        compiler.differenceInvariant = differences;
        auto checker = makeChecker(&compiler);
        checker->initialise();
        for (int query = 0; query < 3; ++query)
            checker->check(jobFor("E<> P.A"));
        EXPECT_EQ(script.stagesMade, differences ? 4 : 2) << differences;
    }
}

TEST_F(ModelCheckerTest, AQueryRefusedForTheFastestTraceLeavesTheCompiledModel)
{
    // A model with clock differences loads under the fastest-trace criterion; a search that
    // would need the fastest trace is refused, and the queries around it are answered on the
    // same compiled System.
    FakeCompiler compiler;
    compiler.differenceInvariant = true;
    options.traceKind = 2;
    options.traceCriterion = 1;
    auto checker = makeChecker(&compiler);
    checker->initialise();
    ASSERT_TRUE(checker->isCompiled());
    const System* compiled = checker->getSystem().get();
    try {
        checker->check(jobFor("E<> P.A"));
        FAIL() << "no exception";
    } catch (const SystemException& error) {
        EXPECT_STREQ(error.what(), "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
    }
    checker->releaseQuery();
    EXPECT_EQ(checker->getSystem().get(), compiled);
    auto liveness = jobFor("E[] P.A");
    checker->check(liveness);
    EXPECT_NE(liveness->status, JOB_ERROR);
    EXPECT_EQ(checker->getSystem().get(), compiled);
}

TEST_F(ModelCheckerTest, ReleasingAQueryKeepsThePreparedSearchForTheNext)
{
    auto checker = makeChecker();
    checker->initialise();
    checker->check(jobFor("E<> P.A"));
    checker->releaseQuery();
    auto job = jobFor("A[] x >= 0");
    checker->check(job);
    EXPECT_EQ(job->status, JOB_SATISFIED);
    EXPECT_EQ(script.stagesMade, 2);
}

// A search that failed or was stopped leaves its stores half explored, and one that began
// at a client's state stored states the initial state may not reach: the next query
// prepares a search of its own.
TEST_F(ModelCheckerTest, OnlyASearchThatRanToItsEndFromTheInitialStateIsReused)
{
    auto checker = makeChecker();
    checker->initialise();
    checker->check(jobFor("E<> P.A"));
    EXPECT_EQ(script.stagesMade, 2);

    script.failWith = "Division by zero";
    auto failed = jobFor("E<> P.A");
    checker->check(failed);
    EXPECT_EQ(failed->status, JOB_ERROR);
    document.getErrors().clear();
    script.failWith = nullptr;
    checker->check(jobFor("E<> P.A"));
    EXPECT_EQ(script.stagesMade, 3);

    script.interrupt = true;
    EXPECT_THROW(checker->check(jobFor("E<> P.A")), RuntimeException);
    script.interrupt = false;
    checker->check(jobFor("E<> P.A"));
    EXPECT_EQ(script.stagesMade, 4);

    auto fromState = jobFor("E<> P.A");
    fromState->startState = checker_services::makeStartState(*checker->getSystem(), nullptr);
    checker->check(fromState);
    EXPECT_EQ(script.stagesMade, 5);
    checker->check(jobFor("E<> P.A"));
    EXPECT_EQ(script.stagesMade, 6);
    checker->check(jobFor("E<> P.A"));
    EXPECT_EQ(script.stagesMade, 6);
}

TEST_F(ModelCheckerTest, ASupQueryOverAnUnboundedClock)
{
    auto checker = makeChecker();
    checker->initialise();
    auto job = jobFor("sup: x, v");
    checker->check(job);
    EXPECT_EQ(job->status, JOB_SATISFIED);
    EXPECT_EQ(checker->getMessage(), "sup{true}:\nx < inf\nv <= 0\n");
}

TEST_F(ModelCheckerTest, SearchOrdersByCostNeedACriterion)
{
    options.searchOrder = 3;
    auto checker = makeChecker();
    try {
        checker->initialise();
        FAIL() << "no exception";
    } catch (const SystemException& error) {
        EXPECT_STREQ(error.what(),
                     "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
    }
    EXPECT_THROW(checker->getSystem(), RuntimeException);

    options.traceKind = 2;
    options.traceCriterion = 1;
    makeChecker()->initialise();
}

TEST_F(ModelCheckerTest, RandomizedExplorationOnlyForSafetyAndReachability)
{
    options.exploration = 1;
    auto checker = makeChecker();
    checker->initialise();
    auto job = jobFor("E[] x >= 0");
    try {
        checker->check(job);
        FAIL() << "no exception";
    } catch (const LogicError& error) {
        EXPECT_STREQ(error.what(), "Randomized exploration is supported only for A[] and E<> queries.");
    }
}

TEST_F(ModelCheckerTest, AnInterruptedReachabilitySearchEndsWithTheReason)
{
    script.goalInitially = true;
    script.interrupt = true;
    auto checker = makeChecker();
    checker->initialise();
    auto job = jobFor("E<> P.A");
    try {
        checker->check(job);
        FAIL() << "no exception";
    } catch (const RuntimeException& error) {
        EXPECT_STREQ(error.what(), "Interruped by the user");
    }
    EXPECT_EQ(job->status, JOB_RUNNING);
}

// The job's first progress report comes before the check: a stop asked for there ends every
// kind of query before its search starts, and lasts for that query only.
TEST_F(ModelCheckerTest, AStopAskedForBeforeTheCheckEndsTheQueryBeforeItsSearch)
{
    script.goalInitially = true;
    auto checker = makeChecker();
    checker->initialise();
    for (const char* query : {"E<> P.A", "A[] P.A", "A<> P.A", "P.A --> P.A", "sup: v"}) {
        auto job = jobFor(query);
        job->stopped = "Interruped by the user";
        try {
            checker->check(job);
            ADD_FAILURE() << query << ": no exception";
        } catch (const RuntimeException& error) {
            EXPECT_STREQ(error.what(), "Interruped by the user") << query;
        }
        EXPECT_EQ(script.searchesRun, 0) << query;
    }
    auto job = jobFor("E<> P.A");
    checker->check(job);
    EXPECT_EQ(job->status, JOB_SATISFIED);
    EXPECT_EQ(script.searchesRun, 1);
}

// A liveness search that is interrupted must not present what its sink holds as a verdict:
// here the sink holds a counterexample, which would read as "unsatisfied".
TEST_F(ModelCheckerTest, AnInterruptedLivenessSearchIsNoVerdict)
{
    script.goalInitially = true;
    script.interrupt = true;
    auto checker = makeChecker();
    checker->initialise();
    auto job = jobFor("A<> P.A");
    EXPECT_THROW(checker->check(job), RuntimeException);
    EXPECT_EQ(job->status, JOB_RUNNING);

    script.interrupt = false;
    job = jobFor("A<> P.A");
    checker->check(job);
    EXPECT_EQ(job->status, JOB_UNSATISFIED);
}

TEST_F(ModelCheckerTest, TestModeJudgesTheResult)
{
    options.testAlpha = 0.01;
    auto checker = makeChecker();
    checker->initialise();
    auto job = jobFor("A[] x >= 0");
    job->property.expectation = Expectation{JOB_MAYBE_SATISFIED};
    testing::internal::CaptureStdout();
    checker->check(job);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " -- Test passed.\n");

    script.goalInitially = true;
    job = jobFor("A[] x >= 0");
    job->property.expectation = Expectation{JOB_SATISFIED};
    testing::internal::CaptureStdout();
    checker->check(job);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " -- Test failed: expected \"satisfied\", got \"unsatisfied\".\n");
}

TEST_F(ModelCheckerTest, FaultsOfTheModelBecomeDocumentErrors)
{
    FakeCompiler failing;
    failing.failWith = "$Out_of_range";
    auto checker = makeChecker(&failing);
    checker->initialise();
    ASSERT_EQ(document.getErrors().size(), 1u);
    EXPECT_EQ(document.getErrors()[0].message, "$Out_of_range");
    EXPECT_THROW(checker->getSystem(), RuntimeException);
}

TEST_F(ModelCheckerTest, AClockStartingOffTheIntegersRulesOutSymbolicQueries)
{
    FakeCompiler fractional;
    fractional.nonIntegerClockInit = true;
    auto checker = makeChecker(&fractional);
    checker->initialise();
    auto job = jobFor("E<> P.A");
    try {
        checker->check(job);
        FAIL() << "no exception";
    } catch (const SystemException& error) {
        EXPECT_STREQ(error.what(), "$Property_cannot_be_checked_on_this_system");
    }
    EXPECT_EQ(job->status, JOB_WAITING);
}

// Every option text is taken; one that changes how states are stored drops the stored
// search, so the next query searches afresh, and keeps the compiled System.
TEST_F(ModelCheckerTest, OptionsThatShapeTheStoresDropTheStoredSearch)
{
    auto checker = makeChecker();
    checker->initialise();
    checker->check(jobFor("E<> P.A"));
    const System* compiled = checker->getSystem().get();
    VerificationOptions changed = options;
    changed.alpha = 0.2;
    changed.searchOrder = 1;
    checker->setOptions(changed);
    EXPECT_EQ(checker->getOptions().alpha, 0.2);
    checker->check(jobFor("E<> P.A"));
    EXPECT_EQ(script.stagesMade, 3);  // new options: another key
    checker->check(jobFor("E<> P.A"));
    EXPECT_EQ(script.stagesMade, 3);
    changed.stateRepresentation = 0;
    checker->setOptions(changed);
    EXPECT_EQ(checker->getOptions().stateRepresentation, 0);
    checker->check(jobFor("E<> P.A"));
    EXPECT_EQ(script.stagesMade, 4);
    EXPECT_EQ(checker->getSystem().get(), compiled);
}

TEST_F(ModelCheckerTest, WithoutCompilerNothingCanBeChecked)
{
    ModelChecker checker(document, options, [](TIRNA::TimedAutomataSystem&) { return nullptr; });
    EXPECT_THROW(checker.initialise(), Bug);
    EXPECT_THROW(checker.getSystem(), RuntimeException);
}

}  // namespace

// A bound of 0, of time or of steps, is taken in every query form that has a bound: such runs
// are the initial instant. (The statistical engine is not part of this test: a query that
// compiled goes on to ask for it.)
TEST_F(ModelCheckerTest, BoundsOfZeroAreTakenInEveryForm)
{
    for (const char* query : {"Pr[<=0](<> P.A)", "Pr[#<=0](<> P.A)", "E[<=0; 2](max: v)", "E[#<=0; 2](min: v)",
                              "simulate 1 [<=0] {v}", "Pr[<=0](<> P.A) >= 0.5",
                              "Pr[<=0](<> P.A) >= Pr[#<=0](<> P.A)"}) {
        auto checker = makeChecker();
        checker->initialise();
        auto job = jobFor(query);
        try {
            checker->check(job);
        } catch (const CannotEvaluateExpression& error) {
            ADD_FAILURE() << query << ": " << error.what();
        } catch (const UnavailableInThisBuild&) {
        }
    }
}

// A bound or run count that is not a whole number is refused when the query is compiled: read
// as an integer it would be cut, and a step bound of 2.5 was once read as 0 and answered.
TEST_F(ModelCheckerTest, BoundsAndRunCountsThatAreNotWholeNumbersAreRefused)
{
    for (const char* query : {"Pr[#<=2.5](<> P.A)", "Pr[<=2.5](<> P.A)", "Pr[<=3](<> P.A) >= Pr[#<=2.5](<> P.A)",
                              "E[<=5.5; 10](max: v)", "E[<=5; 2.5](max: v)", "Pr[#<=3.5](<> P.A) >= 0.5"}) {
        auto checker = makeChecker();
        checker->initialise();
        auto job = jobFor(query);
        try {
            checker->check(job);
            ADD_FAILURE() << query << " was answered";
        } catch (const CannotEvaluateExpression& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Invalid_bound_value: ", 0), 0u) << query;
        }
    }
}
