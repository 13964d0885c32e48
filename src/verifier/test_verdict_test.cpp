/*
 * Checks the exact verdict lines and failure flags by building jobs by hand, without running a
 * query. Each test makes a job from a property type and an expectation, sets the status and, for
 * quantitative kinds, the run counts, sample and interval, then compares the text. The verdict
 * helper sits in the path of these checks, so the returned flag is tested against the text every
 * time. Several tests reuse one job and change it step by step, so the order of their statements
 * matters.
 */
#include "verifier/test_verdict.h"

#include "verifier/test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using verifier_test::makeJob;

// The verdict line; the answer of writeTestVerdict must say whether it is a failure.
std::string verdict(const AbstractJob& job, double testAlpha = 0.05)
{
    std::ostringstream out;
    const bool failed = writeTestVerdict(job, testAlpha, out);
    // Passed, inconclusive and empty outputs must all come with false. The check is non-fatal, so
    // the text is still returned and compared by the caller.
    EXPECT_EQ(failed, out.str().starts_with(" -- Test failed")) << out.str();
    return out.str();
}

std::string statusVerdict(PropertyType type, JobStatus expected, JobStatus actual)
{
    // The braces store a JobStatus in the expectation; a double there, as in Expectation{0.5},
    // selects the numeric alternative instead.
    const auto job = makeJob(type, Expectation{expected});
    job->setResult(actual);
    return verdict(*job);
}

std::string failedLine(const char* expected, const char* actual)
{
    // Adds the quotes by hand instead of calling quotedText, so a fault there cannot hide in the
    // expected line. The names passed in must need no escaping.
    return std::string(" -- Test failed: expected \"") + expected + "\", got \"" + actual + "\".\n";
}

constexpr const char* passed = " -- Test passed.\n";

// One row of the table below: passes tells whether actual meets expected, and the order of the two
// statuses matters.
struct StatusCase
{
    JobStatus expected;
    JobStatus actual;
    bool passes;
};

class StatusExpectation : public testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusExpectation, PassesOrNamesBothStatuses)
{
    const StatusCase& c = GetParam();
    // All of these types must take the status path, including number 20, which stands for a type
    // that resultKind does not list by name.
    for (const PropertyType type : {PROPERTY_AG, PROPERTY_EF, PROPERTY_LEADSTO, PROPERTY_SUP, PROPERTY_OBSERVER,
                                    PROPERTY_SIMULATE, static_cast<PropertyType>(20)}) {
        const std::string expected =
            c.passes ? passed : failedLine(jobStatusName(c.expected), jobStatusName(c.actual));
        // The type is streamed so that a failure inside the loop shows which one broke.
        EXPECT_EQ(statusVerdict(type, c.expected, c.actual), expected) << type;
    }
}

// The rows pin the direction of the match: an expected maybe accepts the definite status, while an
// expected definite status refuses the maybe. The last two rows have equal statuses and still
// fail, which a plain equality test would get wrong.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusExpectation,
    testing::Values(StatusCase{JOB_SATISFIED, JOB_SATISFIED, true}, StatusCase{JOB_SATISFIED, JOB_UNSATISFIED, false},
                    StatusCase{JOB_SATISFIED, JOB_MAYBE_SATISFIED, false},
                    StatusCase{JOB_UNSATISFIED, JOB_UNSATISFIED, true},
                    StatusCase{JOB_UNSATISFIED, JOB_MAYBE_UNSATISFIED, false},
                    StatusCase{JOB_MAYBE_SATISFIED, JOB_SATISFIED, true},
                    StatusCase{JOB_MAYBE_SATISFIED, JOB_MAYBE_SATISFIED, true},
                    StatusCase{JOB_MAYBE_SATISFIED, JOB_UNSATISFIED, false},
                    StatusCase{JOB_MAYBE_UNSATISFIED, JOB_UNSATISFIED, true},
                    StatusCase{JOB_MAYBE_UNSATISFIED, JOB_MAYBE_UNSATISFIED, true},
                    StatusCase{JOB_MAYBE_UNSATISFIED, JOB_SATISFIED, false}, StatusCase{JOB_ERROR, JOB_ERROR, true},
                    StatusCase{JOB_ERROR, JOB_SATISFIED, false}, StatusCase{JOB_WAITING, JOB_WAITING, false},
                    StatusCase{JOB_RUNNING, JOB_RUNNING, false}));

