#include "verifier/statistical_records.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

constexpr double doubleEpsilon = std::numeric_limits<double>::epsilon();

bool isWhole(double value)
{
    return value == std::floor(value);
}

struct Buckets
{
    // A whole number, kept as a double until it is known to be within the limit.
    double count;
    double width;
};

Buckets realValuedBuckets(double range, bool maximumWhole, std::uint32_t requestedCount, double requestedWidth,
                          std::size_t sampleSize)
{
    // When the largest value is not whole it must still fall inside the last bucket; the
    // width is widened by one rounding step so that it does. When it is whole, it opens a
    // bucket of its own.
    if (requestedWidth > 0) {
        const double k = std::trunc(range / requestedWidth);
        if (k == 0)
            return {1, requestedWidth};
        const double width = range / k;
        if (maximumWhole)
            return {k + 1, width};
        return {k, width * (1 + doubleEpsilon)};
    }
    if (requestedCount > 0) {
        // One bucket for a whole maximum would divide by zero below: one bucket spanning
        // the range is what the request means.
        const double divisor = maximumWhole && requestedCount > 1 ? requestedCount - 1.0 : requestedCount;
        const double width = range / divisor;
        if (width == 0)
            return {1, doubleEpsilon};
        return {static_cast<double>(requestedCount), maximumWhole ? width : width * (1 + doubleEpsilon)};
    }
    const double k = std::ceil(std::sqrt(static_cast<double>(sampleSize)));
    const double width = range / k;
    if (width == 0)
        return {1, doubleEpsilon};
    if (maximumWhole)
        return {k + 1, width};
    return {k, width * (1 + doubleEpsilon)};
}

// Whole-numbered widths over the range, u being the width asked for.
Buckets integerBuckets(double range, double u)
{
    const double width = std::round(u);
    if (width < 1)
        return {std::trunc(range + 1), 1};
    return {std::trunc(range / width + 1), width};
}

Buckets integerValuedBuckets(double range, std::uint32_t requestedCount, double requestedWidth,
                             std::size_t sampleSize)
{
    if (requestedWidth > 0) {
        const double k = std::trunc(range / requestedWidth);
        if (k == 0)
            return {1, 1};
        return integerBuckets(range, range / k);
    }
    const double k = requestedCount > 0 ? requestedCount : std::ceil(std::sqrt(static_cast<double>(sampleSize)));
    const double u = range / k;
    if (u == 0)
        return {1, 1};
    return integerBuckets(range, u);
}

// The bucket of a sample: floor((s - minimum) / width), the last bucket for anything beyond
// it. A quotient that is no number (an infinite or NaN sample) goes to the first bucket.
std::uint64_t bucketIndex(double sample, double minimum, double width, std::uint64_t count)
{
    const double position = std::floor((sample - minimum) / width);
    if (!(position >= 0))
        return 0;
    if (position >= static_cast<double>(count))
        return count - 1;
    return static_cast<std::uint64_t>(position);
}

// The confidence level of an interval in percent.
double confidencePercent(const ConfidenceInterval& interval)
{
    return (1 - interval.alpha) * 100;
}

}  // namespace

double sampleMinimum(std::span<const double> sample)
{
    double minimum = std::numeric_limits<double>::infinity();
    for (const double value : sample)
        minimum = std::min(minimum, value);
    return minimum;
}

double sampleMaximum(std::span<const double> sample)
{
    double maximum = -std::numeric_limits<double>::infinity();
    for (const double value : sample)
        maximum = std::max(maximum, value);
    return maximum;
}

double sampleSum(std::span<const double> sample)
{
    double sum = 0;
    for (const double value : sample)
        sum += value;
    return sum;
}

double sampleSumOfSquares(std::span<const double> sample)
{
    double sum = 0;
    for (const double value : sample)
        sum += value * value;
    return sum;
}

std::ostream& printConfidenceInterval(std::ostream& out, const ConfidenceInterval& interval)
{
    if (interval.lower == interval.upper)
        return out << "≈ " << interval.lower;
    return out << '[' << interval.lower << ',' << interval.upper << "] (" << confidencePercent(interval) << "% CI)";
}

std::ostream& printEstimate(std::ostream& out, const ConfidenceInterval& interval)
{
    if (interval.lower == interval.upper)
        return out << "≈ " << interval.estimate;
    if (interval.estimate == 0) {
        out << "≤ " << interval.upper;
    } else if (interval.estimate == 1) {
        out << "≥ " << interval.lower;
    } else {
        const double midpoint = (interval.lower + interval.upper) * 0.5;
        out << midpoint << " ± " << interval.upper - midpoint;
    }
    return out << " (" << confidencePercent(interval) << "% CI)";
}

std::string confidenceIntervalToString(const ConfidenceInterval& interval)
{
    std::ostringstream text;
    printConfidenceInterval(text, interval);
    return text.str();
}

std::string estimateToString(const ConfidenceInterval& interval)
{
    std::ostringstream text;
    printEstimate(text, interval);
    return text.str();
}

std::string tooManyBarsText(double width, double count, const char* what)
{
    std::ostringstream text;
    text << "--histogram-bar-width " << width << " would make ";
    if (count < 1e18)
        text << static_cast<std::uint64_t>(count);
    else
        text << "more than 1e18";
    text << ' ' << what << "; at most " << maximumBarCount << " are drawn";
    return text.str();
}

void FrequencyData::build(bool realValued, std::uint32_t requestedCount, std::span<const double> sample,
                          std::uint64_t runs, std::string name, double requestedWidth)
{
    if (sample.empty())
        return;
    const double low = sampleMinimum(sample);
    const double high = sampleMaximum(sample);
    const double range = high - low;
    const Buckets chosen = realValued
        ? realValuedBuckets(range, isWhole(high), requestedCount, requestedWidth, sample.size())
        : integerValuedBuckets(range, requestedCount, requestedWidth, sample.size());
    // Only a requested width can ask for more bars than the limit: the automatic choice and
    // a requested count stay far below it.
    if (!(chosen.count <= static_cast<double>(maximumBarCount)))
        throw TooManyBars(tooManyBarsText(requestedWidth, chosen.count, "histogram bars"));
    assert(chosen.count >= 1);

    this->runs = std::max<std::uint64_t>(runs, sample.size());
    runsWithoutSample = this->runs - sample.size();
    samples.assign(sample.begin(), sample.end());
    this->realValued = realValued;
    this->name = std::move(name);
    minimum = low;
    maximum = high;
    mean = sampleSum(sample) / static_cast<double>(sample.size());
    bucketCount = static_cast<std::uint64_t>(chosen.count);
    bucketWidth = chosen.width;

    buckets.assign(bucketCount, 0.0);
    for (const double value : sample)
        buckets[bucketIndex(value, minimum, bucketWidth, bucketCount)] += 1;
    largestBucket = static_cast<std::uint64_t>(*std::max_element(buckets.begin(), buckets.end()));
}
