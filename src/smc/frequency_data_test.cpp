/*
 * Pins the histogram that FrequencyData::build makes from a sample, and the summary text written
 * from it. The build tests cover how bucket width and count follow from the sample's range and the
 * request, which figures are kept, and what an empty sample or a refused request leaves behind.
 * Tests of that last kind call build on their own object, since they look at its state afterwards.
 * The summary tests compare whole strings, so digits, spacing and line breaks all count.
 */
#include "smc/frequency_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Relative size of the rounding step that widens a bucket. For 0.5..3.5 in two buckets of 1.5, the
// maximum lies exactly on the right edge, 0.5 + 2 * 1.5, and the wider bucket takes it in.
constexpr double doubleEpsilon = std::numeric_limits<double>::epsilon();

// Both ends are included, so range(0, 10) holds 11 values.
std::vector<double> range(int from, int to)
{
    std::vector<double> values;
    for (int v = from; v <= to; ++v)
        values.push_back(v);
    return values;
}

// A run count of 0 means that every run gave a sample; the count is then the sample's size.
FrequencyData built(bool realValued, std::uint32_t count, const std::vector<double>& sample, double width,
                    std::uint64_t runs = 0)
{
    FrequencyData histogram;
    histogram.build(realValued, count, sample, runs == 0 ? sample.size() : runs, "values", width);
    return histogram;
}

