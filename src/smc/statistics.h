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
// computed only for counts whose ends lie within a hair of estimate +- epsilon. The upper end
// of the interval of k successes in n runs is where P(Bin(n, p) <= k), falling in p, meets
// alpha / 2, so one value of that distribution function at estimate + epsilon tells on which
// side of the point the end lies; the inverse that computes the end costs many such values.
// The lower end is the upper end of the failures' interval, mirrored, and is told the same way.
//
// Most runs are settled without evaluating even that. Once an end has been found beyond
// estimate + epsilon, the distribution function and the point probability at that place are
// carried along the following runs by the binomial recurrences (a few operations per run).
// The distribution function at a later run's own point is at least the carried value less the
// carried slope times the distance between the two places, because the point probability that
// is the slope falls in p beyond its mode, where both places lie. A new value is computed
// only when that bound no longer shows the end beyond, so near one half a query of 10,000 runs
// computes about a hundred values. The rounding of the recurrences is bounded as they go, and
// margins far wider than it and than the error of either computation keep it from deciding a
// run: counts within them get the exact interval.
class ProportionStoppingRule
{
public:
    // Requires alpha in (0, 1) and epsilon > 0.
    ProportionStoppingRule(double alpha, double epsilon);

    // Whether the interval of `successes` in `trials` runs is within epsilon of its estimate.
    // Calls may come in any order; they are cheapest when each adds one run to the last.
    bool reached(std::uint64_t trials, std::uint64_t successes);

    // P(Bin(k + f, q) <= k) and P(Bin(k + f, q) = k) at one place q, carried from run to run
    // by the binomial recurrences, with a bound on the rounding they add. Counts are doubles,
    // as the distribution functions take them.
    class CarriedTail
    {
    public:
        // Starts carrying from counts (k, f), f >= 1, at q in (0, 1), given the distribution
        // function's value there; computes the point probability.
        void start(double k, double f, double q, double atMost);
        void drop() { carried = false; }
        // One more run, a success or a failure.
        void advance(bool success);
        // Whether P(Bin(k + f, p) <= k) > bound holds for the current counts, shown from the
        // carried values alone; false where they do not show it.
        bool showsAbove(double p, double bound) const;

    private:
        bool carried = false;
        double k = 0;
        double f = 0;
        double q = 0;
        double atMost = 0;
        double atMostError = 0;      // absolute, added by the recurrences
        double point = 0;            // P(Bin(k + f, q) = k)
        double pointError = 0;       // relative
    };

private:
    // Where the upper end of the interval of k successes and f failures lies against
    // estimate + epsilon, when the distribution function tells it clearly; with the counts
    // swapped, where the lower end lies against estimate - epsilon. An end found beyond is
    // carried on by `carried`.
    enum class Side { within, beyond, unclear };
    Side upperEndSide(double k, double f, double tail, CarriedTail& carried);
    bool withinEpsilon(std::uint64_t trials, std::uint64_t successes);
    bool withinEpsilonExactly(std::uint64_t trials, std::uint64_t successes) const;
    bool carriedEndsShowBeyond(double k, double f, double tail) const;
    void follow(std::uint64_t trials, std::uint64_t successes);

    double alpha;
    double epsilon;
    // The counts of the last call, and the ends carried from the runs before it: the upper
    // end's with the counts as they are, the lower end's with successes and failures swapped.
    std::uint64_t lastTrials = 0;
    std::uint64_t lastSuccesses = 0;
    CarriedTail upperEnd;
    CarriedTail lowerEnd;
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
