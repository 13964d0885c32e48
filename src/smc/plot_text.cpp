/*
 * Writes histograms as line-oriented plot records and as bare point lists. Each public plot writer
 * only fills in a PlotLayout; writePlot turns it into the title line, the data lines, the average
 * marker and the comments, with the stream's format restored at the end. The bare point lists all
 * begin with their point count and use the stream's format as it is. Those for cumulative curves
 * share one running count over the bucket edges, so n buckets give n + 1 points.
 */
#include "smc/plot_text.h"

#include "smc/histogram_series.h"
#include "smc/histogram_summary.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <ios>
#include <string_view>

namespace {

// Restores a stream's precision and format flags when a plot has been written, also when a
// bound computation throws half-way.
class StreamFormatGuard
{
public:
    // The format is saved here, so the guard has to be constructed before the first change to the
    // stream.
    explicit StreamFormatGuard(std::ostream& out) : out(out), precision(out.precision()), flags(out.flags()) {}
    ~StreamFormatGuard()
    {
        out.precision(precision);
        out.flags(flags);
    }
    // A copy would put the saved format back a second time, possibly over changes made since.
    StreamFormatGuard(const StreamFormatGuard&) = delete;
    StreamFormatGuard& operator=(const StreamFormatGuard&) = delete;

private:
    std::ostream& out;
    std::streamsize precision;
    std::ios::fmtflags flags;
};

// The blank separates the backslash from the last number or word. The title line ends in a quote
// and writes its own ending without that blank.
constexpr std::string_view lineEnd = " \\\n";

// How a data line draws its series.
enum class LineType
{
    Bars,        // b(<bucket width>)
    Line,        // l
    Confidence,  // k
};

struct DataLine
{
    std::string_view name;
    LineType type;
    std::string_view colour;
    // Selects the values drawn and, through isCumulative, whether the line has a point more than
    // there are buckets.
    HistogramSeriesKind series;
};

struct PlotLayout
{
    std::string_view title;
    std::string_view yLabel;
    // Decides the height of the average marker, so it has to fit the series in `lines`.
    HistogramPlotKind kind;
    // The list does not own its elements: they last as long as the call the layout is written in.
    // A layout must not be kept beyond that.
    std::initializer_list<DataLine> lines;
};

// A cumulative curve has a point at every bucket edge, the right edge of the last one too.
std::uint64_t pointCount(const FrequencyData& histogram, HistogramSeriesKind series)
{
    // With 3 buckets a density series has 3 points and a cumulative one 4.
    return histogram.bucketCount + (isCumulative(series) ? 1 : 0);
}

void writeDataLine(const FrequencyData& histogram, std::ostream& out, double alpha, const DataLine& line)
{
    out << "D '" << line.name << "' ";
    switch (line.type) {
    case LineType::Bars: out << "b(" << histogram.bucketWidth << ")"; break;
    case LineType::Line: out << "l"; break;
    case LineType::Confidence: out << "k"; break;
    }
    out << ' ' << line.colour << ' ';
    // The same count is printed at the head of the list and handed to the walk over the points; a
    // reader relies on it to know how many pairs follow.
    const std::uint64_t count = pointCount(histogram, line.series);
    out << count;
    forEachHistogramPoint(histogram, line.series, alpha, count, [&out](double x, double y) { out << ' ' << x << ' ' << y; });
    out << lineEnd;
}

void writePlot(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon,
               const PlotLayout& layout)
{
    // Must precede the format changes below, and also covers the precision that writePlotComments
    // leaves behind.
    const StreamFormatGuard guard(out);
    out.precision(15);
    // Clearing the float field gives general notation even if the caller had set std::fixed or
    // std::scientific.
    out.unsetf(std::ios::floatfield);
    out << "P '" << layout.title << "' '" << histogram.name << "' '" << layout.yLabel << "'\\\n";
    for (const DataLine& line : layout.lines)
        writeDataLine(histogram, out, alpha, line);
    out << "D 'average' pl 0x00DD00 ";
    // The marker is written before the comments because they change the precision, and its numbers
    // need the 15 digits too.
    writeAverageMarker(out, histogram.mean, averageMarkerTop(histogram, layout.kind, alpha));
    out << lineEnd;
    writePlotComments(histogram, out, alpha, epsilon);
}

// Calls emit(x_i, S_i) at every bucket edge i = 0 .. n: the number of samples below it.
template <typename Emit>
void forEachEdgeCount(const FrequencyData& histogram, Emit&& emit)
{
    // Adding a bucket only after its left edge has been emitted makes the count strictly "below".
    // Counts 2, 3, 5 give 0, 2, 5, 10 at the four edges. The test on i keeps the last edge, which
    // has no bucket to its right, from reading past the end.
    double below = 0;
    for (std::uint64_t i = 0; i <= histogram.bucketCount; ++i) {
        emit(histogram.bucketEdge(i), below);
        if (i < histogram.bucketCount)
            below += histogram.buckets[i];
    }
}

// Calls emit(x_i, S_i / N) at every bucket edge.
template <typename Emit>
void forEachCumulativeShare(const FrequencyData& histogram, Emit&& emit)
{
    // The divisor is the number of runs, not the sum of the buckets: if some runs are not in a
    // bucket, the curve ends below 1.
    const auto runs = static_cast<double>(histogram.runs);
    forEachEdgeCount(histogram, [&](double x, double below) { emit(x, below / runs); });
}

// Where the segment from (x0, y0) to (x1, y1) reaches the height y.
double crossing(double x0, double y0, double x1, double y1, double y)
{
    // Linear interpolation; y0 and y1 must differ. Callers ensure this by asking only when the two
    // ends lie on different sides of y. From (1, 0.8) to (2, 1.1) the height 1 is reached at 1 +
    // 0.2 / 0.3 = 1.66667.
    return x0 + (y - y0) / (y1 - y0) * (x1 - x0);
}

}  // namespace

