#include "verifier/hypothesis_tests.h"

#include "verifier/statistical_records.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using Binomial = boost::math::binomial_distribution<double>;
using StudentT = boost::math::students_t_distribution<double>;

}  // namespace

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
    const auto [t, standardError] = studentTStatistic(sample, mu0);
    // A sample without spread whose mean is mu0 (t is 0 / 0): nothing speaks against mu0.
    // With another mean t is infinite, and the p-value below 0.
    if (standardError == 0.0 && std::isnan(t))
        return 1.0;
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
