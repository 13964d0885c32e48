#ifndef VASKEL_SMC_STATISTICS_H
#define VASKEL_SMC_STATISTICS_H

// The statistics with which statistical model checking turns run outcomes into interval
// estimates and p-values, and writes them as text.
//
// Everything here is a pure function of its arguments. The distribution functions are those
// of Boost.Math under its default error policy: a domain error is thrown as
// std::domain_error and an overflow as std::overflow_error, and they pass through unchanged.
// A sample is a sequence of doubles, one value per run, in run order; sums are accumulated
// in that order.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <utility>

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

// The counts of a run of trials, read together by the binomial test.
struct TrialCounts
{
    std::uint64_t trials = 0;
    std::uint64_t successes = 0;
};

// The two-sided exact (Clopper-Pearson) interval of a proportion at confidence 1 - alpha,
// alpha / 2 on each side, with the estimate k / n. Zero trials give {0, 1, 0.5, 1}.
// Throws std::logic_error "Number of successes is larger than trials" when k > n.
ConfidenceInterval proportionConfidenceInterval(std::uint64_t trials, std::uint64_t successes, double alpha);

// The one-sided ends of the exact interval of k successes in n trials, each at the given
// tail probability (alpha / 2 for a two-sided interval at confidence 1 - alpha): the upper
// end is 1 when k = n, the lower end 0 when k = 0. Requires 0 <= k <= n; the counts are
// doubles so that histogram counts can be passed as they are kept.
double clopperPearsonUpperBound(double trials, double successes, double tailProbability);
double clopperPearsonLowerBound(double trials, double successes, double tailProbability);

// The number of runs after which the observed frequency lies within epsilon of the true
// probability with confidence 1 - alpha (the Chernoff-Hoeffding bound):
// ceil(ln(2 / alpha) / (2 epsilon^2)). A bound beyond the 64-bit range (alpha or epsilon 0)
// gives the largest 64-bit count.
std::uint64_t chernoffHoeffdingRunCount(double alpha, double epsilon);

// The Student-t interval of the sample mean at confidence 1 - alpha, with n - 1 degrees of
// freedom. A single value v gives {v, v, v, 1}; an infinite mean m gives {m, m, m, alpha}. Throws std::logic_error
// "no samples for Student's t-test" for an empty sample.
ConfidenceInterval meanConfidenceInterval(std::span<const double> sample, double alpha);

// The exact two-sided binomial test of the counts against the success probability p0: the
// total probability of the outcomes no more likely than the observed one, at most 1.
double binomialTestPValue(TrialCounts counts, double p0);

// The two-sided one-sample Student's t-test of the sample against the value mu0. Needs at
// least two values.
double studentTTestPValue(std::span<const double> sample, double mu0);

// (mean, unbiased variance) by the one-pass sum-of-squares form. Throws std::logic_error
// "not enough samples for estimating variance (require at least 2)" for fewer than two
// values. Rounding can push the one-pass form of a (nearly) constant sample below zero; the
// variance is then 0.
std::pair<double, double> sampleMeanAndVariance(std::span<const double> sample);

// (t, standard error) of the sample against the value mu0.
std::pair<double, double> studentTStatistic(std::span<const double> sample, double mu0);

// The smallest and largest value of a sample; callers pass a non-empty sample (an empty one
// gives +infinity and -infinity).
double sampleMinimum(std::span<const double> sample);
double sampleMaximum(std::span<const double> sample);
// Sums in sample order; 0 for an empty sample.
double sampleSum(std::span<const double> sample);
double sampleSumOfSquares(std::span<const double> sample);

// "[lower,upper] (95% CI)", or "≈ lower" when both ends are equal, with the stream's own
// number format.
std::ostream& printConfidenceInterval(std::ostream& out, const ConfidenceInterval& interval);
// "midpoint ± half-width (95% CI)"; "≤ upper (..)" for the estimate 0, "≥ lower (..)" for
// the estimate 1; "≈ estimate" alone when both ends are equal.
std::ostream& printEstimate(std::ostream& out, const ConfidenceInterval& interval);

// The two texts above in the default number format (six significant digits).
std::string confidenceIntervalToString(const ConfidenceInterval& interval);
std::string estimateToString(const ConfidenceInterval& interval);

#endif