void writeDensityPlotText(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon)
{
    writePlot(histogram, out, alpha, epsilon,
              {"Probability Density Distribution", "probability density", HistogramPlotKind::Density,
               {{"density", LineType::Bars, "0x0000FF", HistogramSeriesKind::Density}}});
}

void writeProbabilityPlotText(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon)
{
    writePlot(histogram, out, alpha, epsilon,
              {"Probability Distribution", "probability", HistogramPlotKind::Probability,
               {{"probability", LineType::Bars, "0x0000FF", HistogramSeriesKind::Probability}}});
}

void writeCumulativePlotText(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon)
{
    writePlot(histogram, out, alpha, epsilon,
              {"Cumulative Probability Distribution", "probability", HistogramPlotKind::Cumulative,
               {{"cumulative", LineType::Line, "0x000000", HistogramSeriesKind::Cumulative}}});
}

void writeFrequencyPlotText(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon)
{
    // The bars are raw counts, so the axis and the marker's top are in runs and not in shares.
    writePlot(histogram, out, alpha, epsilon,
              {"Frequency FrequencyData", "count", HistogramPlotKind::Frequency,
               {{"count", LineType::Bars, "0x0000FF", HistogramSeriesKind::Count}}});
}

void writeCumulativeConfidencePlotText(const FrequencyData& histogram, std::ostream& out, double alpha,
                                       double epsilon)
{
    // The curve stands between its two limits in the record. The order of this list is the order
    // of the data lines, and readers that pick a series by position depend on it.
    writePlot(histogram, out, alpha, epsilon,
              {"Cumulative Probability Confidence Intervals", "probability", HistogramPlotKind::CumulativeConfidence,
               {{"upper limit", LineType::Confidence, "0x0000DD", HistogramSeriesKind::CumulativeUpper},
                {"cumulative probability", LineType::Line, "0x000000", HistogramSeriesKind::Cumulative},
                {"lower limit", LineType::Confidence, "0xDD0000", HistogramSeriesKind::CumulativeLower}}});
}

