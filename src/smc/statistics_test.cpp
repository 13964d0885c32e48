#include "smc/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Probability of exactly k successes in n trials, summed by hand: an oracle that shares
// nothing with the library under test.
double binomialProbability(int n, int k, double p)
{
    double coefficient = 1;
    for (int i = 1; i <= k; ++i)
        coefficient = coefficient * (n - k + i) / i;
    return coefficient * std::pow(p, k) * std::pow(1 - p, n - k);
}

double binomialAtMost(int n, int k, double p)
{
    double sum = 0;
    for (int i = 0; i <= k; ++i)
        sum += binomialProbability(n, i, p);
    return sum;
}

TEST(ProportionConfidenceInterval, MatchesTheExactIntervalOfTenTrials)
{
    struct Case
    {
        std::uint64_t successes;
        double lower;
        double upper;
    };
    const double lowerOfAll = std::pow(0.025, 0.1);
    const std::vector<Case> cases = {
        {5, 0.1871, 0.8129},
        {2, 0.0252, 0.5561},
        {0, 0, 1 - lowerOfAll},
        {10, lowerOfAll, 1},
    };
    for (const Case& c : cases) {
        const ConfidenceInterval interval = proportionConfidenceInterval(10, c.successes, 0.05);
        EXPECT_NEAR(interval.lower, c.lower, 5e-5) << c.successes;
        EXPECT_NEAR(interval.upper, c.upper, 5e-5) << c.successes;
        EXPECT_DOUBLE_EQ(interval.estimate, static_cast<double>(c.successes) / 10);
        EXPECT_EQ(interval.alpha, 0.05);
    }
    EXPECT_EQ(proportionConfidenceInterval(10, 0, 0.05).lower, 0);
    EXPECT_EQ(proportionConfidenceInterval(10, 10, 0.05).upper, 1);
    EXPECT_NEAR(proportionConfidenceInterval(10, 0, 0.05).upper, 0.308497, 1e-6);
    EXPECT_NEAR(proportionConfidenceInterval(10, 10, 0.05).lower, 0.691503, 1e-6);
}

TEST(ProportionConfidenceInterval, EachEndLeavesHalfOfAlphaInItsTail)
{
    // The defining property of the exact interval: at the upper end, k or fewer successes
    // have probability alpha/2; at the lower end, k or more have probability alpha/2.
    const int n = 37;
    for (const double alpha : {0.01, 0.05, 0.2}) {
        for (int k = 1; k < n; ++k) {
            const ConfidenceInterval interval = proportionConfidenceInterval(n, k, alpha);
            EXPECT_NEAR(binomialAtMost(n, k, interval.upper), alpha / 2, 1e-9) << k;
            EXPECT_NEAR(1 - binomialAtMost(n, k - 1, interval.lower), alpha / 2, 1e-9) << k;
        }
    }
}

TEST(ProportionConfidenceInterval, CoversTheTrueProbabilityAtLeastAtTheStatedLevel)
{
    // The probability, over the outcomes of N runs, that the interval contains p.
    for (const int n : {20, 100}) {
        for (const double p : {0.05, 0.25, 0.4, 0.9}) {
            double coverage = 0;
            for (int k = 0; k <= n; ++k) {
                const ConfidenceInterval interval = proportionConfidenceInterval(n, k, 0.05);
                if (interval.lower <= p && p <= interval.upper)
                    coverage += binomialProbability(n, k, p);
            }
            EXPECT_GE(coverage, 0.95) << n << " runs, p " << p;
        }
    }
}

TEST(ProportionConfidenceInterval, LargerAlphaGivesANarrowerInterval)
{
    const ConfidenceInterval wide = proportionConfidenceInterval(10, 5, 0.05);
    const ConfidenceInterval narrow = proportionConfidenceInterval(10, 5, 0.2);
    EXPECT_GT(narrow.lower, wide.lower);
    EXPECT_LT(narrow.upper, wide.upper);
}