// The names are spelled out here because the table test takes them from jobStatusName on both
// sides and would not notice a changed name.
TEST(TestVerdict, TheLinesOfAStatusMismatch)
{
    EXPECT_EQ(statusVerdict(PROPERTY_AG, JOB_SATISFIED, JOB_UNSATISFIED),
              " -- Test failed: expected \"satisfied\", got \"unsatisfied\".\n");
    EXPECT_EQ(statusVerdict(PROPERTY_EF, JOB_MAYBE_UNSATISFIED, JOB_ERROR),
              " -- Test failed: expected \"maybe unsatisfied\", got \"error\".\n");
}

TEST(TestVerdict, QualitativeResultWithANumericExpectationIsInconclusive)
{
    const auto job = makeJob(PROPERTY_AG, Expectation{0.5});
    job->setResult(JOB_SATISFIED);
    EXPECT_EQ(verdict(*job), " -- Test inconclusive: result is qualitative, but expectation is not.\n");
}

TEST(TestVerdict, KindsWithoutChecksAreInconclusive)
{
    // Each job has exactly the status it expects, so a pass here would mean that statuses were
    // compared before the kind was found to have no check. Plain numbers also pin the values
    // behind the named kinds.
    for (const std::uint32_t type : {5u, 6u, 9u, 34u, 35u, 36u, 37u, 42u}) {
        const auto job = makeJob(static_cast<PropertyType>(type), Expectation{JOB_SATISFIED});
        job->setResult(JOB_SATISFIED);
        EXPECT_EQ(verdict(*job), " -- Test inconclusive: checks are not implemented.\n") << type;
    }
}

TEST(TestVerdict, NothingWithoutExpectationOrBeyondTheKnownTypes)
{
    EXPECT_EQ(verdict(*makeJob(PROPERTY_AG)), "");
    // 44 is the first type above the accepted range; its expectation is met, so only the type
    // bound can keep the output empty.
    EXPECT_EQ(verdict(*makeJob(static_cast<PropertyType>(44), Expectation{JOB_SATISFIED})), "");
}

TEST(TestVerdict, ProbabilityAgainstAnExpectedNumber)
{
    // 50 of 100 runs: the exact binomial test keeps p = 0.5 and rejects p = 0.9.
    for (const PropertyType type :
         {PROPERTY_PROBA_BOX_ESTIMATE, PROPERTY_PROBA_DIAMOND_ESTIMATE, PROPERTY_SIMULATE_FILTERED, PROPERTY_MITL}) {
        const auto job = makeJob(type, Expectation{0.5});
        job->setResult(JOB_SATISFIED);
        job->runCount = 100;
        job->acceptedCount = 50;
        // Lower, upper, estimate and alpha, in that order. The interval only feeds the failure
        // text, where alpha 0.05 prints as 95%; the verdict rests on the two counts.
        job->estimate = {0.4, 0.6, 0.5, 0.05};
        EXPECT_EQ(verdict(*job), passed) << type;

        // At p = 0.9, 90 of 100 runs would be expected with a standard deviation of 3, so 50 is
        // far out and rejected.
        job->property.expectation = Expectation{0.9};
        EXPECT_EQ(verdict(*job), " -- Test failed: expected 0.9, got [0.4,0.6] (95% CI).\n") << type;

        // A number that is no probability cannot be met.
        job->property.expectation = Expectation{1.5};
        EXPECT_EQ(verdict(*job), " -- Test failed: expected 1.5, got [0.4,0.6] (95% CI).\n") << type;

        // No run at all (the first run failed) agrees with no probability.
        job->runCount = 0;
        job->acceptedCount = 0;
        // 1.0 is a valid probability, so the failure comes from the missing runs and not from the
        // range check. The stream prints it as 1.
        job->property.expectation = Expectation{1.0};
        EXPECT_EQ(verdict(*job), " -- Test failed: expected 1, got no runs.\n") << type;
    }
}

