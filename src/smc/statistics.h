#ifndef VASKEL_SMC_STATISTICS_H
#define VASKEL_SMC_STATISTICS_H

// The statistics with which statistical model checking turns run outcomes into interval
// estimates. The interval record itself, its texts and the plain figures of a sample belong
// to the query's job and live with it (verifier/statistical_records.h), the hypothesis tests
// with the test mode that judges the job's results (verifier/hypothesis_tests.h).
//
// Everything here is a pure function of its arguments. The distribution functions are those
// of Boost.Math under its default error policy: a domain error is thrown as
// std::domain_error and an overflow as std::overflow_error, and they pass through unchanged.
// A sample is a sequence of doubles, one value per run, in run order; sums are accumulated
// in that order.

#include "verifier/hypothesis_tests.h"
#include "verifier/statistical_records.h"

#include <cstdint>
#include <span>

// The two-sided exact (Clopper-Pearson) interval of a proportion at confidence 1 - alpha,
// alpha / 2 on each side, with the estimate k / n. Zero trials give {0, 1, 0.5, 1}.
// Throws std::logic_error "Number of successes is larger than trials" when k > n.
ConfidenceInterval proportionConfidenceInterval(std::uint64_t trials, std::uint64_t successes, double alpha);

// The stopping rule of a probability estimate: after each run, whether the exact interval of
// the counts so far (proportionConfidenceInterval at confidence 1 - alpha) lies within
// epsilon of its estimate on both sides, max(upper - k / n, k / n - lower) <= epsilon.
//
// The answer is that of computing the interval after every run, but the interval itself is
// computed only for counts whose ends lie within a hair of estimate +- epsilon. An end of the
// interval is where a binomial distribution function meets alpha / 2, and that function is
// monotone in p, so one evaluation of it at estimate +- epsilon tells on which side of the
// point the end lies; the inverse that computes the end costs many such evaluations.
//
// Most runs are settled without even that. Both ends of the interval move monotonically with
// the counts (the upper end rises with successes and falls with failures, and so does the
// lower end), so from counts (n0, k0) every later count with at least k0 successes and
// n0 - k0 failures, up to n0 + m trials, has an upper end of at least U(n0 + m, k0) and an
// estimate of at most (k0 + m) / (n0 + m); whether U(n0 + m, k0) exceeds that estimate by
// more than epsilon is again one evaluation of the distribution function (and the same holds
// for the lower end). Such a stretch of runs cannot stop; its length doubles while stretches
// are settled and halves when one is not. Margins far wider than the rounding of either
// computation keep it from deciding a run: counts within them get the exact interval.
class ProportionStoppingRule
{
public:
    // Requires alpha in (0, 1) and epsilon > 0.
    ProportionStoppingRule(double alpha, double epsilon);

    // Whether the interval of `successes` in `trials` runs is within epsilon of its estimate.
    // Calls may come in any order; they are cheapest when each adds one run to the last.
    bool reached(std::uint64_t trials, std::uint64_t successes);

private:
    // Where one end of the interval of k successes and f failures lies against estimate +-
    // epsilon, when the distribution function tells it clearly.
    enum class Side { within, beyond, unclear };
    Side upperSide(double k, double f, double tail) const;
    Side lowerSide(double k, double f, double tail) const;
    bool withinEpsilon(std::uint64_t trials, std::uint64_t successes) const;
    bool withinEpsilonExactly(std::uint64_t trials, std::uint64_t successes) const;
    bool stretchCannotStop(std::uint64_t trials, std::uint64_t successes, std::uint64_t length) const;

    double alpha;
    double epsilon;
    // No count with fewer than `settledBefore` trials and at least the settled successes and
    // failures reaches epsilon.
    std::uint64_t settledBefore = 0;
    std::uint64_t settledSuccesses = 0;
    std::uint64_t settledFailures = 0;
    std::uint64_t stretch = 1;
};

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

#endif
