#ifndef VASKEL_SMC_FREQUENCY_DATA_H
#define VASKEL_SMC_FREQUENCY_DATA_H

// The per-run sample of a statistical query and the histogram drawn from it.
//
// A checker that measures something per run (the time or step count at which a goal was
// reached, the extreme value of an expression, the duration of an MITL run) builds one when
// its runs are over; the query result shares a copy with its plots, which read the buckets
// and the summary figures. A value type: copies are independent.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
    // it, so that every count stays within the total). Throws std::length_error when the
    // request asks for more buckets than could ever be held.
    void build(bool realValued, std::uint32_t requestedCount, std::span<const double> sample, std::uint64_t runs,
               std::string name, double requestedWidth);

    // Whether the histogram can be drawn: at least one bucket of positive width.
    bool drawable() const noexcept { return bucketCount > 0 && bucketWidth > 0; }
    // Left edge of bucket i (i = bucketCount gives the right edge of the last bucket).
    double bucketEdge(std::uint64_t i) const noexcept { return minimum + static_cast<double>(i) * bucketWidth; }
};

// The comment text of a histogram plot: the parameters (when alpha > 0), the run counts, the
// sample's span or, for at most five values, the values themselves, and (for two values or
// more, when alpha > 0) the Student-t estimate of the mean at confidence 1 - alpha. The
// figures after the run counts carry as many significant digits as the interval's width
// makes meaningful. The histogram must hold a sample.
std::string histogramSummaryText(const FrequencyData& histogram, double alpha, double epsilon);

#endif
