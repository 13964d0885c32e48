/*
 * Checks the text and order of the plots made from a statistical result by writing them into a
 * JSON writer over a string stream and looking at its pending text. Small hand-countable
 * histograms and comparison records go through the plot writers. The result is then either
 * compared whole with an expected string, or parsed back by readSeries so that titles and points
 * can be compared as numbers. Expected numbers go through the same writer as the real ones, so
 * these tests do not depend on how a double is printed. Later tests cover which plots a property
 * type gets, their lifetime, and simulation curves.
 */
#include "server/queries/smc_plots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<double, double>>;

// A number as the writer writes it (its form is the JSON writer's own, tested there).
std::string number(double value)
{
    std::ostringstream scratch;
    json_writer writer(scratch);
    writer.write_value(value);
    // The text is copied out because the writer and its stream end with this function.
    return std::string(writer.pending_text());
}

// The expected "points" array, put together by hand and not with writePlotPoint, so that the point
// writer is tested against something independent. It keeps a minus sign on an infinity, which
// writePlotPoint drops, so it suits finite points only.
std::string pointsText(const Points& points)
{
    std::string text = "[";
    // The separator goes before each point but the first, which also makes an empty list come out
    // as []. The std::string in the middle is needed: two character literals cannot be joined with
    // +.
    for (std::size_t i = 0; i < points.size(); ++i)
        text += (i > 0 ? "," : "") + std::string("{\"x\":") + number(points[i].first) + ",\"y\":" +
                number(points[i].second) + "}";
    return text + "]";
}

// The expected series object, with its members in the protocol's order. The texts are inserted
// without escaping, so a title holding a quote has to be spelled out by the test itself.
std::string seriesText(const std::string& title, const std::string& type, const std::string& color,
                       const Points& points)
{
    return "{\"title\":\"" + title + "\",\"type\":\"" + type + "\",\"color\":\"" + color +
           "\",\"points\":" + pointsText(points) + "}";
}

// The members of one plot as the writer writes them.
std::string plotMembers(const SMCPlot& plot)
{
    std::ostringstream out;
    json_writer writer(out);
    // writeSMCPlot writes members without the enclosing braces, so no write_object call has
    // prepared the writer. The flag is set by hand so that "title" comes out without a comma
    // before it.
    writer.first = true;
    writeSMCPlot(writer, plot);
    return std::string(writer.pending_text());
}

// Unlike plotMembers this needs no preparation of the writer, since writeSMCPlots writes its own
// brackets.
std::string plotsArray(const std::vector<SMCPlot>& plots)
{
    std::ostringstream out;
    json_writer writer(out);
    writeSMCPlots(writer, plots);
    return std::string(writer.pending_text());
}

// The series of a written plot: title and points of each, read back from the text.
struct ReadSeries
{
    std::string title;
    Points points;
};

// Scans the text of a single plot instead of parsing JSON. The search starts at "data", which
// skips the plot's own title, and stops at "comments". A title ends at the first quote, so escaped
// quotes are not supported. A plot without "data" gives an empty list, because a search from npos
// finds nothing.
std::vector<ReadSeries> readSeries(const std::string& plot)
{
    std::vector<ReadSeries> result;
    const std::string seriesStart = "{\"title\":\"";
    std::size_t at = plot.find("\"data\":[");
    const std::size_t end = plot.find("\"comments\":");
    while ((at = plot.find(seriesStart, at)) != std::string::npos && at < end) {
        at += seriesStart.size();
        ReadSeries series;
        series.title = plot.substr(at, plot.find('"', at) - at);
        // The points of this series end where the next one starts. After the last series find
        // returns npos, the largest value, so the minimum falls back to the start of the comments.
        const std::size_t next = std::min(plot.find(seriesStart, at), end);
        // Once no point is left x becomes npos, which is not below next, and the loop ends.
        // Searching from x + 1 steps past the point just read.
        for (std::size_t x = plot.find("{\"x\":", at); x < next; x = plot.find("{\"x\":", x + 1)) {
            char* rest = nullptr;
            // The 5 skips the characters {"x": and strtod leaves rest at the comma after the
            // number.
            const double px = std::strtod(plot.c_str() + x + 5, &rest);
            const double py = std::strtod(rest + 5, nullptr);  // skips ,"y":
            series.points.emplace_back(px, py);
        }
        result.push_back(std::move(series));
    }
    return result;
}