TEST(ProportionConfidenceInterval, ZeroTrialsCarryNoInformation)
{
    EXPECT_EQ(proportionConfidenceInterval(0, 0, 0.05), (ConfidenceInterval{0, 1, 0.5, 1}));
    EXPECT_EQ(confidenceIntervalToString(proportionConfidenceInterval(0, 0, 0.05)), "[0,1] (0% CI)");
}

TEST(ProportionConfidenceInterval, RefusesMoreSuccessesThanTrials)
{
    try {
        proportionConfidenceInterval(3, 5, 0.05);
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Number of successes is larger than trials");
    }
}

// The rule against the interval computed after every run: the same answer for every count of
// a run sequence, through the first stop and well beyond it (where the answer flips back and
// forth as the estimate moves), for probabilities near 0, near 1 and in between.
TEST(ProportionStoppingRule, AnswersAsTheIntervalAfterEveryRun)
{
    struct Case
    {
        double alpha;
        double epsilon;
        double probability;
        std::uint64_t runs;
    };
    const Case cases[] = {{0.05, 0.05, 0.5, 3000},  {0.05, 0.05, 0.03, 3000}, {0.05, 0.02, 0.25, 6000},
                          {0.01, 0.03, 0.97, 4000}, {0.2, 0.1, 0.6, 1000},    {0.05, 0.01, 0.001, 8000},
                          {0.05, 0.4, 0.5, 200},    {0.05, 0.02, 1.0, 2000},  {0.05, 0.02, 0.0, 2000},
                          {0.05, 0.01, 0.5, 11000}, {1e-6, 0.05, 0.3, 3000}};
    for (const Case& c : cases) {
        ProportionStoppingRule rule(c.alpha, c.epsilon);
        std::uint64_t state = 12345;
        std::uint64_t successes = 0;
        std::uint64_t stops = 0;
        for (std::uint64_t trials = 1; trials <= c.runs; ++trials) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            if (static_cast<double>(state >> 11) * 0x1.0p-53 < c.probability)
                ++successes;
            const ConfidenceInterval interval = proportionConfidenceInterval(trials, successes, c.alpha);
            const bool expected =
                std::max(interval.upper - interval.estimate, interval.estimate - interval.lower) <= c.epsilon;
            ASSERT_EQ(rule.reached(trials, successes), expected)
                << "alpha " << c.alpha << " epsilon " << c.epsilon << " p " << c.probability << " at " << successes
                << "/" << trials;
            stops += expected ? 1 : 0;
        }
        EXPECT_GT(stops, 0u) << "p " << c.probability;
    }
}

// Every count near the points where the answer changes, each asked of a fresh rule: the
// decision from the distribution function, and the exact interval where that is unclear,
// agree with the interval for every success count around the stop of a run sequence with
// p near 1/2, and for every count of small run numbers.
TEST(ProportionStoppingRule, DecidesEveryCountNearTheStopAsTheInterval)
{
    struct Case
    {
        double alpha;
        double epsilon;
        std::uint64_t firstTrials;
        std::uint64_t lastTrials;
        std::uint64_t successSpread;  // success counts within this of trials / 2
    };
    const Case cases[] = {{0.05, 0.05, 1, 420, 210},    {0.01, 0.1, 1, 200, 100},
                          {0.05, 0.01, 9690, 9720, 150}, {0.05, 0.02, 2400, 2450, 200},
                          {0.2, 0.05, 1, 300, 150}, {0.05, 0.3, 1, 40, 20}};
    for (const Case& c : cases) {
        std::uint64_t stops = 0;
        std::uint64_t runs = 0;
        for (std::uint64_t trials = c.firstTrials; trials <= c.lastTrials; ++trials) {
            const std::uint64_t half = trials / 2;
            const std::uint64_t first = half > c.successSpread ? half - c.successSpread : 0;
            const std::uint64_t last = std::min(trials, half + c.successSpread);
            for (std::uint64_t successes = first; successes <= last; ++successes) {
                const ConfidenceInterval interval = proportionConfidenceInterval(trials, successes, c.alpha);
                const bool expected =
                    std::max(interval.upper - interval.estimate, interval.estimate - interval.lower) <= c.epsilon;
                ProportionStoppingRule rule(c.alpha, c.epsilon);
                ASSERT_EQ(rule.reached(trials, successes), expected)
                    << "alpha " << c.alpha << " epsilon " << c.epsilon << " at " << successes << "/" << trials;
                stops += expected ? 1 : 0;
                ++runs;
            }
        }
        // Both answers occur in each range.
        EXPECT_GT(stops, 0u) << "epsilon " << c.epsilon;
        EXPECT_LT(stops, runs) << "epsilon " << c.epsilon;
    }
}

