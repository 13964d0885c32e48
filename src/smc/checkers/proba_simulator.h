#ifndef VASKEL_SMC_CHECKERS_PROBA_SIMULATOR_H
#define VASKEL_SMC_CHECKERS_PROBA_SIMULATOR_H

// ProbaSimulator: answers simulate queries. It makes up to N bounded runs (N and the
// observed expressions come from the job's simulation record) and records, for every
// accepting run, the trajectory of each observed expression into that record, from which the
// reply draws its plot.
//
// Without a filter every run is accepting. With a filter, a run is accepting when the filter
// became true during it (the run stops there), or at once, without simulation, when the
// filter holds in the initial state (its trajectories are then the initial values); a limit
// K (not 0) stops the simulation after K accepting runs. The feedback then reads "Tried <n>
// runs in total and found <k> accepting runs.".
//
// The job's run counts are the runs made and the accepting runs; with a filter, the job's
// estimate is the confidence interval of the share of accepting runs.
//
// The result is true when at least one run was accepting. A run that fails (a model problem
// the simulator reports) is not recorded and ends the simulation: the result is false and the
// feedback is the simulator's message. A stop request ends it after the current run.
//
// With the option "sampling-time" not 0 the runs are also logged, sampled, to "sampling.log";
// with VASKEL_DUMP_STATE set, every run's last values go to "simulation_tail.log" (both in the
// working folder).

#include "smc/checkers/checker_frame.h"

#include <cstdint>
#include <memory>

struct SimulationJob;

class ProbaSimulator : public StatisticalChecker
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* initial) override;

    std::uint64_t runCount() const noexcept { return runs; }

private:
    // After the runs: the kept trajectories, the run counts, the estimate and the feedback.
    void recordOutcome(SimulationJob& simulation, std::uint64_t keptRuns);

    bool hasFilter = false;
    std::shared_ptr<Expression> filter;
    std::uint64_t runs = 0;
};

// A new simulator, silent and time-bounded.
ProbaSimulator* newProbaSimulator();

#endif