// Ten runs, bucket width 1 from 0, counts 2, 3, 5: the samples 0 0 1 1 1 2 2 2 2 2.
std::shared_ptr<const FrequencyData> tenRuns(std::uint64_t runs = 10)
{
    auto histogram = std::make_shared<FrequencyData>();
    // The mean is (2 * 0 + 3 * 1 + 5 * 2) / 10 = 1.3, the x of the average segment in the tests
    // below.
    histogram->build(false, 0, std::vector<double>{0, 0, 1, 1, 1, 2, 2, 2, 2, 2}, runs, "steps", 0);
    return histogram;
}

// Ten runs in buckets of width 0.5 holding 5, 2, 0 and 3 of them.
std::shared_ptr<const FrequencyData> halfWidthBuckets()
{
    // The record is filled field by field, so the bucket width is exactly 0.5. The fields must
    // agree with each other, as nothing here derives one from another.
    auto histogram = std::make_shared<FrequencyData>();
    histogram->samples = {0, 0, 0, 0, 0, 0.5, 0.5, 1.5, 1.5, 1.5};
    histogram->name = "time";
    histogram->realValued = true;
    // The left edges are 0, 0.5, 1 and 1.5. No sample lies from 1 up to 1.5, which gives the empty
    // third bucket that the interval tests need.
    histogram->buckets = {5, 2, 0, 3};
    histogram->runs = 10;
    histogram->largestBucket = 5;
    histogram->maximum = 1.5;
    // (5 * 0 + 2 * 0.5 + 3 * 1.5) / 10 = 0.55.
    histogram->mean = 0.55;
    histogram->bucketWidth = 0.5;
    histogram->bucketCount = 4;
    return histogram;
}

TEST(SmcPlots, ProbabilityPlotIsWrittenMemberByMember)
{
    const auto histogram = tenRuns();
    // Each bar is the bucket's count over the 10 runs, and the average segment reaches the tallest
    // bar, 0.5. The expected comments come from histogramSummaryText itself, so only their place
    // in the plot is checked here, not their wording.
    EXPECT_EQ(plotMembers(ProbabilityDistributionPlot{{histogram, 0.05, 0.05}}),
              "\"title\":\"Probability Distribution\",\"xlabel\":\"steps\",\"ylabel\":\"probability\",\"data\":[" +
                  seriesText("probability", "b(1.000000)", "0x0000FF", {{0, 0.2}, {1, 0.3}, {2, 0.5}}) + "," +
                  seriesText("average", "pl", "0x00DD00", {{1.3, 0}, {1.3, 0.5}}) + "],\"comments\":\"" +
                  histogramSummaryText(*histogram, 0.05, 0.05) + "\"");
}

TEST(SmcPlots, HistogramPlotsDrawTheirSeriesFromTheBuckets)
{
    struct Case
    {
        SMCPlot plot;
        std::string ylabel;
        std::vector<std::string> titles;
        Points first;  // points of the first series
        // The upper end of the average segment: the highest bar for density and count, but 1 for
        // the cumulative curve, although its last point is only 0.5.
        double averageTop;
    };
    const auto histogram = tenRuns();
    const HistogramPlotData data{histogram, 0.05, 0.05};
    // With a bucket width of 1 the density equals the share of runs, so 2 of 10 runs give 0.2.
    const std::vector<Case> cases = {
        {DensityDistributionPlot{data}, "probability density", {"density", "average"}, {{0, 0.2}, {1, 0.3}, {2, 0.5}}, 0.5},
        // The cumulative curve has a point per bucket: the share of runs below its left edge.
        {CumulativeDistributionPlot{data}, "probability", {"cumulative", "average"}, {{0, 0}, {1, 0.2}, {2, 0.5}}, 1},
        {FrequencyHistogramPlot{data}, "count", {"count", "average"}, {{0, 2}, {1, 3}, {2, 5}}, 5},
    };
    for (const Case& c : cases) {
        const std::string text = plotMembers(c.plot);
        EXPECT_NE(text.find("\"ylabel\":\"" + c.ylabel + "\""), std::string::npos) << text;
        const std::vector<ReadSeries> series = readSeries(text);
        ASSERT_EQ(series.size(), c.titles.size()) << text;
        for (std::size_t i = 0; i < series.size(); ++i)
            EXPECT_EQ(series[i].title, c.titles[i]);
        EXPECT_EQ(series[0].points, c.first) << text;
        // The average is the last series in each of these plots, whatever comes before it.
        EXPECT_EQ(series.back().points, (Points{{1.3, 0}, {1.3, c.averageTop}})) << text;
    }
}

