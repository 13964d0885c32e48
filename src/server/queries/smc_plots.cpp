/*
 * Chooses the plots that belong to a query's statistical result and writes them as JSON.
 * makeResultPlots picks the plot variants for a property type, all histogram plots sharing one
 * copy of the data. Writing then goes from writeSMCPlots through a visit to the writePlot overload
 * of the variant, which for histograms and comparisons builds a list of series, and from there
 * through a second visit to writeSeries. Points of these series are not stored: they are computed
 * while being written and handed one by one to a callback.
 */
#include "server/queries/smc_plots.h"

#include <cstdio>

namespace {

// How a series is drawn: bars of the bucket width, or a fixed type text.
struct SeriesLook
{
    std::string_view title;
    std::string_view type;  // empty: bars of the bucket width
    std::string_view color;
};

// Maps a series kind to its fixed title, type text and colour. A kind that no case names falls
// through to an empty look, whose empty type writeSeries treats as bars.
constexpr SeriesLook seriesLook(HistogramSeriesKind kind)
{
    switch (kind) {
    case HistogramSeriesKind::Density: return {"density", "", "0x0000FF"};
    case HistogramSeriesKind::DensityUpper: return {"upper limit", "", "0xA0A0FF"};
    case HistogramSeriesKind::DensityLower: return {"lower limit", "", "0xA0A0FF"};
    case HistogramSeriesKind::Probability: return {"probability", "", "0x0000FF"};
    case HistogramSeriesKind::ProbabilityUpper: return {"upper limit", "", "0xA0A0FF"};
    case HistogramSeriesKind::ProbabilityLower: return {"lower limit", "", "0x0000FF"};
    case HistogramSeriesKind::Cumulative: return {"cumulative", "l", "0x000000"};
    case HistogramSeriesKind::CumulativeUpper: return {"upper limit", "k", "0x0000DD"};
    case HistogramSeriesKind::CumulativeLower: return {"lower limit", "k", "0xDD0000"};
    case HistogramSeriesKind::Count: return {"count", "", "0x0000FF"};
    }
    return {};
}

// Titles and series list of one histogram plot. The views and the span own nothing, so whatever
// they refer to must outlive the layout; plotLayout uses string literals and static arrays.
struct PlotLayout
{
    std::string_view title;
    std::string_view yLabel;
    // The series before the average marker, in order.
    std::span<const HistogramSeriesKind> series;
};

PlotLayout plotLayout(HistogramPlotKind kind)
{
    using S = HistogramSeriesKind;
    // These arrays must stay static: the returned span still points into them after the function
    // has ended, and automatic arrays would be gone by then.
    static constexpr S count[] = {S::Count};
    static constexpr S cumulative[] = {S::Cumulative};
    // Array order is output order, so the two limits come before the cumulative curve itself. The
    // probability and density interval plots list their limits only.
    static constexpr S cumulativeIntervals[] = {S::CumulativeUpper, S::CumulativeLower, S::Cumulative};
    static constexpr S probability[] = {S::Probability};
    static constexpr S probabilityIntervals[] = {S::ProbabilityUpper, S::ProbabilityLower};
    static constexpr S density[] = {S::Density};
    static constexpr S densityIntervals[] = {S::DensityUpper, S::DensityLower};
    switch (kind) {
    case HistogramPlotKind::Frequency: return {"Frequency Histogram", "count", count};
    case HistogramPlotKind::Cumulative: return {"Cumulative Probability Distribution", "probability", cumulative};
    case HistogramPlotKind::CumulativeConfidence:
        return {"Cumulative Probability Confidence Intervals", "probability", cumulativeIntervals};
    case HistogramPlotKind::Probability: return {"Probability Distribution", "probability", probability};
    case HistogramPlotKind::ProbabilityConfidence:
        return {"Probability Confidence Intervals", "probability", probabilityIntervals};
    case HistogramPlotKind::DensityConfidence:
        return {"Probability Density Confidence Intervals", "probability density", densityIntervals};
    case HistogramPlotKind::Density: return {"Probability Density Distribution", "probability density", density};
    }
    return {};
}

// The histogram series of a kind known only at run time.
PlotSeries makeHistogramSeries(HistogramSeriesKind kind, const HistogramPlotData& data)
{
    using S = HistogramSeriesKind;
    // The kind is part of each series type, so a run-time value has to be matched case by case;
    // the visit in writePlotSeries later recovers it as a template argument.
    switch (kind) {
    case S::Density: return DensitySeries{data};
    case S::DensityUpper: return DensityUpperSeries{data};
    case S::DensityLower: return DensityLowerSeries{data};
    case S::Probability: return ProbabilitySeries{data};
    case S::ProbabilityUpper: return ProbabilityUpperSeries{data};
    case S::ProbabilityLower: return ProbabilityLowerSeries{data};
    case S::Cumulative: return CumulativeSeries{data};
    case S::CumulativeUpper: return CumulativeUpperSeries{data};
    case S::CumulativeLower: return CumulativeLowerSeries{data};
    case S::Count: return CountSeries{data};
    }
    return AverageSeries{};
}

void writeSeriesArray(json_writer& writer, const std::vector<PlotSeries>& series)
{
    writer.write_array(series, [](json_writer& w, const PlotSeries& one) {
        w.write_object([&one](json_writer& fields) { writePlotSeries(fields, one); });
    });
}

// Shared by the writeSeries overloads, so that each series has the same four members in the same
// order. The caller passes writePoints, which receives a function taking x and y and calls it once
// per point, in drawing order.
template <typename Points>
void writeSeriesMembers(json_writer& writer, std::string_view title, std::string_view type, std::string_view color,
                        Points&& writePoints)
{
    writer.write_field("title", title);
    writer.write_field("type", type);
    writer.write_field("color", color);
    // The number of points is not known beforehand, so brackets and commas are written by hand.
    // The flag puts a comma before each point but the first: no points give [], two give
    // [{..},{..}].
    writer.write_field("points", [&writePoints](json_writer& w) {
        w.write_raw('[');
        bool separate = false;
        writePoints([&w, &separate](double x, double y) {
            if (separate)
                w.write_raw(',');
            separate = true;
            writePlotPoint(w, x, y);
        });
        w.write_raw(']');
    });
}

template <HistogramSeriesKind Kind>
void writeSeries(json_writer& writer, const HistogramPlotSeries<Kind>& series)
{
    const FrequencyData& histogram = *series.histogram;
    const SeriesLook look = seriesLook(Kind);
    // An empty type in the look means the text depends on the data: a bucket width of 0.5 gives
    // "b(0.500000)". Cumulative curves keep their fixed letter.
    const std::string type = look.type.empty() ? barSeriesType(histogram.bucketWidth) : std::string(look.type);
    writeSeriesMembers(writer, look.title, type, look.color, [&](auto&& point) {
        forEachHistogramPoint(histogram, Kind, series.alpha, histogram.bucketCount, point);
    });
}

void writeSeries(json_writer& writer, const ComparisonSeries& series)
{
    const ComparisonRecord& record = *series.record;
    writeSeriesMembers(writer, "Probability comparison", "b", "0xA0A0A0", [&](auto&& point) {
        // Each x is computed from the index instead of by repeated addition, so rounding errors do
        // not pile up. With lowest 2 and spacing 0.5, the value at k = 2 is drawn at x = 3. The
        // factor scales y only.
        for (std::size_t k = 0; k < record.values.size(); ++k)
            point(record.lowest + static_cast<double>(k) * record.spacing, series.factor * record.values[k]);
    });
}

void writeSeries(json_writer& writer, const AverageSeries& series)
{
    // Two points with the same x form a vertical line from y0 to y1.
    writeSeriesMembers(writer, "average", "pl", "0x00DD00", [&](auto&& point) {
        point(series.x, series.y0);
        point(series.x, series.y1);
    });
}

// Builds the series list anew on each write from the layout of the plot's kind; the series take
// their histogram and alpha from the plot.
template <HistogramPlotKind Kind>
void writePlot(json_writer& writer, const HistogramPlot<Kind>& plot)
{
    const FrequencyData& histogram = *plot.histogram;
    const PlotLayout layout = plotLayout(Kind);
    std::vector<PlotSeries> series;
    for (const HistogramSeriesKind kind : layout.series)
        series.push_back(makeHistogramSeries(kind, plot));
    // The average marker goes last, after the series of the layout. It stands at the mean and
    // rises from 0 to a height that depends on the plot kind and alpha.
    series.push_back(AverageSeries{histogram.mean, 0, averageMarkerTop(histogram, Kind, plot.alpha)});

    writer.write_field("title", layout.title);
    writer.write_field("xlabel", histogram.name);
    writer.write_field("ylabel", layout.yLabel);
    writer.write_field("data", [&series](json_writer& w) { writeSeriesArray(w, series); });
    writer.write_field("comments", histogramSummaryText(histogram, plot.alpha, plot.epsilon));
}

void writePlot(json_writer& writer, const SimulationsPlot& plot)
{
    writeSimulationsPlot(writer, plot.simulation->series, plot.xLabel);
}

// Has a single series and no average marker. The explanation in the comments speaks of values 0.0,
// 0.5 and 1.0, which fits the drawn values as long as the factor is 1, as makeResultPlots sets it.
void writePlot(json_writer& writer, const ComparisonPlot& plot)
{
    const std::vector<PlotSeries> series{ComparisonSeries{plot.record, plot.factor}};
    writer.write_field("title", "Probability Comparison");
    writer.write_field("xlabel", plot.record->label);
    writer.write_field("ylabel", "comparison");
    writer.write_field("data", [&series](json_writer& w) { writeSeriesArray(w, series); });
    writer.write_field("comments",
                       "Value 0.0 means less-than is true.\n"
                       "Value 0.5 means probabilities are indistinguishable.\n"
                       "Value 1.0 means greater-than is true.\n");
}

}  // namespace

