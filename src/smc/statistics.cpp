#include "smc/statistics.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using Binomial = boost::math::binomial_distribution<double>;
using StudentT = boost::math::students_t_distribution<double>;

void requireAtMostTrials(std::uint64_t trials, std::uint64_t successes)
{
    if (successes > trials)
        throw std::logic_error("Number of successes is larger than trials");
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
