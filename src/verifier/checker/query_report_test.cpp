/*
 * Pins down how a finished run is turned into a status and a message, with every input built by
 * hand and no search run. The approximation tests feed options and facts to approximationOf, and
 * the status table feeds flags straight to statusOf; in a real run ModelChecker::report joins the
 * two. The text tests compare whole messages, so a change of wording or of a line break fails
 * them. Only the sup and inf tests load a model, because their reports print the query's own
 * expressions.
 */
#include "verifier/checker/query_report.h"

#include "tirna/loading/loaders.h"
#include "verifier/property_builder.h"
#include "verifier/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using verifier_test::makeJob;

// The table fills the fields by position, and three adjacent ones are bools, so swapping two of
// them would still compile and silently change what the rows mean.
struct StatusCase
{
    std::uint32_t type;
    bool outcome;
    bool exact;
    // ModelChecker::report also sets this for a run that may miss states because its predicate is
    // not kept, not only for an under-approximated one.
    bool under;
    JobStatus expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StatusCase. The expected status is left out: a row prints as, for example,
// type20_found_exact_under.
void PrintTo(const StatusCase& c, std::ostream* out)
{
    *out << "type" << c.type << (c.outcome ? "_found" : "_none") << (c.exact ? "_exact" : "_over")
         << (c.under ? "_under" : "");
}

class Statuses : public testing::TestWithParam<StatusCase>
{
};

// For types 20 and 33 either approximation alone is enough for a "maybe": a found outcome of type
// 20 that is exact but under-approximated gives JOB_MAYBE_SATISFIED, where PROPERTY_EF with the
// same flags gives JOB_SATISFIED.
TEST_P(Statuses, FollowTheKindOfSearchAndItsApproximations)
{
    const StatusCase& c = GetParam();
    EXPECT_EQ(statusOf(c.type, c.outcome, c.exact, c.under), c.expected);
}

// A[] searches for a violation: finding one refutes the query; finding none proves it unless
// states were skipped. E<> searches for a witness: finding one proves the query unless the
// states were over-approximated.
INSTANTIATE_TEST_SUITE_P(
    QueryRun, Statuses,
    testing::Values(StatusCase{PROPERTY_AG, false, true, false, JOB_SATISFIED},
                    StatusCase{PROPERTY_AG, false, true, true, JOB_MAYBE_SATISFIED},
                    StatusCase{PROPERTY_AG, true, true, false, JOB_UNSATISFIED},
                    StatusCase{PROPERTY_AG, true, false, false, JOB_MAYBE_UNSATISFIED},
                    StatusCase{PROPERTY_AF, false, false, false, JOB_SATISFIED},
                    StatusCase{PROPERTY_LEADSTO, true, true, true, JOB_UNSATISFIED},
                    StatusCase{PROPERTY_OBSERVER, false, true, true, JOB_MAYBE_SATISFIED},
                    StatusCase{PROPERTY_EF, true, true, false, JOB_SATISFIED},
                    StatusCase{PROPERTY_EF, true, true, true, JOB_SATISFIED},
                    StatusCase{PROPERTY_EF, true, false, false, JOB_MAYBE_SATISFIED},
                    StatusCase{PROPERTY_EF, false, true, false, JOB_UNSATISFIED},
                    StatusCase{PROPERTY_EF, false, true, true, JOB_MAYBE_UNSATISFIED},
                    StatusCase{PROPERTY_SUP, true, true, false, JOB_SATISFIED},
                    StatusCase{PROPERTY_EG, false, false, false, JOB_UNSATISFIED},
                    StatusCase{20, true, true, true, JOB_MAYBE_SATISFIED},
                    StatusCase{20, true, true, false, JOB_SATISFIED},
                    StatusCase{20, true, false, false, JOB_MAYBE_SATISFIED},
                    StatusCase{33, false, true, true, JOB_MAYBE_UNSATISFIED},
                    StatusCase{33, false, false, false, JOB_MAYBE_UNSATISFIED},
                    StatusCase{33, false, true, false, JOB_UNSATISFIED}));

TEST(Approximations, UnderApproximationByBitStatesOrRandomExploration)
{
    VerificationOptions options;
    options.seed = 1;
    EXPECT_FALSE(approximationOf(options, {}).under);
    options.stateRepresentation = 2;
    EXPECT_TRUE(approximationOf(options, {}).under);
    // Leaves bit-state hashing again, so that the next expectation can hold only through the
    // randomized exploration.
    options.stateRepresentation = 1;
    options.exploration = 1;
    EXPECT_TRUE(approximationOf(options, {}).under);
}

TEST(Approximations, WideningExtrapolationHidesTheTrace)
{
    VerificationOptions options;
    options.seed = 1;
    options.extrapolation = 4;
    // Lower/upper extrapolation where it is not permitted over-approximates.
    Approximation a = approximationOf(options, {false, false, false, true});
    EXPECT_TRUE(a.over);
    EXPECT_TRUE(a.noTrace);
    EXPECT_FALSE(a.conflicting);
    // The third fact is luAllowed: the same extrapolation counts as exact once it is permitted.
    a = approximationOf(options, {false, false, true, true});
    EXPECT_FALSE(a.over);
    // With clock differences a non-zero clock assignment widens unless exploring randomly.
    options.extrapolation = 2;
    // Here luAllowed is true and does not help, since the widening comes from the first two facts.
    a = approximationOf(options, {true, true, true, true});
    EXPECT_TRUE(a.over);
    options.exploration = 1;
    a = approximationOf(options, {true, true, true, true});
    EXPECT_FALSE(a.over);
}

TEST(Approximations, LowerUpperWithDeadlockAnswersNeitherWayForSure)
{
    VerificationOptions options;
    options.seed = 1;
    // Over the whole table of facts: only the lower/upper extrapolation of a deadlock query
    // may miss states; the other extrapolations keep the invariants' bounds.
    for (const std::int32_t extrapolation : {0, 1, 2, 3, 4})
        for (const bool luAllowed : {false, true})
            for (const bool deadlock : {false, true}) {
                options.extrapolation = extrapolation;
                const Approximation a = approximationOf(options, {.luAllowed = luAllowed, .deadlock = deadlock});
                // luAllowed has no say: even where the extrapolation is permitted, a deadlock
                // query may miss states.
                EXPECT_EQ(a.missesStates, extrapolation == 4 && deadlock) << extrapolation << luAllowed << deadlock;
                // A conflict needs an under-approximation too, and these options ask for neither
                // bit-state hashing nor randomized exploration.
                EXPECT_FALSE(a.conflicting);
            }
}

TEST(Approximations, ConvexHullsWithoutTraceStoreAndTheConflict)
{
    VerificationOptions options;
    options.seed = 1;
    options.stateRepresentation = 3;
    EXPECT_TRUE(approximationOf(options, {}).over);
    EXPECT_FALSE(approximationOf(options, {}).noTrace);
    // With a trace store the convex hulls no longer count as an over-approximation.
    EXPECT_FALSE(approximationOf(options, {false, false, false, true}).over);

    // Bit-state hashing gives the under-approximation, and clock differences with a non-zero
    // assignment give the over-approximation. ModelChecker::runQuery fails such a query instead of
    // searching.
    options.stateRepresentation = 2;
    EXPECT_TRUE(approximationOf(options, {true, true, false, false}).conflicting);
}

// A game is solved over its own state set: bit-state hashing, convex hulls and random walks
// leave it exact; the extrapolation does not.
TEST(Approximations, OnlyTheExtrapolationApproximatesAGame)
{
    VerificationOptions options;
    options.seed = 1;
    const SearchFacts game{.game = true};
    for (const auto& [representation, exploration] : {std::pair{2, 0}, {3, 0}, {1, 1}}) {
        options.stateRepresentation = static_cast<std::uint8_t>(representation);
        options.exploration = static_cast<std::uint8_t>(exploration);
        const Approximation a = approximationOf(options, game);
        EXPECT_FALSE(a.under || a.over || a.conflicting) << representation << " " << exploration;
    }
    // Combines bit-state hashing with an extrapolation that is not permitted; for a game only the
    // second counts, so there is no conflict.
    options.stateRepresentation = 2;
    options.exploration = 0;
    options.extrapolation = 4;
    const Approximation a = approximationOf(options, game);
    EXPECT_TRUE(a.over);
    EXPECT_FALSE(a.under || a.conflicting);
}

class SupInfReport : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so jobOf never works on a model
        // that did not load.
        ASSERT_TRUE(loadXTAString("clock x; int[-2,7] v;\nprocess P() { state A; init A; }\nsystem P;\n",
                                  &document, true));
        builder = std::make_shared<PropertyBuilder>(document, nullptr);
    }

    // A job of the query whose entries are the condition and the observed expressions, as
    // query compilation makes them.
    std::shared_ptr<verifier_test::TestJob> jobOf(const char* query)
    {
        builder->parse(query);
        EXPECT_FALSE(document.hasErrors());
        Property record = builder->getProperties().back();
        auto job = std::make_shared<verifier_test::TestJob>(std::move(record));
        // Taken from the job's own property, because record has been moved from by now.
        const TIRNA::expression_t& formula = job->property.formula;
        // The condition must be entry 0: the report pairs entry i with slot i-1 of the values.
        job->addExpression(formula[0], nullptr);
        for (std::uint32_t i = 0; i < formula[1].getSize(); ++i)
            job->addExpression(formula[1][i], nullptr);
        return job;
    }

    // Declared before the builder made from it, so it is destroyed after it.
    TIRNA::TimedAutomataSystem document;
    std::shared_ptr<PropertyBuilder> builder;
};

