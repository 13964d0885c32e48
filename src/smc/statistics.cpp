#include "smc/statistics.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>

#include <algorithm>
#include <cassert>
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

// P(Bin(k + f, p) = k).
double pointProbability(double k, double f, double p)
{
    return boost::math::ibeta_derivative(k + 1, f + 1, p, DoublePrecision()) / (k + f + 1);
}

// The rounding of one double operation, relative.
constexpr double unitRoundoff = 0x1p-53;

// The relative error the point probability of n runs starts with. The library computes it
// (and the distribution function) from powers whose rounding grows with the exponents, about
// n / 2 units; this bound is several times that, and never below 1e-10.
double startingPointError(double n) { return 1e-10 + 8 * unitRoundoff * n; }

}  // namespace

void ProportionStoppingRule::CarriedTail::start(double k_, double f_, double q_, double atMost_)
{
    assert(f_ >= 1 && q_ > 0 && q_ < 1);
    k = k_;
    f = f_;
    q = q_;
    atMost = atMost_;
    atMostError = 0;
    point = pointProbability(k, f, q);
    pointError = startingPointError(k + f);
    carried = std::isfinite(atMost) && std::isfinite(point) && point > 0;
}

void ProportionStoppingRule::CarriedTail::advance(bool success)
{
    if (!carried)
        return;
    const double n = k + f;
    // With X the successes so far and X' those after one run more: after a success the carried
    // P(X' <= k + 1) is P(X <= k) plus the chance that X = k + 1 and the run fails; after a
    // failure P(X' <= k) is P(X <= k) less the chance that X = k and the run succeeds.
    double change;
    if (success) {
        const double pointAbove = point * (f * q) / ((k + 1) * (1 - q));
        change = (1 - q) * pointAbove;
        atMost += change;
        point = point * q * (n + 1) / (k + 1);
        k += 1;
    } else {
        change = q * point;
        atMost -= change;
        point = point * (1 - q) * (n + 1) / (f + 1);
        f += 1;
    }
    // Each operation rounds by at most one unit; the bound counts several for each, and an
    // underflowing term by the smallest normal double.
    atMostError += change * (pointError + 8 * unitRoundoff) + 2 * unitRoundoff * std::abs(atMost) +
                   4 * std::numeric_limits<double>::min();
    pointError += 12 * unitRoundoff;
}

bool ProportionStoppingRule::CarriedTail::showsAbove(double p, double bound) const
{
    // With a failure among the runs the function is 0 at p = 1: no place from there is shown.
    if (!carried || p >= 1)
        return false;
    // d/dp P(Bin(n, p) <= k) = -n P(Bin(n - 1, p) = k) = -slope. That point probability
    // falls in p beyond its mode k / (n - 1), so between q and p, both beyond the mode, it is
    // largest at q where p > q and smallest at q where p < q: either way the value at p is
    // at least the value at q less (p - q) times the slope at q.
    const double n = k + f;
    if (std::min(q, p) * (n - 1) < k)
        return false;
    const double slope = point * f / (1 - q);
    double shift = (p - q) * slope;
    shift += std::abs(shift) * (pointError + 8 * unitRoundoff);
    return atMost - atMostError - shift > bound;
}

ProportionStoppingRule::Side ProportionStoppingRule::upperEndSide(double k, double f, double tail, CarriedTail& carried)
{
    // All successes: the upper end is 1 and so is the estimate.
    if (f == 0)
        return Side::within;
    const double estimate = k / (k + f);
    // Beyond: the upper end lies past estimate + epsilon by more than the margin.
    const double past = estimate + epsilon + endMargin;
    if (past < 1) {
        const double value = atMost(k, f, past);
        if (value > tail * (1 + tailMargin)) {
            carried.start(k, f, past, value);
            return Side::beyond;
        }
    }
    // Within: it lies short of estimate + epsilon by more than the margin (an end of 1 at most).
    const double short_ = estimate + epsilon - endMargin;
    if (short_ >= 1)
        return Side::within;
    if (short_ > 0 && atMost(k, f, short_) < tail * (1 - tailMargin))
        return Side::within;
    return Side::unclear;
}

bool ProportionStoppingRule::withinEpsilon(std::uint64_t trials, std::uint64_t successes)
{
    const auto k = static_cast<double>(successes);
    const auto f = static_cast<double>(trials - successes);
    const double tail = alpha / 2;
    // The end on the side of one half is the farther from the estimate: asked first, it
    // settles most counts alone.
    const bool lowerFirst = k > f;
    const Side first = lowerFirst ? upperEndSide(f, k, tail, lowerEnd) : upperEndSide(k, f, tail, upperEnd);
    if (first == Side::beyond)
        return false;
    const Side second = lowerFirst ? upperEndSide(k, f, tail, upperEnd) : upperEndSide(f, k, tail, lowerEnd);
    if (second == Side::beyond)
        return false;
    if (first == Side::within && second == Side::within)
        return true;
    return withinEpsilonExactly(trials, successes);
}

bool ProportionStoppingRule::withinEpsilonExactly(std::uint64_t trials, std::uint64_t successes) const
{
    const ConfidenceInterval interval = proportionConfidenceInterval(trials, successes, alpha);
    return std::max(interval.upper - interval.estimate, interval.estimate - interval.lower) <= epsilon;
}

bool ProportionStoppingRule::carriedEndsShowBeyond(double k, double f, double tail) const
{
    const double n = k + f;
    const double bound = tail * (1 + tailMargin);
    const bool upperBeyond = upperEnd.showsAbove(k / n + epsilon + endMargin, bound);
    return upperBeyond || lowerEnd.showsAbove(f / n + epsilon + endMargin, bound);
}

void ProportionStoppingRule::follow(std::uint64_t trials, std::uint64_t successes)
{
    const bool oneRunMore =
        trials == lastTrials + 1 && successes >= lastSuccesses && successes <= lastSuccesses + 1;
    if (oneRunMore) {
        const bool success = successes > lastSuccesses;
        upperEnd.advance(success);
        lowerEnd.advance(!success);
    } else if (trials != lastTrials || successes != lastSuccesses) {
        upperEnd.drop();
        lowerEnd.drop();
    }
    lastTrials = trials;
    lastSuccesses = successes;
}

bool ProportionStoppingRule::reached(std::uint64_t trials, std::uint64_t successes)
{
    requireAtMostTrials(trials, successes);
    follow(trials, successes);
    if (trials == 0)
        return withinEpsilonExactly(trials, successes);
    const auto k = static_cast<double>(successes);
    const auto f = static_cast<double>(trials - successes);
    if (carriedEndsShowBeyond(k, f, alpha / 2))
        return false;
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