void writeDensityConfidencePlotText(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon)
{
    writePlot(histogram, out, alpha, epsilon,
              {"Probability Density Confidence Intervals", "probability density", HistogramPlotKind::DensityConfidence,
               {{"upper limit", LineType::Bars, "0xA0A0FF", HistogramSeriesKind::DensityUpper},
                {"lower limit", LineType::Bars, "0x0000FF", HistogramSeriesKind::DensityLower}}});
}

void writeProbabilityConfidencePlotText(const FrequencyData& histogram, std::ostream& out, double alpha,
                                        double epsilon)
{
    writePlot(histogram, out, alpha, epsilon,
              {"Probability Confidence Intervals", "probability", HistogramPlotKind::ProbabilityConfidence,
               {{"upper limit", LineType::Bars, "0xA0A0FF", HistogramSeriesKind::ProbabilityUpper},
                {"lower limit", LineType::Bars, "0x0000FF", HistogramSeriesKind::ProbabilityLower}}});
}

void writePlotComments(const FrequencyData& histogram, std::ostream& out, double alpha, double epsilon)
{
    // No guard is taken here, so a direct caller gets the stream back with a changed format. The
    // mean's magnitude is passed so that a negative mean is given the same precision as a positive
    // one.
    writeHistogramSummary(out, histogram, alpha, epsilon, std::fabs(histogram.mean), plotCommentFraming);
}

void writeAverageMarker(std::ostream& out, double mean, double top)
{
    // Two points with the same x make a vertical line from the axis up to `top`; the leading 2 is
    // their count.
    out << 2 << ' ' << mean << ' ' << 0 << ' ' << mean << ' ' << top;
}

void writeProbabilityBandText(const FrequencyData& histogram, std::ostream& out, double offset)
{
    const auto runs = static_cast<double>(histogram.runs);
    out << 2 * histogram.bucketCount;
    for (std::uint64_t i = 0; i < histogram.bucketCount; ++i) {
        const double probability = histogram.buckets[i] / runs;
        // The lower value belongs to the left edge and the upper one to the right edge. A bucket
        // from 1 to 2 with 3 of 10 runs and offset 0.1 gives (1, 0.2) and (2, 0.4).
        out << ' ' << histogram.bucketEdge(i) << ' ' << std::max(0.0, probability - offset);
        out << ' ' << histogram.bucketEdge(i + 1) << ' ' << std::min(1.0, probability + offset);
    }
}

void writeCumulativeWilsonUpperText(const FrequencyData& histogram, std::ostream& out, double z)
{
    const auto n = static_cast<double>(histogram.runs);
    const double z2 = z * z;
    out << histogram.bucketCount + 1;
    forEachEdgeCount(histogram, [&](double x, double c) {
        // When every run lies below the edge the bound is set to 1. The formula's root would then
        // be taken of z2 - 2 - 1/n, which is negative for a small z: -1.1 for z = 1 and n = 10.
        // For c up to n - 1 the radicand stays positive. With n = 10, c = 2 and z = 1.96 the
        // result is 15.442 / 27.683 = 0.5578.
        const double upper =
            c == n ? 1 : (2 * c + z2 + 1 + z * std::sqrt(z2 + 2 - 1 / n + 4 * c * (1 - (c + 1) / n))) / (2 * (n + z2));
        out << ' ' << x << ' ' << upper;
    });
}

void writeCumulativeWilsonLowerText(const FrequencyData& histogram, std::ostream& out, double z)
{
    const auto n = static_cast<double>(histogram.runs);
    const double z2 = z * z;
    out << histogram.bucketCount + 1;
    bool first = true;
    forEachEdgeCount(histogram, [&](double x, double c) {
        // The curve starts at 0: nothing lies below the smallest sample.
        if (first) {
            first = false;
            out << ' ' << x << ' ' << 0;
            return;
        }
        // For n = 10, c = 2 and z = 1.96 this is (6.8416 - 5.8609) / 27.683 = 0.0354.
        const double lower =
            (2 * c + z2 - 1 - z * std::sqrt(z2 - 2 - 1 / n + 4 * c * (1 - (c - 1) / n))) / (2 * (n + z2));
        out << ' ' << x << ' ' << lower;
    });
}

