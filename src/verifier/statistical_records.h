#ifndef VASKEL_VERIFIER_STATISTICAL_RECORDS_H
#define VASKEL_VERIFIER_STATISTICAL_RECORDS_H

// The records in which a statistical query's outcome is kept: the interval estimate, the
// per-run sample with its histogram, and the curve of a parametric comparison. The job
// carries them from the statistical checkers, which fill them, to the reports and the
// client's plots, which read them. Here too are what is computed from the records alone:
// the texts of an interval and the plain figures of a sample. The statistics that make the
// records (smc/statistics.h) build on this.
//
// Plain value types: copies are independent. A sample is a sequence of doubles, one value
// per run, in run order; sums are accumulated in that order.

#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// An interval estimate of a probability or of an expected value. The confidence level is
// 1 - alpha. An estimate made from no information carries alpha = 1 (a 0 % interval).
struct ConfidenceInterval
{
    double lower = 0;
    double upper = 1;
    double estimate = 0.5;
    double alpha = 0.05;

    bool operator==(const ConfidenceInterval&) const = default;
};

// "[lower,upper] (95% CI)", or "≈ lower" when both ends are equal, with the stream's own
// number format.
std::ostream& printConfidenceInterval(std::ostream& out, const ConfidenceInterval& interval);
// "midpoint ± half-width (95% CI)"; "≤ upper (..)" for the estimate 0, "≥ lower (..)" for
// the estimate 1; "≈ estimate" alone when both ends are equal.
std::ostream& printEstimate(std::ostream& out, const ConfidenceInterval& interval);

// The two texts above in the default number format (six significant digits).
std::string confidenceIntervalToString(const ConfidenceInterval& interval);
std::string estimateToString(const ConfidenceInterval& interval);

// The smallest and largest value of a sample; callers pass a non-empty sample (an empty one
// gives +infinity and -infinity).
double sampleMinimum(std::span<const double> sample);
double sampleMaximum(std::span<const double> sample);
// Sums in sample order; 0 for an empty sample.
double sampleSum(std::span<const double> sample);
double sampleSumOfSquares(std::span<const double> sample);

// The most bars a histogram is drawn with, and the most points of a comparison curve. The
// reply's plots carry a point per bar and series, so a requested bar width that would make
// more is refused (TooManyBars) before anything is allocated for them; the automatic choice
// and the bar-count option stay far below it.
inline constexpr std::uint64_t maximumBarCount = 100000;

// A requested bar width that would make more than maximumBarCount bars or points; the
// message names the option.
class TooManyBars : public std::length_error
{
public:
    using std::length_error::length_error;
};

// "--histogram-bar-width W would make N WHAT; at most 100000 are drawn".
std::string tooManyBarsText(double width, double count, const char* what);

// The per-run sample of a statistical query and the histogram drawn from it. A checker that
// measures something per run (the time or step count at which a goal was reached, the
// extreme value of an expression, the duration of an MITL run) builds one when its runs are
// over; the query result shares a copy with its plots, which read the buckets and the
// summary figures.
struct FrequencyData
{
    // The sample, one value per run that produced one, in run order.
    std::vector<double> samples;
    // Label of the sampled quantity (the plots' x-axis label).
    std::string name;
    // The sampled values need not be whole numbers.
    bool realValued = false;
    // Bucket i counts the samples in [minimum + i * bucketWidth, minimum + (i + 1) * bucketWidth);
    // a sample beyond the last bucket (only through rounding) is counted in the last one.
    std::vector<double> buckets;
    // N: the runs, with or without a sample; runsWithoutSample = N - samples.size().
    std::uint64_t runs = 0;
    std::uint64_t runsWithoutSample = 0;
    std::uint64_t largestBucket = 0;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double bucketWidth = 0;
    std::uint64_t bucketCount = 0;

    // Fills the histogram from a sample of `runs` runs. The requested bucket width and count
    // (0: automatic; a positive width wins over the count) come from the options; the width
    // of a real-valued sample is chosen so that its largest value falls into the last
    // bucket, that of an integer-valued sample is a whole number. Does nothing at all for an
    // empty sample. `runs` must be at least the sample size (a smaller figure is raised to
    // it, so that every count stays within the total). Throws TooManyBars, leaving the
    // histogram as it was, when the requested width makes more than maximumBarCount bars.
    void build(bool realValued, std::uint32_t requestedCount, std::span<const double> sample, std::uint64_t runs,
               std::string name, double requestedWidth);

    // Whether the histogram can be drawn: at least one bucket of positive width.
    bool drawable() const noexcept { return bucketCount > 0 && bucketWidth > 0; }
    // Left edge of bucket i (i = bucketCount gives the right edge of the last bucket).
    double bucketEdge(std::uint64_t i) const noexcept { return minimum + static_cast<double>(i) * bucketWidth; }
};

// The curve of a parametric comparison of two probabilities: one decision per time point
// (or step count), 1 when the first probability was found larger, 0 when smaller and 0.5
// when the two could not be told apart. The comparison checker fills it; the result's
// comparison plot draws value k at lowest + k * spacing.
struct ComparisonRecord
{
    // The x-axis label: "time" or "steps".
    std::string label = "values";
    std::vector<double> values;
    double lowest = 0;
    double highest = 0;
    double spacing = 0;

    bool empty() const noexcept { return values.empty(); }
};

#endif