// Counts that do not follow one another (fewer successes or failures than a settled
// stretch started from) are decided afresh.
TEST(ProportionStoppingRule, CountsOutOfOrderAreDecidedAfresh)
{
    ProportionStoppingRule rule(0.05, 0.05);
    EXPECT_FALSE(rule.reached(100, 50));
    EXPECT_FALSE(rule.reached(101, 50));
    EXPECT_TRUE(rule.reached(102, 0));
    EXPECT_TRUE(rule.reached(103, 103));
    EXPECT_FALSE(rule.reached(104, 52));
    EXPECT_THROW(rule.reached(3, 5), std::logic_error);

    // Runs that follow a jump, and the same count asked twice, are answered as the interval.
    const auto matchesTheInterval = [&rule](std::uint64_t trials, std::uint64_t successes) {
        const ConfidenceInterval interval = proportionConfidenceInterval(trials, successes, 0.05);
        const bool expected = std::max(interval.upper - interval.estimate, interval.estimate - interval.lower) <= 0.05;
        return rule.reached(trials, successes) == expected;
    };
    for (std::uint64_t trials = 200; trials <= 400; ++trials)
        ASSERT_TRUE(matchesTheInterval(trials, trials / 2)) << trials;
    for (std::uint64_t trials = 150; trials <= 450; ++trials) {
        ASSERT_TRUE(matchesTheInterval(trials, trials / 3)) << trials;
        ASSERT_TRUE(matchesTheInterval(trials, trials / 3)) << trials;
    }
}

// The distribution function carried along runs by the recurrences stays the function summed
// by hand: what it shows above a bound is above it, and at the carried place it shows every
// bound a hair below the value.
TEST(ProportionStoppingRule, CarriedTailBoundsTheDistributionFunctionOfEveryLaterCount)
{
    struct Case
    {
        int successes;
        int failures;
        double place;
        double probability;  // of a success in the runs that follow
    };
    const Case cases[] = {{10, 30, 0.4, 0.25}, {0, 20, 0.1, 0.05}, {45, 55, 0.6, 0.45}, {3, 7, 0.7, 0.6}};
    for (const Case& c : cases) {
        ProportionStoppingRule::CarriedTail carried;
        int k = c.successes;
        int f = c.failures;
        carried.start(k, f, c.place, binomialAtMost(k + f, k, c.place));
        std::uint64_t state = 777;
        int shown = 0;
        for (int run = 0; run < 300; ++run) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            const bool success = static_cast<double>(state >> 11) * 0x1.0p-53 < c.probability;
            carried.advance(success);
            (success ? k : f) += 1;
            const int n = k + f;
            const double atPlace = binomialAtMost(n, k, c.place);
            const bool beyondMode = c.place * (n - 1) >= k;
            if (beyondMode) {
                EXPECT_TRUE(carried.showsAbove(c.place, atPlace - 1e-9)) << k << "/" << n;
            }
            for (const double p : {c.place - 0.01, c.place, c.place + 0.002, c.place + 0.02}) {
                const double value = binomialAtMost(n, k, p);
                ASSERT_FALSE(carried.showsAbove(p, value * (1 + 1e-10))) << k << "/" << n << " at " << p;
                shown += carried.showsAbove(p, value * (1 - 0.05)) ? 1 : 0;
            }
        }
        // Places near the carried one are shown as well, not only the place itself.
        EXPECT_GT(shown, 300) << c.place;
        // With failures among the runs the function is 0 from p = 1 on.
        EXPECT_FALSE(carried.showsAbove(1.0, -1.0));
    }
}

