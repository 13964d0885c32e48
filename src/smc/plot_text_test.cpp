/*
 * Checks the plot writers and the bare series writers against two small histograms whose figures
 * can be worked out by hand. A writer is run into a string, which is compared whole or split into
 * lines whose numbers are parsed back. Text is compared exactly where the digits are short, and
 * numerically with a tolerance for computed limits.
 */
#include "smc/plot_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Ten runs with whole-numbered samples: bucket width 1 from 0, counts 2, 3, 5, mean 1.3.
FrequencyData tenRuns()
{
    // The shares are 0.2, 0.3 and 0.5, and the cumulative curve is 0, 0.2, 0.5, 1 at the edges 0
    // to 3. Most expected values below follow from these.
    FrequencyData histogram;
    histogram.build(false, 0, std::vector<double>{0, 0, 1, 1, 1, 2, 2, 2, 2, 2}, 10, "steps", 0);
    return histogram;
}

// Ten runs, all with the same sample: one bucket holding every run.
FrequencyData oneFullBucket()
{
    FrequencyData histogram;
    // The parentheses matter: they make ten samples of 4, while braces would make the two samples
    // 10 and 4.
    histogram.build(false, 0, std::vector<double>(10, 4), 10, "steps", 0);
    return histogram;
}

using PlotWriter = void (*)(const FrequencyData&, std::ostream&, double, double);

// Epsilon is fixed because it is only printed; alpha can be varied since it changes which lines
// appear.
std::string written(PlotWriter writer, const FrequencyData& histogram, double alpha = 0.05)
{
    std::ostringstream out;
    writer(histogram, out, alpha, 0.05);
    return out.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    // std::getline removes the newline but keeps the continuation backslash, so expected lines
    // still end in one.
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The numbers of a data line after its head: the point count, then x and y of each point.
std::vector<double> numbersAfter(const std::string& line, const std::string& head)
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. It is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    std::istringstream in(line.substr(head.size()));
    std::vector<double> numbers;
    // Reading stops at the closing backslash, which is not a number.
    for (double number; in >> number;)
        numbers.push_back(number);
    return numbers;
}

TEST(PlotText, DensityPlotIsOneContinuedRecord)
{
    // With bucket width 1 the densities equal the shares, and the marker rises to the tallest bar,
    // 0.5. The half-width 0.589 agrees with Student's t for 9 degrees of freedom: 2.262 * 0.8233 /
    // sqrt(10).
    EXPECT_EQ(written(writeDensityPlotText, tenRuns()),
              "P 'Probability Density Distribution' 'steps' 'probability density'\\\n"
              "D 'density' b(1) 0x0000FF 3 0 0.2 1 0.3 2 0.5 \\\n"
              "D 'average' pl 0x00DD00 2 1.3 0 1.3 0.5 \\\n"
              "C Parameters: α=0.05, ε=0.05, bucket width=1, bucket count=3 \\\n"
              "C Runs: 10 in total, 10 (100%) displayed, 0 (0%) remaining \\\n"
              "C Span of displayed sample: [0, 2] \\\n"
              "C Mean from displayed sample: 1.3 ± 0.589 (95% CI) \\\n");
}

TEST(PlotText, EachPlotHasItsTitleSeriesAndAverageTop)
{
    struct Case
    {
        PlotWriter writer;
        std::string plotLine;
        std::vector<std::string> heads;  // data lines before the average marker
        // Runs parallel to `heads`: entry i is the point count of data line i.
        std::vector<std::size_t> pointCounts;
        double averageTop;
    };
    // U(10, 5) at 97.5 %, the top of the confidence plots.
    const double upperOfFive = 0.812914;
    // The marker's top follows what is drawn: the tallest bar for shares and counts (0.5 and 5), 1
    // for cumulative curves, and the highest upper limit for bars with limits.
    const std::vector<Case> cases = {
        {writeProbabilityPlotText, "P 'Probability Distribution' 'steps' 'probability'\\",
         {"D 'probability' b(1) 0x0000FF "}, {3}, 0.5},
        {writeCumulativePlotText, "P 'Cumulative Probability Distribution' 'steps' 'probability'\\",
         {"D 'cumulative' l 0x000000 "}, {4}, 1},
        {writeFrequencyPlotText, "P 'Frequency FrequencyData' 'steps' 'count'\\", {"D 'count' b(1) 0x0000FF "}, {3}, 5},
        {writeCumulativeConfidencePlotText, "P 'Cumulative Probability Confidence Intervals' 'steps' 'probability'\\",
         {"D 'upper limit' k 0x0000DD ", "D 'cumulative probability' l 0x000000 ", "D 'lower limit' k 0xDD0000 "},
         {4, 4, 4}, 1},
        {writeDensityConfidencePlotText,
         "P 'Probability Density Confidence Intervals' 'steps' 'probability density'\\",
         {"D 'upper limit' b(1) 0xA0A0FF ", "D 'lower limit' b(1) 0x0000FF "}, {3, 3}, upperOfFive},
        {writeProbabilityConfidencePlotText, "P 'Probability Confidence Intervals' 'steps' 'probability'\\",
         {"D 'upper limit' b(1) 0xA0A0FF ", "D 'lower limit' b(1) 0x0000FF "}, {3, 3}, upperOfFive},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> text = lines(written(c.writer, tenRuns()));
        ASSERT_GE(text.size(), c.heads.size() + 2) << c.plotLine;
        EXPECT_EQ(text[0], c.plotLine);
        for (std::size_t i = 0; i < c.heads.size(); ++i) {
            const std::vector<double> numbers = numbersAfter(text[1 + i], c.heads[i]);
            ASSERT_FALSE(numbers.empty());
            EXPECT_EQ(numbers[0], c.pointCounts[i]) << c.heads[i];
            // One number for the count and two for each point; a list that is longer or shorter
            // than its own count fails here.
            EXPECT_EQ(numbers.size(), 1 + 2 * c.pointCounts[i]) << c.heads[i];
            EXPECT_EQ(text[1 + i].substr(text[1 + i].size() - 2), " \\");
        }
        const std::vector<double> average = numbersAfter(text[1 + c.heads.size()], "D 'average' pl 0x00DD00 ");
        // The count 2 and two points, so index 4 is the y of the upper end.
        ASSERT_EQ(average.size(), 5u);
        EXPECT_NEAR(average[4], c.averageTop, 1e-6) << c.plotLine;
        EXPECT_EQ(text[2 + c.heads.size()].rfind("C Parameters: ", 0), 0u);
    }
}

