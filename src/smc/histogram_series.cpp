/*
 * Turns bucket counts into plotted heights: shares of the runs, densities, interval ends or plain
 * counts. forEachHistogramPoint passes histogramSeriesValue either a bucket's own count or the sum
 * below it, so the switch need not look at the buckets, while averageMarkerTop works from stored
 * totals. Figures divided by the run count need a built histogram, as a new one has 0 runs.
 */
#include "smc/histogram_series.h"

#include "smc/statistics.h"

#include <algorithm>

namespace {

double withinUnit(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace

double histogramSeriesValue(const FrequencyData& histogram, HistogramSeriesKind kind, double count, double alpha)
{
    const auto runs = static_cast<double>(histogram.runs);
    const double width = histogram.bucketWidth;
    const double tail = alpha / 2;
    switch (kind) {
    // A count of 4 in 10 runs at width 2 gives 4 / (10 * 2) = 0.2; the bar's area, 0.4, is the
    // bucket's share of the runs.
    case HistogramSeriesKind::Density: return std::max(count / (runs * width), 0.0);
    case HistogramSeriesKind::DensityUpper: return clopperPearsonUpperBound(runs, count, tail) / width;
    case HistogramSeriesKind::DensityLower: return clopperPearsonLowerBound(runs, count, tail) / width;
    case HistogramSeriesKind::Probability: return withinUnit(count / runs);
    case HistogramSeriesKind::ProbabilityUpper:
    case HistogramSeriesKind::CumulativeUpper: return withinUnit(clopperPearsonUpperBound(runs, count, tail));
    case HistogramSeriesKind::ProbabilityLower:
    case HistogramSeriesKind::CumulativeLower: return withinUnit(clopperPearsonLowerBound(runs, count, tail));
    case HistogramSeriesKind::Cumulative: return count / runs;
    case HistogramSeriesKind::Count: return count;
    }
    return 0;
}

double averageMarkerTop(const FrequencyData& histogram, HistogramPlotKind kind, double alpha)
{
    const auto runs = static_cast<double>(histogram.runs);
    const auto largest = static_cast<double>(histogram.largestBucket);
    switch (kind) {
    case HistogramPlotKind::Density: return largest / runs / histogram.bucketWidth;
    case HistogramPlotKind::Probability: return largest / runs;
    case HistogramPlotKind::Frequency: return largest;
    case HistogramPlotKind::Cumulative:
    case HistogramPlotKind::CumulativeConfidence:
        // With 6 of 10 runs lacking a sample the marker stops at 0.4, the height the cumulative
        // curve ends at.
        return 1 - static_cast<double>(histogram.runsWithoutSample) / runs;
    case HistogramPlotKind::DensityConfidence:
        return clopperPearsonUpperBound(runs, largest, alpha / 2) / histogram.bucketWidth;
    case HistogramPlotKind::ProbabilityConfidence: return clopperPearsonUpperBound(runs, largest, alpha / 2);
    }
    return 0;
}