TEST(SmcPlots, RunsWithoutASampleLowerTheShares)
{
    // The same four samples... of 10 runs: every share is divided by the 10 runs.
    auto histogram = std::make_shared<FrequencyData>();
    // Four samples but 10 runs: the other six runs count in the divisor only.
    histogram->build(false, 0, std::vector<double>{0, 1, 1, 2}, 10, "steps", 0);
    const HistogramPlotData data{histogram, 0.05, 0.05};
    const std::vector<ReadSeries> cumulative = readSeries(plotMembers(CumulativeDistributionPlot{data}));
    EXPECT_EQ(cumulative[0].points, (Points{{0, 0}, {1, 0.1}, {2, 0.3}}));
    // The average segment rises to the share of runs that have a sample, 4 / 10, and not to 1.
    EXPECT_EQ(cumulative[1].points.back().second, 0.4);
    const std::vector<ReadSeries> probability = readSeries(plotMembers(ProbabilityDistributionPlot{data}));
    EXPECT_EQ(probability[0].points, (Points{{0, 0.1}, {1, 0.2}, {2, 0.1}}));
}

// Checks the two-sided exact binomial limits for k of n runs, with alpha / 2 left on each side.
TEST(SmcPlots, ConfidencePlotsShowTheExactIntervalOfEachBucket)
{
    const auto histogram = halfWidthBuckets();
    const HistogramPlotData data{histogram, 0.05, 0.05};
    const std::vector<ReadSeries> probability = readSeries(plotMembers(ProbabilityConfidencePlot{data}));
    ASSERT_EQ(probability.size(), 3u);
    EXPECT_EQ(probability[0].title, "upper limit");
    EXPECT_EQ(probability[1].title, "lower limit");
    EXPECT_EQ(probability[2].title, "average");
    // Buckets of 5, 2, 0 and 3 runs out of 10, at 95 %.
    const std::vector<double> upper{0.8129, 0.5561, 0.3085, 0.6525};
    // For 5 of 10 runs the interval is symmetric about one half: 0.1871 = 1 - 0.8129. The values
    // are rounded to four decimals, hence the tolerance of 5e-5 below.
    const std::vector<double> lower{0.1871, 0.0252, 0, 0.0667};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(probability[0].points[i].first, 0.5 * static_cast<double>(i));
        EXPECT_NEAR(probability[0].points[i].second, upper[i], 5e-5) << i;
        EXPECT_NEAR(probability[1].points[i].second, lower[i], 5e-5) << i;
    }
    // The loop would accept a tiny positive number; the lower limit of an empty bucket has to be
    // exactly 0.
    EXPECT_EQ(probability[1].points[2].second, 0);
    // In a confidence plot the average segment reaches the highest upper limit, here that of the
    // first bucket.
    EXPECT_NEAR(probability[2].points[1].second, 0.8129, 5e-5);

    // The density limits of a bucket of width 0.5 are twice its probability limits.
    const std::vector<ReadSeries> density = readSeries(plotMembers(DensityConfidencePlot{data}));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(density[0].points[i].second, 2 * probability[0].points[i].second);
        EXPECT_DOUBLE_EQ(density[1].points[i].second, 2 * probability[1].points[i].second);
    }
    EXPECT_DOUBLE_EQ(density[2].points[1].second, 2 * probability[2].points[1].second);

    // A wider alpha narrows every interval.
    const std::vector<ReadSeries> narrow = readSeries(plotMembers(ProbabilityConfidencePlot{{histogram, 0.2, 0.05}}));
    // An alpha of 0.2 asks for 80 % confidence instead of 95 %, so the upper limit falls and the
    // lower one rises.
    EXPECT_LT(narrow[0].points[0].second, probability[0].points[0].second);
    EXPECT_GT(narrow[1].points[0].second, probability[1].points[0].second);
}

