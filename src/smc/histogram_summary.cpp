#include "smc/histogram_summary.h"

#include "smc/statistics.h"

#include <cassert>
#include <cmath>
#include <ios>

namespace {

// Significant digits of the parameter and run lines.
constexpr std::streamsize countPrecision = 5;
// Significant digits when the interval gives no scale: it has no width, or there is none.
constexpr std::streamsize fullPrecision = 15;

// Enough digits to show the mean down to a thousandth of the interval's half width.
std::streamsize meaningfulPrecision(double absoluteMean, double halfWidth)
{
    if (!(halfWidth > 0))
        return fullPrecision;
    const double digits = absoluteMean > 0 ? std::round(std::log10(absoluteMean) - std::log10(halfWidth)) + 3
                                           : std::round(-std::log10(halfWidth)) + 3;
    // Only a sum that overflowed to infinity makes the figure no number.
    if (!std::isfinite(digits))
        return fullPrecision;
    return static_cast<std::streamsize>(digits);
}

}  // namespace

void writeHistogramSummary(std::ostream& out, const FrequencyData& histogram, double alpha, double epsilon,
                           double absoluteMean, const HistogramSummaryFraming& framing)
{
    assert(!histogram.samples.empty());
    out.unsetf(std::ios::floatfield);
    const std::streamsize previous = out.precision(countPrecision);
    if (alpha > 0) {
        out << framing.linePrefix << "Parameters: α=" << alpha << ", ε=" << epsilon
            << ", bucket width=" << histogram.bucketWidth << ", bucket count=" << histogram.bucketCount
            << framing.lineEnd;
    }
    const std::uint64_t runs = histogram.runs;
    const std::uint64_t remaining = histogram.runsWithoutSample;
    const double remainingPercent = static_cast<double>(remaining) / static_cast<double>(runs) * 100;
    out << framing.linePrefix << "Runs: " << runs << " in total, " << runs - remaining << " ("
        << 100 - remainingPercent << "%) displayed, " << remaining << " (" << remainingPercent << "%) remaining"
        << framing.lineEnd;
    out.precision(previous);

    // A confidence level of 100 % (alpha 0) has no finite interval; the figures then carry
    // full precision and no estimate is written.
    const std::span<const double> sample = histogram.samples;
    ConfidenceInterval interval;
    double halfWidth = 0;
    if (alpha > 0) {
        interval = meanConfidenceInterval(sample, alpha);
        halfWidth = (interval.upper - interval.lower) / 2;
    }
    out.precision(meaningfulPrecision(absoluteMean, halfWidth));

    if (sample.size() > 5) {
        out << framing.linePrefix << "Span of displayed sample: [" << histogram.minimum << ", " << histogram.maximum
            << "]" << framing.lineEnd;
    } else {
        out << framing.linePrefix << "Displayed sample set: { ";
        for (std::size_t i = 0; i < sample.size(); ++i)
            out << (i > 0 ? ", " : "") << sample[i];
        out << " }" << framing.lineEnd;
    }
    if (sample.size() >= 2 && alpha > 0) {
        out << framing.meanLabel;
        printEstimate(out, interval);
        out << framing.meanLineEnd;
    }
}