void writeCumulativeWaldUpperText(const FrequencyData& histogram, std::ostream& out, double z)
{
    const auto n = static_cast<double>(histogram.runs);
    out << histogram.bucketCount + 1;
    forEachCumulativeShare(histogram, [&](double x, double p) {
        // The width vanishes where p is 0 or 1, so the bound meets the curve at both ends. For p =
        // 0.2, n = 10 and z = 2 it is 0.2 + 2 * sqrt(0.016) = 0.452982.
        out << ' ' << x << ' ' << std::min(1.0, p + z * std::sqrt(p * (1 - p) / n));
    });
}

void writeCumulativeWaldLowerText(const FrequencyData& histogram, std::ostream& out, double z)
{
    const auto n = static_cast<double>(histogram.runs);
    out << histogram.bucketCount + 1;
    forEachCumulativeShare(histogram, [&](double x, double p) {
        // For p = 0.2, n = 10 and z = 2 the difference is about -0.053 and is raised to 0; for p =
        // 0.5 it is 0.183772.
        out << ' ' << x << ' ' << std::max(0.0, p - z * std::sqrt(p * (1 - p) / n));
    });
}

void writeCumulativeShiftedUpText(const FrequencyData& histogram, std::ostream& out, double offset)
{
    out << histogram.bucketCount + 1;
    // Once set it stays set, since a cumulative curve does not come down again. Each edge writes
    // exactly one point in whichever branch it takes, which keeps the count above true.
    bool cut = false;
    bool first = true;
    double previousX = 0;
    double previousY = 0;
    forEachCumulativeShare(histogram, [&](double x, double share) {
        const double y = share + offset;
        if (cut) {
            out << ' ' << x << ' ' << 1;
        } else if (y > 1) {
            cut = true;
            // The first edge has no segment before it, so an offset above 1 puts the point at that
            // edge itself. Otherwise the previous height was at most 1 and this one is above it,
            // as crossing requires.
            out << ' ' << (first ? x : crossing(previousX, previousY, x, y, 1)) << ' ' << 1;
        } else {
            out << ' ' << x << ' ' << y;
        }
        first = false;
        previousX = x;
        previousY = y;
    });
}

void writeCumulativeShiftedDownText(const FrequencyData& histogram, std::ostream& out, double offset)
{
    out << histogram.bucketCount + 1;
    // Set while the previous edge's point lay below 0 and has not been written yet. With shares 0,
    // 0.2, 0.5, 1 and offset 0.3 the heights are -0.3, -0.1, 0.2, 0.7. Edge 1 writes (0, 0), edge
    // 2 writes the crossing (1.33333, 0) and then (2, 0.2), and edge 3 writes (3, 0.7): four
    // points for four edges.
    bool heldBack = false;
    double previousX = 0;
    double previousY = 0;
    forEachCumulativeShare(histogram, [&](double x, double share) {
        const double y = share - offset;
        if (heldBack)
            out << ' ' << (y < 0 ? previousX : crossing(previousX, previousY, x, y, 0)) << ' ' << 0;
        // Updated only after the held point has been written, because the test above asks about
        // the previous edge.
        heldBack = y < 0;
        if (!heldBack)
            out << ' ' << x << ' ' << y;
        previousX = x;
        previousY = y;
    });
    // A curve that ends below 0 is answered at its last edge, so that every edge has a point.
    if (heldBack)
        out << ' ' << previousX << ' ' << 0;
}

void writeHistogramRange(const FrequencyData& histogram, std::ostream& out)
{
    out << '[' << histogram.minimum << ',' << histogram.maximum << "] in steps of " << histogram.bucketWidth;
}

void writeHistogramValues(const FrequencyData& histogram, std::ostream& out)
{
    if (histogram.buckets.empty())
        return;
    out << "Values in [" << histogram.minimum << ',' << histogram.maximum << "] mean=" << histogram.mean
        << " steps=" << histogram.bucketWidth << ':';
    for (const double count : histogram.buckets)
        out << ' ' << count;
    out << '\n';
}
