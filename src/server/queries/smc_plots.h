#ifndef VASKEL_SERVER_SMC_PLOTS_H
#define VASKEL_SERVER_SMC_PLOTS_H

// The plots of a statistical query result and their JSON form.
//
// A plot is stored compactly (a shared histogram and the confidence parameters, or a copy
// of the comparison curve) and expanded into series and points only while it is written:
// every number is computed at write time from the histogram. A plot owns or shares
// everything it reads, so it can be written after the query's job is gone.
//
// Plot object members, in order: "title", "xlabel", "ylabel", "data" (an array of series
// objects), "comments". Series object members: "title", "type", "color", "points" (an array
// of {"x":..,"y":..} objects). The plots of one result travel in the reply's "plots" array.

#include "server/protocol/json_writer.h"
#include "smc/frequency_data.h"
#include "smc/histogram_series.h"
#include "smc/series_colour.h"
#include "verifier/simulation_job.h"
#include "verifier/statistical_records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// A point of a curve as the protocol writes it: {"x":..,"y":..}. Infinite coordinates are
// written as the bare word Infinity, also for minus infinity.
void writePlotPoint(json_writer& writer, double x, double y);

// One curve as the protocol writes it. The points belong to someone else and must outlive
// the curve, and the message it is written into until that is flushed or discarded (their
// text is made then).
struct PlotCurve
{
    std::string title;
    std::string type;
    std::string color;
    std::span<const std::pair<double, double>> points;
};

// The whole object {"title":..,"type":..,"color":..,"points":[..]}.
void writePlotCurve(json_writer& writer, const PlotCurve& curve);

// The type text of a bar series of bucket width w: "b(" + w printed with %f + ")", so a
// width of 0.5 gives b(0.500000).
std::string barSeriesType(double width);

// What every histogram plot and series holds: the result's histogram, shared by all of
// them, and the options' alpha (the confidence level of the bounds is 1 - alpha) and
// epsilon (only printed), as they were when the plots were made.
struct HistogramPlotData
{
    std::shared_ptr<const FrequencyData> histogram;
    double alpha = 0.05;
    double epsilon = 0.05;
};

// One kind of histogram plot; the kind fixes the title, the y label and the series.
template <HistogramPlotKind Kind>
struct HistogramPlot : HistogramPlotData
{
    static constexpr HistogramPlotKind kind = Kind;
};

using FrequencyHistogramPlot = HistogramPlot<HistogramPlotKind::Frequency>;
using CumulativeDistributionPlot = HistogramPlot<HistogramPlotKind::Cumulative>;
using CumulativeConfidencePlot = HistogramPlot<HistogramPlotKind::CumulativeConfidence>;
using ProbabilityDistributionPlot = HistogramPlot<HistogramPlotKind::Probability>;
using ProbabilityConfidencePlot = HistogramPlot<HistogramPlotKind::ProbabilityConfidence>;
using DensityConfidencePlot = HistogramPlot<HistogramPlotKind::DensityConfidence>;
using DensityDistributionPlot = HistogramPlot<HistogramPlotKind::Density>;

// The comparison of two probabilities along time or steps. It keeps its own copy of the
// job's comparison curve: the job is released before the reply is written.
struct ComparisonPlot
{
    std::shared_ptr<const ComparisonRecord> record;
    double factor = 1.0;
};

// The runs of a simulate query, one curve per run of every observed expression, against
// the x-axis label ("steps", "time" or the bounding clock's text). It shares the job's
// simulation record, which so outlives the job.
struct SimulationsPlot
{
    std::shared_ptr<const SimulationJob> simulation;
    std::string xLabel;
};

using SMCPlot = std::variant<FrequencyHistogramPlot, CumulativeDistributionPlot, CumulativeConfidencePlot,
                             ProbabilityDistributionPlot, ProbabilityConfidencePlot, DensityConfidencePlot,
                             DensityDistributionPlot, ComparisonPlot, SimulationsPlot>;

// One kind of series drawn from a histogram.
template <HistogramSeriesKind Kind>
struct HistogramPlotSeries : HistogramPlotData
{
    static constexpr HistogramSeriesKind kind = Kind;
};