TEST(TestVerdict, TheLevelOfSignificanceDecides)
{
    // 60 of 100 against p = 0.5: the two-sided p-value is about 0.057.
    const auto job = makeJob(PROPERTY_PROBA_DIAMOND_ESTIMATE, Expectation{0.5});
    job->setResult(JOB_SATISFIED);
    job->runCount = 100;
    job->acceptedCount = 60;
    // The counts stay the same and only the level moves across the p-value: 0.057 is above 0.05
    // but below 0.1.
    EXPECT_EQ(verdict(*job, 0.05), passed);
    EXPECT_NE(verdict(*job, 0.1), passed);
}

TEST(TestVerdict, ExpectedValueAgainstAnExpectedNumber)
{
    const auto job = makeJob(PROPERTY_PROBA_EXPECTED, Expectation{5.0});
    job->setResult(JOB_SATISFIED);
    job->estimate = {4.5, 5.5, 5.0, 0.05};
    // The mean is exactly 5, so the t statistic against 5 is 0 and the p-value 1. Against 8 the
    // mean is 3 away with a standard error of about 0.32, a t statistic near -9.5, which is
    // rejected.
    job->values = {4, 5, 6, 5, 5};
    EXPECT_EQ(verdict(*job), passed);

    job->property.expectation = Expectation{8.0};
    EXPECT_EQ(verdict(*job), " -- Test failed: expected 8, got [4.5,5.5] (95% CI).\n");

    // One sample passes only when it equals the expectation exactly; none always fails.
    job->values = {8};
    EXPECT_EQ(verdict(*job), passed);
    job->values = {8.25};
    EXPECT_NE(verdict(*job), passed);
    // Unlike a probability without runs, an empty sample has no wording of its own; it fails with
    // the interval line.
    job->values.clear();
    EXPECT_NE(verdict(*job), passed);
}

TEST(TestVerdict, QuantitativeResultsAndStatusExpectations)
{
    // One probability kind and one expected-value kind, since both share the branch that handles a
    // status expectation.
    for (const PropertyType type : {PROPERTY_PROBA_DIAMOND_ESTIMATE, PROPERTY_PROBA_EXPECTED}) {
        const auto job = makeJob(type, Expectation{JOB_SATISFIED});
        job->setResult(JOB_SATISFIED);
        EXPECT_EQ(verdict(*job), " -- Test inconclusive: result is quantitative, but expectation is not.\n");

        // An error is a status all the same.
        job->setResult(JOB_ERROR);
        EXPECT_EQ(verdict(*job), failedLine("satisfied", "error"));
        job->property.expectation = Expectation{JOB_ERROR};
        EXPECT_EQ(verdict(*job), passed);

        // An error result has no number to compare.
        job->property.expectation = Expectation{0.25};
        // The error is reported before run counts or sample are looked at, so both kinds give the
        // same line.
        EXPECT_EQ(verdict(*job), " -- Test failed: expected 0.25, got \"error\".\n");
    }
}

TEST(TestVerdict, QuotedTextEscapesQuotesAndBackslashes)
{
    EXPECT_EQ(quotedText("maybe satisfied"), "\"maybe satisfied\"");
    // Raw strings keep the escapes readable: the input has one quote and one backslash, and each
    // gains a backslash in the result.
    EXPECT_EQ(quotedText(R"(a"b\c)"), R"("a\"b\\c")");
}

}  // namespace
