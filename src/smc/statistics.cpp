#include "smc/statistics.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

using Binomial = boost::math::binomial_distribution<double>;
using StudentT = boost::math::students_t_distribution<double>;

void requireAtMostTrials(std::uint64_t trials, std::uint64_t successes)
{
    if (successes > trials)
        throw std::logic_error("Number of successes is larger than trials");
}

// The confidence level of an interval in percent.
double confidencePercent(const ConfidenceInterval& interval)
{
    return (1 - interval.alpha) * 100;
}

}  // namespace

double clopperPearsonUpperBound(double trials, double successes, double tailProbability)
{
    if (successes == trials)
        return 1;
    return Binomial::find_upper_bound_on_p(trials, successes, tailProbability, Binomial::clopper_pearson_exact_interval);
}

double clopperPearsonLowerBound(double trials, double successes, double tailProbability)
{
    if (successes == 0)
        return 0;
    return Binomial::find_lower_bound_on_p(trials, successes, tailProbability, Binomial::clopper_pearson_exact_interval);
}

ConfidenceInterval proportionConfidenceInterval(std::uint64_t trials, std::uint64_t successes, double alpha)
{
    requireAtMostTrials(trials, successes);
    if (trials == 0)
        return {0, 1, 0.5, 1};
    const auto n = static_cast<double>(trials);
    const auto k = static_cast<double>(successes);
    return {clopperPearsonLowerBound(n, k, alpha / 2), clopperPearsonUpperBound(n, k, alpha / 2), k / n, alpha};
}

std::uint64_t chernoffHoeffdingRunCount(double alpha, double epsilon)
{
    const double runs = std::ceil(std::log(2 / alpha) / (2 * epsilon * epsilon));
    // 2^64 is the first double beyond the count range; a NaN cannot come from alpha and
    // epsilon in [0, 1] but is refused the same way rather than converted.
    constexpr double countLimit = 18446744073709551616.0;
    if (!(runs < countLimit))
        return std::numeric_limits<std::uint64_t>::max();
    return runs <= 0 ? 0 : static_cast<std::uint64_t>(runs);
}

ConfidenceInterval meanConfidenceInterval(std::span<const double> sample, double alpha)
{
    if (sample.empty())
        throw std::logic_error("no samples for Student's t-test");
    if (sample.size() == 1)
        return {sample[0], sample[0], sample[0], 1};
    const auto [mean, variance] = sampleMeanAndVariance(sample);
    // A run whose value grew without bound (a clock after an unbounded delay) makes the mean
    // infinite; no interval around it says more than the mean itself.
    if (!std::isfinite(mean))
        return {mean, mean, mean, alpha};
    const auto n = static_cast<double>(sample.size());
    const double standardError = std::sqrt(variance / n);
    const double quantile = boost::math::quantile(StudentT(n - 1), alpha / 2);
    const double halfWidth = -quantile * standardError;
    return {mean - halfWidth, mean + halfWidth, mean, alpha};
}

double binomialTestPValue(TrialCounts counts, double p0)
{
    const std::uint64_t n = counts.trials;
    const std::uint64_t k = counts.successes;
    const Binomial distribution(static_cast<double>(n), p0);
    const auto probability = [&distribution](std::uint64_t i) {
        return boost::math::pdf(distribution, static_cast<double>(i));
    };
    const double observed = probability(k);
    double sum = 0;
    // Every outcome on the observed side of p0 counts; from the far end, outcomes count
    // until the first one that is more likely than the observed one.
    if (p0 >= static_cast<double>(k) / static_cast<double>(n)) {
        for (std::uint64_t i = 0; i <= k; ++i)
            sum += probability(i);
        for (std::uint64_t j = n; j > k; --j) {
            const double p = probability(j);
            if (p > observed)
                break;
            sum += p;
        }
    } else {
        // Also the way of zero trials, whose observed proportion is undefined.
        for (std::uint64_t i = k; i <= n; ++i)
            sum += probability(i);
        for (std::uint64_t j = 0; j < k; ++j) {
            const double p = probability(j);
            if (p > observed)
                break;
            sum += p;
        }
    }
    return std::min(sum, 1.0);
}

double studentTTestPValue(std::span<const double> sample, double mu0)
{
    const double t = studentTStatistic(sample, mu0).first;
    const auto degrees = static_cast<double>(sample.size()) - 1;
    return 2 * boost::math::cdf(StudentT(degrees), -std::fabs(t));
}

std::pair<double, double> sampleMeanAndVariance(std::span<const double> sample)
{
    if (sample.size() < 2)
        throw std::logic_error("not enough samples for estimating variance (require at least 2)");
    const double sum = sampleSum(sample);
    const double squares = sampleSumOfSquares(sample);
    const auto n = static_cast<double>(sample.size());
    const double variance = (squares - sum * sum / n) / (n - 1);
    return {sum / n, std::max(variance, 0.0)};
}

std::pair<double, double> studentTStatistic(std::span<const double> sample, double mu0)
{
    const auto [mean, variance] = sampleMeanAndVariance(sample);
    const double standardError = std::sqrt(variance) / std::sqrt(static_cast<double>(sample.size()));
    return {(mean - mu0) / standardError, standardError};
}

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
