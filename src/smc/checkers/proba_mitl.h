#ifndef VASKEL_SMC_CHECKERS_PROBA_MITL_H
#define VASKEL_SMC_CHECKERS_PROBA_MITL_H

// ProbaMitl: the probability that a run satisfies an MITL formula (the EXPRESSION key; any
// other expression leaves the checker without formula). It makes a number of runs fixed in
// advance by the Chernoff-Hoeffding bound for the options' alpha and epsilon, decides each
// with an `MitlMonitor`, and leaves in the job the runs made, the runs that satisfied the
// formula, their Clopper-Pearson interval and the histogram of the satisfying runs'
// durations (global time at the verdict) over the runs made. The feedback is
// "(<runs> runs) ".
//
// A stop request ends the loop after the current run; the job then holds the runs made so
// far. A model failure (time-lock, Zeno run, broken invariant, ...) ends the query with
// result false and the generator's message as feedback; a run that failed leaves the job's
// figures untouched. Otherwise the result handed downstream is true.
//
// Trace option 1 keeps the first satisfying run, option 2 the satisfying run that ended
// earliest (the first of equal ones); a kept trace holds the run's start and end states.

#include "model/expressions/mitl.h"
#include "smc/checkers/checker_frame.h"

#include <cstdint>
#include <memory>

class ConcreteTrace;

class ProbaMitl : public StatisticalChecker
{
public:
    ProbaMitl();
    ~ProbaMitl() override;

    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* initial) override;

    // The requested runs not made yet.
    std::uint64_t runsStillToMake() const noexcept { return requestedRuns - runs; }
    std::uint64_t requestedRunCount() const noexcept { return requestedRuns; }
    std::uint64_t runCount() const noexcept { return runs; }
    std::uint64_t acceptingCount() const noexcept { return accepting; }

private:
    // Keeps the trace of a satisfying run that ended in `end`, as the trace option says.
    void keepTrace(const ConcreteState& start, const ConcreteState& end);
    double globalTime(const ConcreteState& state) const;

    MitlExpr::Ptr formula;
    std::uint64_t requestedRuns = 0;
    std::uint64_t runs = 0;
    std::uint64_t accepting = 0;
    std::unique_ptr<ConcreteTrace> keptTrace;
};

ProbaMitl* newProbaMitl();

#endif
