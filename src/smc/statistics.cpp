#include "smc/statistics.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>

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

ProportionStoppingRule::ProportionStoppingRule(double alpha, double epsilon) : alpha(alpha), epsilon(epsilon) {}

namespace {

// The distribution functions of the stopping rule, computed in double precision: the rule
// compares them with the tail only outside margins far wider than their error, so the
// extended precision of the default policy would buy nothing and costs several times over.
using DoublePrecision = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

// An end computed by the inverse is trusted to within `endMargin`, a distribution function to
// within a relative `tailMargin`: far beyond the error of either, far below a width that
// matters.
constexpr double endMargin = 1e-7;
constexpr double tailMargin = 1e-6;

// P(Bin(k + f, p) <= k), falling in p; the upper end of the interval is where it meets the tail.
double atMost(double k, double f, double p) { return boost::math::ibetac(k + 1, f, p, DoublePrecision()); }
// P(Bin(k + f, p) >= k), rising in p; the lower end of the interval is where it meets the tail.
double atLeast(double k, double f, double p) { return boost::math::ibeta(k, f + 1, p, DoublePrecision()); }

}  // namespace

ProportionStoppingRule::Side ProportionStoppingRule::upperSide(double k, double f, double tail) const
{
    // All successes: the upper end is 1 and so is the estimate.
    if (f == 0)
        return Side::within;
    const double estimate = k / (k + f);
    // Beyond: the upper end lies past estimate + epsilon by more than the margin.
    const double past = estimate + epsilon + endMargin;
    if (past < 1 && atMost(k, f, past) > tail * (1 + tailMargin))
        return Side::beyond;
    // Within: it lies short of estimate + epsilon by more than the margin (an end of 1 at most).
    const double short_ = estimate + epsilon - endMargin;
    if (short_ >= 1)
        return Side::within;
    if (short_ > 0 && atMost(k, f, short_) < tail * (1 - tailMargin))
        return Side::within;
    return Side::unclear;
}

ProportionStoppingRule::Side ProportionStoppingRule::lowerSide(double k, double f, double tail) const
{
    // No success: the lower end is 0 and so is the estimate.
    if (k == 0)
        return Side::within;
    const double estimate = k / (k + f);
    const double past = estimate - epsilon - endMargin;
    if (past > 0 && atLeast(k, f, past) > tail * (1 + tailMargin))
        return Side::beyond;
    const double short_ = estimate - epsilon + endMargin;
    if (short_ <= 0)
        return Side::within;
    if (short_ < 1 && atLeast(k, f, short_) < tail * (1 - tailMargin))
        return Side::within;
    return Side::unclear;
}

bool ProportionStoppingRule::withinEpsilon(std::uint64_t trials, std::uint64_t successes) const
{
    if (trials == 0)
        return withinEpsilonExactly(trials, successes);
    const auto k = static_cast<double>(successes);
    const auto f = static_cast<double>(trials - successes);
    const double tail = alpha / 2;
    const Side upper = upperSide(k, f, tail);
    if (upper == Side::beyond)
        return false;
    const Side lower = lowerSide(k, f, tail);
    if (lower == Side::beyond)
        return false;
    if (upper == Side::within && lower == Side::within)
        return true;
    return withinEpsilonExactly(trials, successes);
}

bool ProportionStoppingRule::withinEpsilonExactly(std::uint64_t trials, std::uint64_t successes) const
{
    const ConfidenceInterval interval = proportionConfidenceInterval(trials, successes, alpha);
    return std::max(interval.upper - interval.estimate, interval.estimate - interval.lower) <= epsilon;
}

bool ProportionStoppingRule::stretchCannotStop(std::uint64_t trials, std::uint64_t successes,
                                               std::uint64_t length) const
{
    const double tail = alpha / 2;
    const auto k = static_cast<double>(successes);
    const auto f = static_cast<double>(trials - successes);
    const auto m = static_cast<double>(length);
    const double last = static_cast<double>(trials) + m;
    // Upper end: U >= U(k, f + m) = the point where P(Bin(last, p) <= k) = tail; every
    // estimate of the stretch is at most (k + m) / last.
    const double above = (k + m) / last + epsilon + endMargin;
    if (above < 1 && atMost(k, f + m, above) > tail * (1 + tailMargin))
        return true;
    // Lower end: L <= L(k + m, f) = the point where P(Bin(last, p) >= k + m) = tail; every
    // estimate of the stretch is at least k / last.
    const double below = k / last - epsilon - endMargin;
    return below > 0 && atLeast(k + m, f, below) > tail * (1 + tailMargin);
}

bool ProportionStoppingRule::reached(std::uint64_t trials, std::uint64_t successes)
{
    requireAtMostTrials(trials, successes);
    if (trials < settledBefore && successes >= settledSuccesses && trials - successes >= settledFailures)
        return false;
    if (trials > 0 && stretchCannotStop(trials, successes, stretch)) {
        settledBefore = trials + stretch + 1;
        settledSuccesses = successes;
        settledFailures = trials - successes;
        stretch *= 2;
        return false;
    }
    stretch = std::max<std::uint64_t>(stretch / 2, 1);
    return withinEpsilon(trials, successes);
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
