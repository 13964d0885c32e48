#ifndef VASKEL_SMC_CHECKERS_PROBA_COMPARE_CHECKER_H
#define VASKEL_SMC_CHECKERS_PROBA_COMPARE_CHECKER_H

// ProbaCompareChecker: is the probability of the first side, Pr[bound1](op1 f1), at least
// that of the second, Pr[bound2](op2 f2)? Each side has its own bound (steps, global time or
// a named clock), its own operator (reach, or always: the engine then hands the negated
// formula) and optionally its own strategy (the first non-null STRATEGY key gives the first
// side's, every later one the second side's). Everything else about the sides is read from
// the job when `put` runs.
//
// Pairs of runs, one per side, feed two sequential tests: an equality test on how often the
// two runs agree (indifference region [1 - upper-delta - lower-delta, 1 - upper-delta]) and
// Wald's test for two proportions on the pairs where they disagree (odds-ratio thresholds
// u0 < u1). With the "parametric-comp" option and two bounds of the same kind (both steps,
// or both time) and value b, the tests run for each point of a grid over [0, b] (spacing
// "histogram-bar-width", or b over "histogram-bar-count" points, 200 by default), each side
// judged at a point by the time (on its own bound clock) or the step count at which its run
// decided; when every point is decided the job gets the comparison curve.
//
// The result is true when the first probability is found larger or the two equal, false
// when it is found smaller, after a stop, or after a failed run (whose message becomes the
// feedback). Bad parameters throw RuntimeException before any run, among them those under
// which the tests could never decide (no indifference region, alpha or beta 0).

#include "smc/checkers/checker_frame.h"

#include <cstdint>
#include <memory>
#include <vector>

class ProbaCompareChecker : public StatisticalChecker
{
public:
    ProbaCompareChecker();
    ~ProbaCompareChecker() override;

    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* initial) override;

    // The decision state of one grid point.
    enum class Decision : std::int32_t {
        Undecided = 0,
        Unequal = 1, // the two differ; the comparison is still running
        Equal = 2,
        FirstLarger = 3,
        FirstSmaller = 4,
    };

    // The tests at one grid point (the only one when the comparison is not parametric).
    struct Bucket
    {
        std::uint64_t firstOnly = 0; // discordant pairs in which the first side succeeded
        double lowerLine = 0;        // acceptance line of "first smaller"
        double upperLine = 0;        // acceptance line of "first larger"
        double equalitySum = 0;      // log-likelihood ratio of the equality test
        Decision state = Decision::Undecided;

        bool decided() const noexcept { return state != Decision::Undecided && state != Decision::Unequal; }
    };

    // The constants of both tests, from the options; throws RuntimeException for bad ones.
    struct TestConstants
    {
        double concordantStep = 0, discordantStep = 0, acceptBound = 0, rejectBound = 0, logRatio = 0, slope = 0;
    };
    static TestConstants testConstants(const VerificationOptions& options);

    // Adds one pair's verdicts (first side c1, second side c2) to an undecided bucket.
    static void addPair(Bucket& bucket, bool c1, bool c2, const TestConstants& test);

private:
    struct Side
    {
        std::shared_ptr<Expression> formula;
        bool box = false;
        bool timeBounded = true;
        std::int32_t bound = 0;
        std::shared_ptr<Expression> clock;
        std::shared_ptr<StrategyInterface> strategy;
        RunObserver observer;
    };
    // What one run of a side gives: its outcome bit, and the time on the side's own bound
    // clock (time-bounded sides) or the number of steps (step-bounded sides) at which the run
    // ended, for the parametric comparison.
    struct RunOutcome
    {
        bool outcome = false;
        double value = 0;
    };

    void readSides();
    RunOutcome runSide(const ConcreteState& initial, Side& side);
    // The verdict of a side's run at grid point x (all points when the test is not parametric).
    static bool verdict(const Side& side, const RunOutcome& run, bool parametric, double x);

    Side sides[2];
    bool firstStrategyGiven = false;
};

// A new checker: silent, nothing else set.
ProbaCompareChecker* newProbaCompareChecker();

#endif
