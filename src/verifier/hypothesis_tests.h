#ifndef VASKEL_VERIFIER_HYPOTHESIS_TESTS_H
#define VASKEL_VERIFIER_HYPOTHESIS_TESTS_H

// The hypothesis tests with which test mode judges a statistical result against the value
// its expectation names: the exact binomial test of a probability query's run counts and the
// one-sample Student's t-test of an expected-value query's sample, with the sample figures
// they rest on.
//
// Pure functions of their arguments. The distribution functions are those of Boost.Math
// under its default error policy: a domain error is thrown as std::domain_error and an
// overflow as std::overflow_error, and they pass through unchanged. A sample is a sequence
// of doubles, one value per run, in run order; sums are accumulated in that order.

#include <cstdint>
#include <span>
#include <utility>

// The counts of a run of trials, read together by the binomial test.
struct TrialCounts
{
    std::uint64_t trials = 0;
    std::uint64_t successes = 0;
};

// The exact two-sided binomial test of the counts against the success probability p0: the
// total probability of the outcomes no more likely than the observed one, at most 1.
double binomialTestPValue(TrialCounts counts, double p0);

// The two-sided one-sample Student's t-test of the sample against the value mu0. Needs at
// least two values. A sample without spread gives 1 when its mean is mu0 and 0 otherwise.
double studentTTestPValue(std::span<const double> sample, double mu0);

// (mean, unbiased variance) by the one-pass sum-of-squares form. Throws std::logic_error
// "not enough samples for estimating variance (require at least 2)" for fewer than two
// values. Rounding can push the one-pass form of a (nearly) constant sample below zero; the
// variance is then 0.
std::pair<double, double> sampleMeanAndVariance(std::span<const double> sample);

// (t, standard error) of the sample against the value mu0.
std::pair<double, double> studentTStatistic(std::span<const double> sample, double mu0);

#endif