TEST(ChernoffHoeffdingRunCount, FixesTheRunsOfAnEstimateInAdvance)
{
    EXPECT_EQ(chernoffHoeffdingRunCount(0.05, 0.05), 738u);
    EXPECT_EQ(chernoffHoeffdingRunCount(1, 1), 1u);
    EXPECT_EQ(chernoffHoeffdingRunCount(0.05, 0.01), 18445u);
    // A bound that no count can hold saturates instead of converting out of range.
    EXPECT_EQ(chernoffHoeffdingRunCount(0, 0.05), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(chernoffHoeffdingRunCount(0.05, 0), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(chernoffHoeffdingRunCount(1e-99, 1e-9), std::numeric_limits<std::uint64_t>::max());
}

TEST(MeanConfidenceInterval, UsesStudentsTWithOneDegreeFewerThanValues)
{
    const std::vector<double> sample{1, 2, 3, 4, 5};
    const ConfidenceInterval interval = meanConfidenceInterval(sample, 0.05);
    EXPECT_DOUBLE_EQ(interval.estimate, 3);
    // 2.776445 is the 97.5 % quantile of t with 4 degrees of freedom; the standard error is
    // sqrt(2.5 / 5).
    EXPECT_NEAR(interval.lower, 3 - 2.776445 * std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(interval.upper, 3 + 2.776445 * std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(interval.lower, 1.036757, 1e-6);
    EXPECT_EQ(interval.alpha, 0.05);

    // Confidence 0 % collapses the interval onto the mean.
    EXPECT_EQ(meanConfidenceInterval(sample, 1), (ConfidenceInterval{3, 3, 3, 1}));
}

TEST(MeanConfidenceInterval, AnInfiniteValueMakesTheEstimateInfiniteInsteadOfUndefined)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (const std::vector<double>& sample : {std::vector<double>{infinity, infinity, infinity},
                                              std::vector<double>{1, infinity, 3}}) {
        EXPECT_EQ(meanConfidenceInterval(sample, 0.05), (ConfidenceInterval{infinity, infinity, infinity, 0.05}));
        EXPECT_EQ(estimateToString(meanConfidenceInterval(sample, 0.05)), "≈ inf");
    }
}

TEST(MeanConfidenceInterval, OneValueGivesAPointAndNoneIsRefused)
{
    const std::vector<double> one{7};
    EXPECT_EQ(meanConfidenceInterval(one, 0.05), (ConfidenceInterval{7, 7, 7, 1}));
    EXPECT_EQ(confidenceIntervalToString(meanConfidenceInterval(one, 0.05)), "≈ 7");
    EXPECT_EQ(estimateToString(meanConfidenceInterval(one, 0.05)), "≈ 7");
    try {
        meanConfidenceInterval({}, 0.05);
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "no samples for Student's t-test");
    }
}

TEST(MeanConfidenceInterval, AConstantSampleHasAZeroWidthIntervalDespiteRounding)
{
    // The one-pass variance of three times 0.1 comes out slightly below zero; its square
    // root must not turn the interval into NaNs.
    const std::vector<double> sample{0.1, 0.1, 0.1};
    EXPECT_EQ(sampleMeanAndVariance(sample).second, 0);
    const ConfidenceInterval interval = meanConfidenceInterval(sample, 0.05);
    EXPECT_EQ(interval.lower, interval.estimate);
    EXPECT_EQ(interval.upper, interval.estimate);
    EXPECT_NEAR(interval.estimate, 0.1, 1e-15);
}

TEST(SampleStatistics, SumsAndExtremes)
{
    const std::vector<double> sample{3, -1, 4, 1, 5};
    EXPECT_EQ(sampleMinimum(sample), -1);
    EXPECT_EQ(sampleMaximum(sample), 5);
    EXPECT_EQ(sampleSum(sample), 12);
    EXPECT_EQ(sampleSumOfSquares(sample), 52);
    EXPECT_EQ(sampleSum({}), 0);
    EXPECT_EQ(sampleSumOfSquares({}), 0);

    const auto [mean, variance] = sampleMeanAndVariance(sample);
    EXPECT_DOUBLE_EQ(mean, 2.4);
    EXPECT_DOUBLE_EQ(variance, (52 - 12.0 * 12 / 5) / 4);
    const auto [t, standardError] = studentTStatistic(sample, 1);
    EXPECT_DOUBLE_EQ(standardError, std::sqrt(variance) / std::sqrt(5.0));
    EXPECT_DOUBLE_EQ(t, 1.4 / standardError);

    try {
        sampleMeanAndVariance(std::vector<double>{1});
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "not enough samples for estimating variance (require at least 2)");
    }
}

TEST(BinomialTestPValue, SumsTheOutcomesNoMoreLikelyThanTheObservedOne)
{
    struct Case
    {
        TrialCounts counts;
        double p0;
        double expected;
    };
    const auto p = [](int k) { return binomialProbability(10, k, 0.3); };
    const std::vector<Case> cases = {
        {{0, 0}, 0.3, 1},
        // The walk from the far end stops at 6 successes, more likely than none.
        {{10, 0}, 0.3, p(0) + p(10) + p(9) + p(8) + p(7)},
        // From the low end, no success is already more likely than seven.
        {{10, 7}, 0.3, p(7) + p(8) + p(9) + p(10)},
        {{10, 10}, 1, 1},
        {{10, 3}, 0.3, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(binomialTestPValue(c.counts, c.p0), c.expected, 1e-12) << c.counts.successes;
    EXPECT_NEAR(binomialTestPValue({10, 0}, 0.3), 0.0388396, 1e-7);
    EXPECT_NEAR(binomialTestPValue({10, 7}, 0.3), 0.0105921, 1e-7);
    EXPECT_THROW(binomialTestPValue({10, 3}, 1.5), std::domain_error);
}

TEST(StudentTTestPValue, TwoSidedAgainstAnExpectedValue)
{
    EXPECT_DOUBLE_EQ(studentTTestPValue(std::vector<double>{1, 2, 3, 4, 5}, 3), 1);
    // No spread and a different mean: an infinite t statistic.
    EXPECT_EQ(studentTTestPValue(std::vector<double>{2, 2, 2}, 3), 0);
    // No spread and the same mean (a deterministic model's expectation): nothing speaks
    // against the value.
    EXPECT_EQ(studentTTestPValue(std::vector<double>{2, 2, 2}, 2), 1);
    EXPECT_EQ(studentTTestPValue(std::vector<double>{4, 4, 4, 4}, 4), 1);
    // t = 2 with 4 degrees of freedom: two tails of 0.0580/2 each.
    const std::vector<double> sample{1, 2, 3, 4, 5};
    const double shifted = 3 - 2 * std::sqrt(0.5);
    EXPECT_NEAR(studentTTestPValue(sample, shifted), 0.1161, 1e-4);
}

TEST(IntervalTexts, WriteTheirFormsWithTheStreamsFormat)
{
    struct Case
    {
        ConfidenceInterval interval;
        std::string bracketed;
        std::string estimate;
    };
    const std::vector<Case> cases = {
        {{0.1, 0.3, 0.2, 0.05}, "[0.1,0.3] (95% CI)", "0.2 ± 0.1 (95% CI)"},
        {{0, 0.3085, 0, 0.05}, "[0,0.3085] (95% CI)", "≤ 0.3085 (95% CI)"},
        {{0.6915, 1, 1, 0.05}, "[0.6915,1] (95% CI)", "≥ 0.6915 (95% CI)"},
        {{2.5, 2.5, 2.5, 0.05}, "≈ 2.5", "≈ 2.5"},
        {{1, 2, 1.25, 0.01}, "[1,2] (99% CI)", "1.5 ± 0.5 (99% CI)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(confidenceIntervalToString(c.interval), c.bracketed);
        EXPECT_EQ(estimateToString(c.interval), c.estimate);
    }

    std::ostringstream out;
    out.precision(3);
    out << std::fixed;
    printConfidenceInterval(out, {0.1, 0.3, 0.2, 0.05}) << '|';
    printEstimate(out, {0.1, 0.3, 0.2, 0.05});
    EXPECT_EQ(out.str(), "[0.100,0.300] (95.000% CI)|0.200 ± 0.100 (95.000% CI)");
}

}  // namespace