TEST(PlotText, ConfidenceSeriesHoldTheExactIntervalOfEachBucket)
{
    const std::vector<std::string> probability = lines(written(writeProbabilityConfidencePlotText, tenRuns()));
    // Index 0 holds the point count, so point i has its x at 1 + 2i and its y at 2 + 2i.
    const std::vector<double> upper = numbersAfter(probability[1], "D 'upper limit' b(1) 0xA0A0FF ");
    const std::vector<double> lower = numbersAfter(probability[2], "D 'lower limit' b(1) 0x0000FF ");
    // Buckets with 2, 3 and 5 of 10 runs.
    const std::vector<double> expectedUpper{0.556095, 0.652453, 0.812914};
    // The limits for 5 of 10 mirror each other: 0.187086 + 0.812914 = 1.
    const std::vector<double> expectedLower{0.0252107, 0.0667395, 0.187086};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(upper[1 + 2 * i], static_cast<double>(i));
        EXPECT_NEAR(upper[2 + 2 * i], expectedUpper[i], 1e-6) << i;
        EXPECT_NEAR(lower[2 + 2 * i], expectedLower[i], 1e-6) << i;
    }

    // The cumulative bounds at the four edges, below which lie 0, 2, 5 and 10 runs.
    const std::vector<std::string> cumulative = lines(written(writeCumulativeConfidencePlotText, tenRuns()));
    const std::vector<double> cumulativeUpper = numbersAfter(cumulative[1], "D 'upper limit' k 0x0000DD ");
    const std::vector<double> cumulativeLower = numbersAfter(cumulative[3], "D 'lower limit' k 0xDD0000 ");
    // With no run below the edge the limit solves (1 - p)^10 = 0.025, so p is about 0.3085. The
    // closed form allows a much tighter tolerance than the rounded constants do.
    EXPECT_NEAR(cumulativeUpper[2], 1 - std::pow(0.025, 0.1), 1e-12);
    // Two runs lie below the second edge, so the limit is the same as for a bucket holding 2 of
    // 10.
    EXPECT_NEAR(cumulativeUpper[4], 0.556095, 1e-6);
    EXPECT_EQ(cumulativeUpper[8], 1);
    EXPECT_EQ(cumulativeLower[2], 0);
    // With all ten runs below the edge the lower limit solves p^10 = 0.025, about 0.6915.
    EXPECT_NEAR(cumulativeLower[8], std::pow(0.025, 0.1), 1e-12);
}

TEST(PlotText, ABucketHoldingEveryRunReachesOne)
{
    const std::vector<std::string> probability = lines(written(writeProbabilityConfidencePlotText, oneFullBucket()));
    // The limit has to print as a plain 1: at 15 digits even a small rounding error would show in
    // the text.
    EXPECT_EQ(probability[1], "D 'upper limit' b(1) 0xA0A0FF 1 4 1 \\");
    EXPECT_EQ(probability[3], "D 'average' pl 0x00DD00 2 4 0 4 1 \\");
    const std::vector<std::string> density = lines(written(writeDensityConfidencePlotText, oneFullBucket()));
    // Bucket width 1 makes the density limits equal to the probability limits, so the same line is
    // expected.
    EXPECT_EQ(density[1], "D 'upper limit' b(1) 0xA0A0FF 1 4 1 \\");
    EXPECT_EQ(density[3], "D 'average' pl 0x00DD00 2 4 0 4 1 \\");
}