TEST(SmcPlots, CumulativeConfidencePlotBoundsTheRunsBelowEachEdge)
{
    const std::string text = plotMembers(CumulativeConfidencePlot{{halfWidthBuckets(), 0.05, 0.05}});
    const std::vector<ReadSeries> series = readSeries(text);
    ASSERT_EQ(series.size(), 4u);
    EXPECT_EQ(series[0].title, "upper limit");
    EXPECT_EQ(series[1].title, "lower limit");
    EXPECT_EQ(series[2].title, "cumulative");
    EXPECT_EQ(series[3].title, "average");
    EXPECT_NE(text.find("\"type\":\"k\",\"color\":\"0x0000DD\""), std::string::npos);
    EXPECT_NE(text.find("\"type\":\"k\",\"color\":\"0xDD0000\""), std::string::npos);
    // 0, 5, 7 and 7 runs lie below the edges 0, 0.5, 1 and 1.5.
    EXPECT_NEAR(series[0].points[0].second, 1 - std::pow(0.025, 0.1), 1e-12);
    EXPECT_EQ(series[1].points[0].second, 0);
    EXPECT_NEAR(series[0].points[1].second, 0.8129, 5e-5);
    EXPECT_NEAR(series[1].points[1].second, 0.1871, 5e-5);
    // The bucket between 1 and 1.5 is empty, so 7 runs lie below both edges and the limits are
    // identical.
    EXPECT_EQ(series[1].points[2].second, series[1].points[3].second);
    EXPECT_EQ(series[2].points, (Points{{0, 0}, {0.5, 0.5}, {1, 0.7}, {1.5, 0.7}}));
    EXPECT_EQ(series[3].points, (Points{{0.55, 0}, {0.55, 1}}));
}

TEST(SmcPlots, ABucketHoldingEveryRunReachesOne)
{
    auto histogram = std::make_shared<FrequencyData>();
    // Ten equal samples make a single bucket whose left edge is the sample value, 3.
    histogram->build(false, 0, std::vector<double>(10, 3), 10, "steps", 0);
    const std::vector<ReadSeries> series = readSeries(plotMembers(ProbabilityConfidencePlot{{histogram, 0.05, 0.05}}));
    EXPECT_EQ(series[0].points, (Points{{3, 1}}));
    // The lower limit for 10 of 10 runs is 0.025^(1/10) = 0.6915, the mirror image of the upper
    // limit for 0 of 10.
    EXPECT_NEAR(series[1].points[0].second, 0.6915, 5e-5);
    EXPECT_EQ(series[2].points, (Points{{3, 0}, {3, 1}}));
}

TEST(SmcPlots, BarTypesCarryTheWidthWithSixDecimals)
{
    EXPECT_EQ(barSeriesType(0.25), "b(0.250000)");
    EXPECT_EQ(barSeriesType(0.5), "b(0.500000)");
    EXPECT_EQ(barSeriesType(3), "b(3.000000)");
    // %f never switches to an exponent, so a large width gives a long text: 28 characters for the
    // number alone.
    EXPECT_EQ(barSeriesType(1e20), "b(100000000000000000000.000000)");
    // A positive width below half a millionth is printed as zero.
    EXPECT_EQ(barSeriesType(std::numeric_limits<double>::epsilon()), "b(0.000000)");
}

TEST(SmcPlots, CurvesAndPointsHaveTheirObjectForms)
{
    std::ostringstream out;
    json_writer writer(out);
    const double infinity = std::numeric_limits<double>::infinity();
    writePlotPoint(writer, -infinity, infinity);
    EXPECT_EQ(writer.pending_text(), "{\"x\":Infinity,\"y\":Infinity}");
    // Empties the writer, so that the next expectation sees only the text written after this
    // point.
    writer.discard();

    const Points points{{0, 1}, {2.5, -3}};
    // The curve only borrows its points, so they live in a named vector that is still there when
    // the pending text is read.
    writePlotCurve(writer, PlotCurve{"x \"quoted\"", "l", "0xff0000", points});
    EXPECT_EQ(writer.pending_text(), "{\"title\":\"x \\\"quoted\\\"\",\"type\":\"l\",\"color\":\"0xff0000\",\"points\":" +
                                         pointsText(points) + "}");
    writer.discard();
    writePlotCurve(writer, PlotCurve{"", "l", "0x000000", {}});
    EXPECT_EQ(writer.pending_text(), "{\"title\":\"\",\"type\":\"l\",\"color\":\"0x000000\",\"points\":[]}");
}

