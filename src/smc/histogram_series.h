#ifndef VASKEL_SMC_HISTOGRAM_SERIES_H
#define VASKEL_SMC_HISTOGRAM_SERIES_H

// The series that plots draw from a histogram, and the heights of their average markers.
//
// Every figure is computed while a plot is written, straight from the bucket counts: one
// walk over the buckets per series. The JSON plots and the plot text form both take their
// numbers from here. N is the histogram's run count (runs without a sample included), c_i
// the count of bucket i, S_i = c_0 + ... + c_{i-1} the number of samples below bucket i,
// and U and L the ends of the exact (Clopper-Pearson) interval of a proportion at
// confidence 1 - alpha, alpha / 2 on each side.

#include "smc/frequency_data.h"

#include <cassert>
#include <cstdint>

enum class HistogramSeriesKind
{
    Density,           // c_i / (N w), at least 0
    DensityUpper,      // U(N, c_i) / w
    DensityLower,      // L(N, c_i) / w
    Probability,       // c_i / N within [0, 1]
    ProbabilityUpper,  // U(N, c_i) within [0, 1]
    ProbabilityLower,  // L(N, c_i) within [0, 1]
    Cumulative,        // S_i / N
    CumulativeUpper,   // U(N, S_i) within [0, 1]
    CumulativeLower,   // L(N, S_i) within [0, 1]
    Count,             // c_i
};

// The kinds of histogram plot; each shows a few series and a marker at the sample mean.
enum class HistogramPlotKind
{
    Density,
    Probability,
    Cumulative,
    Frequency,
    DensityConfidence,
    ProbabilityConfidence,
    CumulativeConfidence,
};

constexpr bool isCumulative(HistogramSeriesKind kind)
{
    return kind == HistogramSeriesKind::Cumulative || kind == HistogramSeriesKind::CumulativeUpper ||
           kind == HistogramSeriesKind::CumulativeLower;
}

// The height of a series at a bucket whose count (S_i for the cumulative kinds) is `count`.
double histogramSeriesValue(const FrequencyData& histogram, HistogramSeriesKind kind, double count, double alpha);

// The top of a plot's average marker, a vertical segment at the mean from 0 up to: the
// largest bucket's height (density, probability, frequency), U of the largest count (the
// density and probability intervals; divided by w for densities), or the share of runs
// with a sample (both cumulative plots).
double averageMarkerTop(const FrequencyData& histogram, HistogramPlotKind kind, double alpha);

// Calls emit(x_i, y_i) for points i = 0 .. pointCount - 1, x_i being the left edge of
// bucket i. pointCount is at most the bucket count, or one more for the cumulative kinds
// (the last point then lies at the right edge of the last bucket).
template <typename Emit>
void forEachHistogramPoint(const FrequencyData& histogram, HistogramSeriesKind kind, double alpha,
                           std::uint64_t pointCount, Emit&& emit)
{
    assert(pointCount <= histogram.buckets.size() + (isCumulative(kind) ? 1 : 0));
    double below = 0;
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        const double count = isCumulative(kind) ? below : histogram.buckets[i];
        emit(histogram.bucketEdge(i), histogramSeriesValue(histogram, kind, count, alpha));
        if (i < histogram.buckets.size())
            below += histogram.buckets[i];
    }
}

#endif