TEST_F(SupInfReport, SupremaOfClocksAndIntegers)
{
    const auto job = jobOf("sup{v > 0}: x, v, x");
    // Each slot holds found, infimum and supremum. A clock bound is twice the value, plus one when
    // not strict: (4 << 1) | 1 is 9 and prints "<= 4", while 0x7ffffffe prints "< inf". Integers
    // are stored plain.
    const SupInfValue values[] = {{true, 1, 0x7ffffffe}, {false, -2, 5}, {true, 1, (4 << 1) | 1}};
    EXPECT_EQ(supInfReport(*job, values), "sup{v > 0}:\nx < inf\nv <= 5\nx <= 4\n");
    const SupInfValue strict[] = {{true, 1, 6 << 1}, {false, 7, -2}, {false, 1, 0x7ffffffe}};
    EXPECT_EQ(supInfReport(*job, strict), "sup{v > 0}:\nx < 6\nv <= -2\nx ???\n");
}

TEST_F(SupInfReport, InfimaOfClocksAndIntegers)
{
    const auto job = jobOf("inf{v > 0}: x, v, x");
    // Infima use the same encoding with the sign turned: 1 is 0 not strict, ">= 0", and 3 << 1 is
    // strict, "> 3".
    const SupInfValue values[] = {{true, 1, 0x7ffffffe}, {false, 3, 7}, {true, 3 << 1, 0}};
    EXPECT_EQ(supInfReport(*job, values), "inf{v > 0}:\nx >= 0\nv >= 3\nx > 3\n");
}