// Widths are compared exactly, not within a tolerance, so the expected values spell out the
// rounding step where build adds one.
TEST(FrequencyDataBuild, ChoosesBucketsByTheSampleAndTheRequest)
{
    struct Case
    {
        std::string what;
        bool realValued;
        // The number of buckets asked for, 0 for no request. The result can have more: integers
        // 0..10 in 5 buckets get width 10 / 5 = 2, and the value 10 then needs a sixth.
        std::uint32_t count;
        double width;
        std::vector<double> sample;
        std::uint64_t bucketCount;
        double bucketWidth;
        std::vector<double> buckets;
    };
    // A bucket holds its left edge but not its right one. Reals 0..10 at width 2.5 put 0, 1, 2 in
    // the first bucket and 3, 4 in the second, while 5 opens the third and 10 a fifth: 3, 2, 3, 2,
    // 1.
    const std::vector<Case> cases = {
        // k = ceil(sqrt 11) = 4, u = 2.5 rounds to 3; 10 falls into the last bucket.
        {"integers 0..10", false, 0, 0, range(0, 10), 4, 3, {3, 3, 3, 2}},
        // A whole maximum opens a bucket of its own: k = 2, w = 1.5, n = 3.
        {"reals 0..3", true, 0, 0, range(0, 3), 3, 1.5, {2, 1, 1}},
        // A maximum that is not whole falls into the last of k buckets, widened by one
        // rounding step.
        {"reals 0.5..3.5", true, 0, 0, {0.5, 1.5, 2.5, 3.5}, 2, 1.5 * (1 + doubleEpsilon), {2, 2}},
        {"equal reals", true, 0, 0, {2.5, 2.5, 2.5}, 1, doubleEpsilon, {3}},
        {"equal integers", false, 0, 0, {4, 4}, 1, 1, {2}},
        {"reals, width 2.5", true, 0, 2.5, range(0, 10), 5, 2.5, {3, 2, 3, 2, 1}},
        {"reals, width wider than the range", true, 0, 20, range(0, 10), 1, 20, {11}},
        {"integers, width 2.5", false, 0, 2.5, range(0, 10), 4, 3, {3, 3, 3, 2}},
        {"integers, width 0.5", false, 0, 0.5, range(0, 2), 3, 1, {1, 1, 1}},
        {"integers, width below a half", false, 0, 0.25, range(0, 2), 3, 1, {1, 1, 1}},
        {"integers, width wider than the range", false, 0, 50, range(0, 10), 1, 1, {11}},
        {"reals, 5 buckets", true, 5, 0, range(0, 10), 5, 2.5, {3, 2, 3, 2, 1}},
        {"reals, 4 buckets, maximum not whole", true, 4, 0, {0, 1, 2, 3.5}, 4, 0.875 * (1 + doubleEpsilon), {1, 1, 1, 1}},
        {"reals, 1 bucket", true, 1, 0, range(0, 10), 1, 10, {11}},
        {"integers, 5 buckets", false, 5, 0, range(0, 10), 6, 2, {2, 2, 2, 2, 2, 1}},
        // A width wins over a count.
        {"reals, width and count", true, 5, 2.5, range(0, 10), 5, 2.5, {3, 2, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        const FrequencyData histogram = built(c.realValued, c.count, c.sample, c.width);
        EXPECT_EQ(histogram.bucketCount, c.bucketCount) << c.what;
        EXPECT_EQ(histogram.bucketWidth, c.bucketWidth) << c.what;
        EXPECT_EQ(histogram.buckets, c.buckets) << c.what;
        EXPECT_EQ(histogram.largestBucket, static_cast<std::uint64_t>(*std::max_element(c.buckets.begin(), c.buckets.end())))
            << c.what;
        EXPECT_EQ(histogram.buckets.size(), histogram.bucketCount) << c.what;
    }
}

// The sample is unsorted and holds a duplicate, and both must survive in the stored copy. The mean
// is (4 + 1.5 + 9 + 1.5) / 4 = 4, taken over the samples and not over the 10 runs.
TEST(FrequencyDataBuild, KeepsTheSampleAndItsFigures)
{
    const std::vector<double> sample{4, 1.5, 9, 1.5};
    FrequencyData histogram;
    histogram.build(true, 0, sample, 10, "time", 0);
    EXPECT_EQ(histogram.samples, sample);
    EXPECT_EQ(histogram.name, "time");
    EXPECT_TRUE(histogram.realValued);
    EXPECT_EQ(histogram.runs, 10u);
    EXPECT_EQ(histogram.runsWithoutSample, 6u);
    EXPECT_EQ(histogram.minimum, 1.5);
    EXPECT_EQ(histogram.maximum, 9);
    EXPECT_EQ(histogram.mean, 4);
    // Buckets count samples, not runs: they add up to 4, and the other 6 runs appear only in
    // runsWithoutSample.
    EXPECT_DOUBLE_EQ(std::accumulate(histogram.buckets.begin(), histogram.buckets.end(), 0.0), 4);
    EXPECT_TRUE(histogram.drawable());
}

TEST(FrequencyDataBuild, AnEmptySampleLeavesTheHistogramAsItWas)
{
    FrequencyData histogram = built(false, 0, range(0, 10), 0);
    const FrequencyData before = histogram;
    // The run count and the name differ from the first build's 11 and "values", so overwriting
    // either would show below.
    histogram.build(true, 3, {}, 50, "other", 1);
    EXPECT_EQ(histogram.runs, before.runs);
    EXPECT_EQ(histogram.name, before.name);
    EXPECT_EQ(histogram.buckets, before.buckets);

    // On a new histogram the 7 runs are dropped as well: without a sample nothing is recorded, and
    // there is nothing to draw.
    FrequencyData fresh;
    fresh.build(true, 0, {}, 7, "durations", 0);
    EXPECT_FALSE(fresh.drawable());
    EXPECT_EQ(fresh.runs, 0u);
}

TEST(FrequencyDataBuild, ARunCountBelowTheSampleSizeIsRaisedToIt)
{
    // Every bucket count must stay within the total, or the plots' interval bounds fail.
    FrequencyData histogram;
    // Four samples against 2 stated runs: the total becomes 4, which leaves 0 runs without a
    // sample instead of 2 - 4.
    histogram.build(false, 0, range(1, 4), 2, "values", 0);
    EXPECT_EQ(histogram.runs, 4u);
    EXPECT_EQ(histogram.runsWithoutSample, 0u);
}

TEST(FrequencyDataBuild, RefusesARequestForMoreBucketsThanCanBeHeld)
{
    FrequencyData histogram;
    // The quotient 1e300 / 1e-300 overflows a double, so the request must be refused before it is
    // turned into a bucket count.
    EXPECT_THROW(histogram.build(true, 0, std::vector<double>{0, 1e300}, 2, "values", 1e-300), std::length_error);
    // An integer width is rounded up to 1, which still leaves about 1e15 buckets.
    EXPECT_THROW(histogram.build(false, 0, std::vector<double>{0, 1e15}, 2, "values", 1e-3), std::length_error);
    EXPECT_FALSE(histogram.drawable());
}

TEST(FrequencyDataBuild, RefusesAWidthThatMakesMoreBarsThanAreDrawnAndNamesIt)
{
    FrequencyData histogram;
    // The limit itself is allowed: 99999 widths of 1, plus the bucket that the whole maximum
    // opens, make exactly 100000.
    histogram.build(true, 0, std::vector<double>{0, 99999}, 2, "values", 1);
    EXPECT_EQ(histogram.bucketCount, maximumBarCount);
    const FrequencyData before = histogram;
    try {
        // 100 / 2^-11 = 204800 bars.
        histogram.build(true, 0, std::vector<double>{0.5, 100.5}, 2, "other", 0.00048828125);
        FAIL() << "a width making 204800 bars was drawn";
    } catch (const TooManyBars& error) {
        // The message gives the width to six significant digits, so 0.00048828125 appears as
        // 0.000488281.
        EXPECT_STREQ(error.what(), "--histogram-bar-width 0.000488281 would make 204800 histogram bars; at most "
                                   "100000 are drawn");
    }
    // Nothing of the refused sample is kept.
    EXPECT_EQ(histogram.name, before.name);
    EXPECT_EQ(histogram.buckets, before.buckets);
    EXPECT_THROW(histogram.build(true, 0, std::vector<double>{0, 100.5}, 2, "values", 1e-7), TooManyBars);
}

// The same kind of width that is refused for reals is accepted here: the values 0 to 50 at width 1
// give 51 bars.
TEST(FrequencyDataBuild, AnIntegerSampleUnderATinyWidthGetsABarPerValue)
{
    // The width is rounded to 1: the bars are as many as the values in the range, however
    // small the width asked for.
    FrequencyData histogram;
    histogram.build(false, 0, std::vector<double>{0, 50}, 2, "values", 1e-300);
    EXPECT_EQ(histogram.bucketCount, 51u);
    EXPECT_EQ(histogram.bucketWidth, 1.0);
}

// Three values suggest ceil(sqrt 3) = 2 buckets, hence width 2 / 2 = 1, and the values 1 to 3 then
// fill three. The text ends without a line break because the estimate comes last.
TEST(HistogramSummaryText, WritesParametersRunsSampleAndMean)
{
    // Mean 2, half width 4.302653 * sqrt(1/3) = 2.484: three significant digits.
    const FrequencyData histogram = built(false, 0, {1, 2, 3}, 0, 4);
    EXPECT_EQ(histogramSummaryText(histogram, 0.05, 0.05),
              "Parameters: α=0.05, ε=0.05, bucket width=1, bucket count=3\n"
              "Runs: 4 in total, 3 (75%) displayed, 1 (25%) remaining\n"
              "Displayed sample set: { 1, 2, 3 }\n"
              "Mean estimate of displayed sample: 2 ± 2.48 (95% CI)");
}

// Six values are the fewest that print a span instead of a list. The width is 2 / ceil(sqrt 6) =
// 0.66667, and the whole maximum 102 opens the fourth bucket.
TEST(HistogramSummaryText, ShowsTheSpanOfMoreThanFiveValues)
{
    // Mean 100.75, variance 0.5 (all sums exact), half width 2.570582 * sqrt(0.5 / 6) =
    // 0.742063: round(log10(100.75 / 0.742063)) + 3 = 5 significant digits.
    const FrequencyData histogram = built(true, 0, {100, 100.25, 100.5, 100.75, 101, 102}, 0, 6);
    EXPECT_EQ(histogramSummaryText(histogram, 0.05, 0.01),
              "Parameters: α=0.05, ε=0.01, bucket width=0.66667, bucket count=4\n"
              "Runs: 6 in total, 6 (100%) displayed, 0 (0%) remaining\n"
              "Span of displayed sample: [100, 102]\n"
              "Mean estimate of displayed sample: 100.75 ± 0.74206 (95% CI)");
}

// Epsilon is passed but not shown, since it belongs to the parameter line that alpha 0 leaves out.
TEST(HistogramSummaryText, WithoutAlphaHasNoParametersNorEstimate)
{
    // No finite interval has confidence 100 %: the figures carry 15 digits.
    const FrequencyData histogram = built(true, 0, {0.1, 0.2, 0.35}, 0, 3);
    EXPECT_EQ(histogramSummaryText(histogram, 0, 0.05),
              "Runs: 3 in total, 3 (100%) displayed, 0 (0%) remaining\n"
              "Displayed sample set: { 0.1, 0.2, 0.35 }\n");
}

// Equal minimum and maximum give a real bucket the width epsilon, printed to five digits as
// 2.2204e-16. Alpha is positive, so the parameters still appear.
TEST(HistogramSummaryText, OneValueHasNoEstimate)
{
    const FrequencyData histogram = built(true, 0, {2.5}, 0, 8);
    EXPECT_EQ(histogramSummaryText(histogram, 0.05, 0.05),
              "Parameters: α=0.05, ε=0.05, bucket width=2.2204e-16, bucket count=1\n"
              "Runs: 8 in total, 1 (12.5%) displayed, 7 (87.5%) remaining\n"
              "Displayed sample set: { 2.5 }\n");
}

}  // namespace