ComparisonRecord comparisonOverTime()
{
    ComparisonRecord record;
    record.label = "time";
    record.values = {1, 0.5, 0};
    record.lowest = 0;
    // The points come from lowest and spacing alone: three values give x = 0, 30 and 60, and
    // highest is not one of them.
    record.highest = 90;
    record.spacing = 30;
    return record;
}

TEST(SmcPlots, ComparisonPlotShowsOneDecisionPerPoint)
{
    const auto record = std::make_shared<const ComparisonRecord>(comparisonOverTime());
    EXPECT_EQ(plotMembers(ComparisonPlot{record, 1.0}),
              "\"title\":\"Probability Comparison\",\"xlabel\":\"time\",\"ylabel\":\"comparison\",\"data\":[" +
                  seriesText("Probability comparison", "b", "0xA0A0A0", {{0, 1}, {30, 0.5}, {60, 0}}) +
                  "],\"comments\":\"Value 0.0 means less-than is true.\nValue 0.5 means probabilities are "
                  "indistinguishable.\nValue 1.0 means greater-than is true.\n\"");
    // The factor scales the values and leaves the x coordinates alone: 0.5 becomes 1 at x = 30.
    const std::vector<ReadSeries> scaled = readSeries(plotMembers(ComparisonPlot{record, 2.0}));
    EXPECT_EQ(scaled[0].points, (Points{{0, 2}, {30, 1}, {60, 0}}));
}

TEST(SmcPlots, ResultPlotsDependOnThePropertyType)
{
    const FrequencyData histogram = *tenRuns();
    const ComparisonRecord noComparison;
    const auto titles = [](const std::vector<SMCPlot>& plots) {
        std::vector<std::string> result;
        for (const SMCPlot& plot : plots) {
            const std::string text = plotMembers(plot);
            // The members start with "title":" which is 9 characters long, so the title runs from
            // index 9 to the next quote.
            result.push_back(text.substr(9, text.find('"', 9) - 9));
        }
        return result;
    };
    // The estimate over a box path shows no plot; over a diamond path every histogram plot.
    EXPECT_EQ(plotsArray(makeResultPlots(7, histogram, noComparison, 0.05, 0.05)), "[]");
    EXPECT_EQ(titles(makeResultPlots(8, histogram, noComparison, 0.05, 0.05)),
              (std::vector<std::string>{"Probability Density Distribution", "Probability Density Confidence Intervals",
                                        "Probability Distribution", "Probability Confidence Intervals",
                                        "Cumulative Probability Distribution",
                                        "Cumulative Probability Confidence Intervals", "Frequency Histogram"}));
    // Type 10 stands for the types without a rule of their own: the density and probability
    // confidence intervals are absent, the cumulative ones stay.
    EXPECT_EQ(titles(makeResultPlots(10, histogram, noComparison, 0.05, 0.05)),
              (std::vector<std::string>{"Probability Density Distribution", "Probability Distribution",
                                        "Cumulative Probability Distribution",
                                        "Cumulative Probability Confidence Intervals", "Frequency Histogram"}));

    // A comparison curve joins the plots, also without a drawable histogram, but never
    // those of the box estimate.
    const ComparisonRecord comparison = comparisonOverTime();
    // A default FrequencyData has no bucket of positive width, so it adds no histogram plot.
    EXPECT_EQ(titles(makeResultPlots(9, FrequencyData{}, comparison, 0.05, 0.05)),
              (std::vector<std::string>{"Probability Comparison"}));
    EXPECT_EQ(titles(makeResultPlots(13, histogram, comparison, 0.05, 0.05)).back(), "Probability Comparison");
    EXPECT_TRUE(makeResultPlots(7, histogram, comparison, 0.05, 0.05).empty());
    EXPECT_TRUE(makeResultPlots(8, FrequencyData{}, noComparison, 0.05, 0.05).empty());
}