TEST(StatisticalReport, HypothesesEstimatesAndComparisons)
{
    VerificationOptions options;
    options.seed = 1;
    auto job = makeJob(PROPERTY_PROBA_DIAMOND_THRESHOLD);
    // The two hypotheses lie 0.01 to either side of this value, at 0.51 and 0.49, and the outcome
    // picks which one is reported.
    job->probability = 0.5;
    std::string message;
    appendStatisticalReport(message, *job, true, options);
    EXPECT_EQ(message, "H0: Pr(<> ...) >= 0.51\nwith confidence 0.95.\n");
    message.clear();
    appendStatisticalReport(message, *job, false, options);
    EXPECT_EQ(message, "H1: Pr(<> ...) <= 0.49\nwith confidence 0.95.\n");

    job = makeJob(PROPERTY_PROBA_COMPARE);
    // Text already in the message must survive, as the report is appended to it.
    message = "before\n";
    appendStatisticalReport(message, *job, false, options);
    EXPECT_EQ(message, "before\nPr(..)/Pr(..) <= 0.9 with confidence 0.95.\n");

    // The estimate is silent only because its outcome is false; the same type reports below when
    // it is true.
    for (PropertyType silent : {PROPERTY_PROBA_BOX_ESTIMATE, PROPERTY_PROBA_EXPECTED, PROPERTY_MITL, PROPERTY_EF}) {
        message.clear();
        appendStatisticalReport(message, *makeJob(silent), false, options);
        EXPECT_EQ(message, "") << silent;
    }
    message.clear();
    appendStatisticalReport(message, *makeJob(PROPERTY_PROBA_BOX_ESTIMATE), true, options);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the interval's numbers open.
    EXPECT_EQ(message.rfind("Pr([] ...) in ", 0), 0u) << message;
}

}  // namespace
