#ifndef VASKEL_SMC_CHECKERS_PROBA_E_CHECKER_H
#define VASKEL_SMC_CHECKERS_PROBA_E_CHECKER_H

// ProbaEChecker: the expected maximum (or minimum) of an expression over bounded runs,
// E[bound; N](max: e). It simulates exactly N runs, takes from each the largest (smallest)
// value the expression showed over the run, and leaves in the job the N values, their mean
// with its Student-t interval at confidence 1 - alpha, and their histogram. The number of
// runs, the max flag and whether the expression is a clock come from the job (key JOB); the
// expression is the job's first compiled one (key EXPRESSION).
//
// The result is true unless a run failed; a failed run leaves its message as feedback and
// nothing in the job. A stop before the N-th run ends the loop without writing the job; the
// feedback then counts the runs made.

#include "smc/checkers/checker_frame.h"

#include <cstdint>
#include <memory>
#include <string>

class ConcreteTrace;

class ProbaEChecker : public StatisticalChecker
{
public:
    ProbaEChecker();
    ~ProbaEChecker() override;

    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* initial) override;

private:
    // Whether this run is recorded as a diagnostic trace.
    bool recordsTrace() const noexcept;
    void writeSummary(const std::vector<double>& values);
    std::string histogramTitle() const;

    std::uint64_t requestedRuns = 0;
    std::unique_ptr<ConcreteTrace> keptTrace;
};

// A new checker: silent, time-bounded, nothing else set.
ProbaEChecker* newProbaEChecker();

#endif