void writePlotPoint(json_writer& writer, double x, double y)
{
    writer.write_object([x, y](json_writer& fields) {
        fields.write_field("x", x);
        fields.write_field("y", y);
    });
}

// Unlike the histogram series, a curve brings its own title, type and colour, and its points
// already exist as a list.
void writePlotCurve(json_writer& writer, const PlotCurve& curve)
{
    writer.write_object([&curve](json_writer& fields) {
        fields.write_field("title", curve.title);
        fields.write_field("type", curve.type);
        fields.write_field("color", curve.color);
        // The points as writePlotPoint writes them, formatted when the reply is flushed: a
        // simulation's runs may hold millions.
        fields.write_field("points", [&curve](json_writer& w) {
            w.write_raw('[');
            w.write_pair_objects("x", "y", curve.points);
            w.write_raw(']');
        });
    });
}

// Formats the width with six decimals, so 2.5 becomes "b(2.500000)".
std::string barSeriesType(double width)
{
    // The first call writes nothing and only returns the text length without the terminating zero,
    // 11 for "b(2.500000)", so the string can be sized exactly before the second call fills it.
    const int length = std::snprintf(nullptr, 0, "b(%f)", width);
    std::string type(static_cast<std::size_t>(length), '\0');
    // The buffer holds the terminating zero one past the text (std::string guarantees it).
    std::snprintf(type.data(), type.size() + 1, "b(%f)", width);
    return type;
}