using DensitySeries = HistogramPlotSeries<HistogramSeriesKind::Density>;
using DensityUpperSeries = HistogramPlotSeries<HistogramSeriesKind::DensityUpper>;
using DensityLowerSeries = HistogramPlotSeries<HistogramSeriesKind::DensityLower>;
using ProbabilitySeries = HistogramPlotSeries<HistogramSeriesKind::Probability>;
using ProbabilityUpperSeries = HistogramPlotSeries<HistogramSeriesKind::ProbabilityUpper>;
using ProbabilityLowerSeries = HistogramPlotSeries<HistogramSeriesKind::ProbabilityLower>;
using CumulativeSeries = HistogramPlotSeries<HistogramSeriesKind::Cumulative>;
using CumulativeUpperSeries = HistogramPlotSeries<HistogramSeriesKind::CumulativeUpper>;
using CumulativeLowerSeries = HistogramPlotSeries<HistogramSeriesKind::CumulativeLower>;
using CountSeries = HistogramPlotSeries<HistogramSeriesKind::Count>;

// The points (lowest + k * spacing, factor * v_k) of a comparison curve.
struct ComparisonSeries
{
    std::shared_ptr<const ComparisonRecord> record;
    double factor = 1.0;
};

// A vertical segment at x from y0 up to y1: the mean of a histogram's sample.
struct AverageSeries
{
    double x = 0;
    double y0 = 0;
    double y1 = 0;
};

using PlotSeries =
    std::variant<DensitySeries, DensityUpperSeries, DensityLowerSeries, ProbabilitySeries, ProbabilityUpperSeries,
                 ProbabilityLowerSeries, CumulativeSeries, CumulativeUpperSeries, CumulativeLowerSeries, CountSeries,
                 ComparisonSeries, AverageSeries>;

// The members of one series object, without its braces.
void writePlotSeries(json_writer& writer, const PlotSeries& series);
// The members of one plot object, without its braces.
void writeSMCPlot(json_writer& writer, const SMCPlot& plot);
// The array of plot objects: "[", the objects separated by ",", "]".
void writeSMCPlots(json_writer& writer, std::span<const SMCPlot> plots);

// The plots of a statistical result other than a simulation, in the order the client
// shows them. For a drawable histogram (a bucket of positive width) the result shares a
// copy of it: property type 7 (the estimate over a box path) gets no plot at all; every
// other type gets the density, probability and cumulative distributions, the cumulative
// confidence intervals and the frequency histogram, type 8 (the estimate over a diamond
// path) also the density and probability confidence intervals after their distributions.
// A comparison curve that holds values adds, copied, a comparison plot at the end (also
// without a drawable histogram). alpha and epsilon are the options' values.
std::vector<SMCPlot> makeResultPlots(std::int32_t propertyType, const FrequencyData& histogram,
                                     const ComparisonRecord& comparison, double alpha, double epsilon);

// The curves of a simulate query's runs. `series` is the list of observed expressions, in
// the query's order: records with a `name` and `trajectories`, one trajectory per run, each
// a sequence of (x, y) pairs; every expression has the same number of runs.

// The curve of run j of expression i: the expression's name on its first run only (the
// legend names each expression once), drawn as a line in the expression's own hue, paler
// for later runs. The points are the trajectory itself, not a copy.
template <typename SeriesList>
PlotCurve makeSimulationCurve(const SeriesList& series, std::size_t i, std::size_t j)
{
    const auto& expression = series[i];
    const std::uint64_t runs = expression.trajectories.size();
    return PlotCurve{j == 0 ? std::string(expression.name) : std::string(), "l",
                     "0x" + colourToHex(seriesColour(runs, series.size(), j, i)), expression.trajectories[j]};
}

// The "data" array of a simulations plot: every run of every expression.
template <typename SeriesList>
void writeSimulationCurves(json_writer& writer, const SeriesList& series)
{
    writer.write_raw('[');
    bool separate = false;
    for (std::size_t i = 0; i < series.size(); ++i) {
        for (std::size_t j = 0; j < series[i].trajectories.size(); ++j) {
            if (separate)
                writer.write_raw(',');
            separate = true;
            writePlotCurve(writer, makeSimulationCurve(series, i, j));
        }
    }
    writer.write_raw(']');
}

// The members of a simulations plot titled "Simulations (R)", R being the run count; nothing
// (so that the plot object is {}) when there is no expression or the first has no run.
template <typename SeriesList>
void writeSimulationsPlot(json_writer& writer, const SeriesList& series, std::string_view xLabel)
{
    if (series.size() == 0 || series[0].trajectories.size() == 0)
        return;
    writer.write_field("title", "Simulations (" + std::to_string(series[0].trajectories.size()) + ")");
    writer.write_field("xlabel", xLabel);
    writer.write_field("ylabel", "value");
    writer.write_field("data", [&series](json_writer& w) { writeSimulationCurves(w, series); });
    writer.write_field("comments", "");
}

#endif