TEST(PlotText, CommentsFollowTheSampleSizeAndAlpha)
{
    FrequencyData five;
    // Five samples are few enough to be listed one by one; the ten of tenRuns() are summarised by
    // their span instead.
    five.build(true, 0, std::vector<double>{1, 2, 3, 4, 5.5}, 5, "time", 0);
    const std::string listed = written(writeCumulativePlotText, five);
    EXPECT_NE(listed.find("C Displayed sample set: { 1, 2, 3, 4, 5.5 } \\\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("C Mean from displayed sample: "), std::string::npos);

    // An alpha of 0 drops the parameter line and the estimate of the mean, while the span, which
    // needs no confidence level, stays.
    const std::string withoutAlpha = written(writeCumulativePlotText, tenRuns(), 0);
    EXPECT_EQ(withoutAlpha.find("C Parameters:"), std::string::npos);
    EXPECT_EQ(withoutAlpha.find("C Mean from"), std::string::npos);
    EXPECT_NE(withoutAlpha.find("C Span of displayed sample: [0, 2] \\\n"), std::string::npos);
}

TEST(PlotText, PlotWritersLeaveTheStreamFormatAsTheyFoundIt)
{
    std::ostringstream out;
    // A format that differs from the writer's own in both precision and notation, so that a
    // missing restore of either would show.
    out.precision(3);
    out << std::fixed;
    writeDensityPlotText(tenRuns(), out, 0.05, 0.05);
    EXPECT_EQ(out.precision(), 3);
    EXPECT_EQ(out.flags() & std::ios::floatfield, std::ios::fixed);
    // Fixed notation with 3 digits would have given 0.200, so this also shows that the caller's
    // format does not leak into the plot.
    EXPECT_NE(out.str().find("D 'density' b(1) 0x0000FF 3 0 0.2 1 0.3 2 0.5 \\\n"), std::string::npos);
}

TEST(PlotTextSeries, UnusedSeriesWritersDrawTheirCurves)
{
    using SeriesWriter = std::function<void(const FrequencyData&, std::ostream&)>;
    struct Case
    {
        std::string what;
        SeriesWriter writer;
        std::string expected;
    };
    using namespace std::placeholders;
    // Each bind fixes the last argument and leaves the histogram and the stream open, which gives
    // all writers one signature. With z = 0 the Wald bound collapses onto the curve itself. The
    // offsets of 2 push a whole curve past its limit, the case in which no crossing exists.
    const std::vector<Case> cases = {
        {"band", std::bind(writeProbabilityBandText, _1, _2, 0.1), "6 0 0.1 1 0.3 1 0.2 2 0.4 2 0.4 3 0.6"},
        {"Wald upper, z 0", std::bind(writeCumulativeWaldUpperText, _1, _2, 0), "4 0 0 1 0.2 2 0.5 3 1"},
        {"Wald upper", std::bind(writeCumulativeWaldUpperText, _1, _2, 2), "4 0 0 1 0.452982 2 0.816228 3 1"},
        {"Wald lower", std::bind(writeCumulativeWaldLowerText, _1, _2, 2), "4 0 0 1 0 2 0.183772 3 1"},
        {"Wilson upper", std::bind(writeCumulativeWilsonUpperText, _1, _2, 1.96),
         "4 0 0.344544 1 0.557824 2 0.79858 3 1"},
        {"Wilson lower", std::bind(writeCumulativeWilsonLowerText, _1, _2, 1.96),
         "4 0 0 1 0.0354261 2 0.20142 3 0.655456"},
        // Rises above 1 between the edges 1 and 2, at 1 + 0.2 / 0.3.
        {"shifted up", std::bind(writeCumulativeShiftedUpText, _1, _2, 0.6), "4 0 0.6 1 0.8 1.66667 1 3 1"},
        {"shifted up from the start", std::bind(writeCumulativeShiftedUpText, _1, _2, 2), "4 0 1 1 1 2 1 3 1"},
        // Below 0 at the first two edges; crosses 0 at 1 + 0.1 / 0.3.
        {"shifted down", std::bind(writeCumulativeShiftedDownText, _1, _2, 0.3), "4 0 0 1.33333 0 2 0.2 3 0.7"},
        {"shifted down throughout", std::bind(writeCumulativeShiftedDownText, _1, _2, 2), "4 0 0 1 0 2 0 3 0"},
        {"range", writeHistogramRange, "[0,2] in steps of 1"},
        {"values", writeHistogramValues, "Values in [0,2] mean=1.3 steps=1: 2 3 5\n"},
    };
    for (const Case& c : cases) {
        // A new stream has the default 6 significant digits, hence 1.66667 and 1.33333 in the
        // expected texts.
        std::ostringstream out;
        c.writer(tenRuns(), out);
        EXPECT_EQ(out.str(), c.expected) << c.what;
    }

    std::ostringstream out;
    // A default-constructed histogram has no buckets, so not even the newline is written.
    writeHistogramValues(FrequencyData{}, out);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