TEST(SmcPlots, ResultPlotsOutliveTheRecordsTheyWereMadeFrom)
{
    // The job holding the histogram and the comparison curve is released before the reply
    // is written.
    auto histogram = std::make_unique<FrequencyData>(*tenRuns());
    auto comparison = std::make_unique<ComparisonRecord>(comparisonOverTime());
    const std::vector<SMCPlot> plots = makeResultPlots(8, *histogram, *comparison, 0.05, 0.05);
    // Both sources are destroyed before anything is written. A plot that kept a pointer into them
    // would read freed memory below.
    histogram.reset();
    comparison.reset();

    // Seven histogram plots and the comparison.
    ASSERT_EQ(plots.size(), 8u);
    const std::string text = plotsArray(plots);
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.back(), ']');
    EXPECT_NE(text.find("},{\"title\":\"Probability Density Confidence Intervals\""), std::string::npos);
    // For type 8 the density plot and its confidence intervals come first, so index 2 is the
    // probability distribution.
    EXPECT_EQ(readSeries(plotMembers(plots[2]))[0].points, (Points{{0, 0.2}, {1, 0.3}, {2, 0.5}}));
    const std::string comparisonText = plotMembers(plots[7]);
    EXPECT_NE(comparisonText.find("\"xlabel\":\"time\""), std::string::npos);
    EXPECT_EQ(readSeries(comparisonText).at(0).points, (Points{{0, 1}, {30, 0.5}, {60, 0}}));
}

// The least that the simulation templates ask of an expression: a name, and trajectories that
// convert to a span of pairs.
struct TestSeries
{
    std::string name;
    std::vector<Points> trajectories;
};

TEST(SmcPlots, SimulationCurvesNameEachExpressionOnceInItsOwnHue)
{
    // Two expressions with three runs each. Only the last run of y has two points, which lets the
    // final check recognise it.
    std::vector<TestSeries> series = {
        {"x", {{{0, 1}}, {{0, 2}}, {{0, 3}}}},
        {"y", {{{0, 4}}, {{0, 5}}, {{0, 6}, {1, 7}}}},
    };
    const PlotCurve first = makeSimulationCurve(series, 0, 0);
    EXPECT_EQ(first.title, "x");
    EXPECT_EQ(first.type, "l");
    EXPECT_EQ(first.color, "0xff0000");
    EXPECT_EQ(first.points.data(), series[0].trajectories[0].data());  // not a copy
    EXPECT_EQ(makeSimulationCurve(series, 0, 1).title, "");
    // Two expressions get hues half a circle apart, red and cyan. The next run of y keeps its hue
    // but is paler: its red channel rises from 00 to 1e.
    EXPECT_EQ(makeSimulationCurve(series, 1, 0).color, "0x00ffff");
    EXPECT_EQ(makeSimulationCurve(series, 1, 1).color, "0x1effff");

    std::ostringstream out;
    json_writer writer(out);
    // write_object supplies the braces that writeSimulationsPlot leaves out.
    writer.write_object([&series](json_writer& fields) { writeSimulationsPlot(fields, series, "time"); });
    const std::string text(writer.pending_text());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The 3 in the title counts the runs of the first expression, not the six curves.
    EXPECT_EQ(text.rfind("{\"title\":\"Simulations (3)\",\"xlabel\":\"time\",\"ylabel\":\"value\",\"data\":[{", 0), 0u)
        << text;
    EXPECT_NE(text.find("],\"comments\":\"\"}"), std::string::npos);
    const std::vector<ReadSeries> curves = readSeries(text);
    ASSERT_EQ(curves.size(), 6u);
    // All runs of x come before those of y, and only the first run of each carries the name.
    const std::vector<std::string> curveTitles{"x", "", "", "y", "", ""};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(curves[i].title, curveTitles[i]);
    EXPECT_EQ(curves[5].points, (Points{{0, 6}, {1, 7}}));
}

TEST(SmcPlots, ASimulationWithoutRunsIsAnEmptyObject)
{
    // The two ways to have nothing to draw: no expression at all, and an expression without a run.
    // In the first case the list's size has to be tested before its first element is touched.
    for (const std::vector<TestSeries>& series :
         {std::vector<TestSeries>{}, std::vector<TestSeries>{{"x", {}}}}) {
        std::ostringstream out;
        json_writer writer(out);
        writer.write_object([&series](json_writer& fields) { writeSimulationsPlot(fields, series, "steps"); });
        EXPECT_EQ(writer.pending_text(), "{}");
    }
}

}  // namespace
