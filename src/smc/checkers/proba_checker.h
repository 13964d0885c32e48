#ifndef VASKEL_SMC_CHECKERS_PROBA_CHECKER_H
#define VASKEL_SMC_CHECKERS_PROBA_CHECKER_H

// ProbaChecker: the probability that a bounded run reaches the goal (the diamond forms) or
// keeps the formula throughout (the box forms; the engine then hands the negated formula as
// the goal). Two modes, fixed by the job's probability bound theta (key PROBABILITY_BOUND,
// a double*):
// - estimation (theta <= 0): runs until the Clopper-Pearson interval of the success share
//   lies within epsilon of the estimate on both sides; the runs, the successes, the
//   interval and the histogram of the times (or step counts) at which the goal was reached
//   go to the job; the result is true.
// - test: Wald's sequential probability ratio test of "probability >= theta" with the
//   indifference region [theta - lower-delta, theta + upper-delta] and the error bounds
//   alpha and beta; the result is true when the test accepts.
// For `q U p` (the estimation forms, whose job carries not q as entry 1) a run fails at the
// first state where q fails before p holds, the start state included.
// A failed run ends the computation with result false and the generator's message as
// feedback; a stop request ends it after the current run with result false. Bad bounds
// throw RuntimeException before any run.

#include "smc/checkers/checker_frame.h"

#include <cstdint>
#include <memory>

class ConcreteTrace;

class ProbaChecker : public StatisticalChecker
{
public:
    ProbaChecker();
    ~ProbaChecker() override;

    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* initial) override;

    // The runs still expected by the Chernoff-Hoeffding bound for the options' alpha and
    // epsilon (the run-count statistic), 0 once that many were made.
    std::uint64_t runsStillExpected() const;

    std::uint64_t runCount() const noexcept { return runs; }
    std::uint64_t successCount() const noexcept { return successes; }

private:
    struct TestConstants
    {
        double successStep = 0, failureStep = 0, acceptBound = 0, rejectBound = 0;
    };
    // The steps and bounds of the sequential test. Throws RuntimeException for parameters
    // with which it could run forever or compute nothing: theta+delta or theta-delta outside
    // (0, 1), an empty indifference region, alpha or beta not above 0.
    TestConstants testConstants() const;
    // Throws RuntimeException when no number of runs could make the interval narrow enough:
    // epsilon or alpha not above 0.
    void checkEstimationParameters() const;
    // Whether this run's trace is to replace the kept one.
    bool keepsTrace(const ConcreteState& end, std::uint64_t steps) const;
    std::string histogramTitle() const;

    bool estimation = true;
    double theta = 0.5;
    bool boxForm = false;
    // Not q of `q U p` (null for the forms without it).
    std::shared_ptr<Expression> violation;
    std::uint64_t runs = 0;
    std::uint64_t successes = 0;
    RunObserver observer;
    std::unique_ptr<ConcreteTrace> keptTrace;
    std::uint64_t keptSteps = 0;
};

// A new checker in estimation mode with theta 0.5.
ProbaChecker* newProbaChecker();

#endif