void writePlotSeries(json_writer& writer, const PlotSeries& series)
{
    // Overload resolution picks the writer: the template for a histogram series, with its kind
    // deduced, or the plain overload for a comparison or average. A new alternative without a
    // matching overload does not compile.
    std::visit([&writer](const auto& one) { writeSeries(writer, one); }, series);
}

// Writes members only, so the caller must have opened an object; writeSMCPlots opens one per plot.
void writeSMCPlot(json_writer& writer, const SMCPlot& plot)
{
    std::visit([&writer](const auto& one) { writePlot(writer, one); }, plot);
}

void writeSMCPlots(json_writer& writer, std::span<const SMCPlot> plots)
{
    writer.write_array(plots, [](json_writer& w, const SMCPlot& plot) {
        w.write_object([&plot](json_writer& fields) { writeSMCPlot(fields, plot); });
    });
}

// The order of insertion is the order in the reply. A drawable histogram gives seven plots for a
// diamond estimate, none for a box estimate and five for other types. For a box estimate the early
// return also leaves out the comparison.
std::vector<SMCPlot> makeResultPlots(std::int32_t propertyType, const FrequencyData& histogram,
                                     const ComparisonRecord& comparison, double alpha, double epsilon)
{
    // Property types 7 and 8: probability estimates over a box and over a diamond path.
    constexpr std::int32_t boxEstimate = 7;
    constexpr std::int32_t diamondEstimate = 8;
    std::vector<SMCPlot> plots;
    if (histogram.drawable()) {
        // The estimate over a box path shows its interval only, no plot at all.
        if (propertyType == boxEstimate)
            return plots;
        // The histogram is copied once and the plots share that copy, so they do not depend on the
        // caller's histogram staying alive or unchanged.
        const HistogramPlotData data{std::make_shared<const FrequencyData>(histogram), alpha, epsilon};
        const bool withIntervals = propertyType == diamondEstimate;
        plots.emplace_back(DensityDistributionPlot{data});
        if (withIntervals)
            plots.emplace_back(DensityConfidencePlot{data});
        plots.emplace_back(ProbabilityDistributionPlot{data});
        if (withIntervals)
            plots.emplace_back(ProbabilityConfidencePlot{data});
        plots.emplace_back(CumulativeDistributionPlot{data});
        plots.emplace_back(CumulativeConfidencePlot{data});
        plots.emplace_back(FrequencyHistogramPlot{data});
    }
    // Tested apart from the histogram, so a comparison is plotted even when there is no histogram
    // to draw. With neither, the list stays empty.
    if (!comparison.empty())
        plots.emplace_back(ComparisonPlot{std::make_shared<const ComparisonRecord>(comparison), 1.0});
    return plots;
}
