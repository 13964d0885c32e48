#include "smc/checkers/proba_simulator.h"

#include "pipeline/properties.h"
#include "smc/checkers/observers/trajectory_observer.h"
#include "smc/checkers/run_loop.h"
#include "smc/statistics.h"
#include "verifier/abstract_job.h"
#include "verifier/simulation_job.h"
#include "verifier/verification_options.h"

#include <cassert>
#include <cstdlib>
#include <fstream>

namespace {

// Opens the log for writing when asked to; a log not asked for is left failed, so that it
// receives nothing.
void openLog(std::ofstream& log, bool wanted, const char* name)
{
    if (wanted)
        log.open(name, std::ios::out | std::ios::trunc);
    else
        log.setstate(std::ios::failbit);
}

}  // namespace

ProbaSimulator* newProbaSimulator() { return new ProbaSimulator(); }

void ProbaSimulator::setProperty(const char* key, const void* value)
{
    StatisticalChecker::setProperty(key, value);
    if (key == pipeline::key::JOB) {
        hasFilter = job->simulation->filterGiven;
        filter = job->simulation->filter;
    }
}

bool ProbaSimulator::put(ConcreteState* initial)
{
    assert(initial != nullptr && system != nullptr && options != nullptr && job != nullptr);
    const std::shared_ptr<SimulationJob> simulation = job->simulation->shared_from_this();
    const std::uint64_t runLimit = simulation->runs;
    const std::uint64_t acceptingLimit = simulation->acceptedRuns;
    const double window = options->resolution != 0 ? static_cast<double>(bound) / options->resolution : 0.0;

    std::ofstream samplingLog;
    std::ofstream tailLog;
    openLog(samplingLog, options->samplingTime != 0.0, "sampling.log");
    openLog(tailLog, std::getenv("VASKEL_DUMP_STATE") != nullptr, "simulation_tail.log");

    TraceGenerator& simulator = makeGenerator();
    WriteLoggingTrajectoryObserver observer(*system, simulation, samplingLog, tailLog, hasFilter ? filter : nullptr,
                                            window, options->samplingTime, boundClock, timeBounded ? bound : 0.0,
                                            timeBounded ? 0 : static_cast<std::uint64_t>(bound));
    observer.startStateOnly = !timeBounded && bound == 0;
    observer.job = job;
    observer.silent = silent;
    // Transitions are fired without recording their writes when no series tests them.
    TrajectoryObserver& unlogged = observer;
    const auto run = [&] {
        return observer.testsWrites() ? ::simulateRun(simulator, *initial, observer, options->discretization)
                                      : ::simulateRun(simulator, *initial, unlogged, options->discretization);
    };

    runs = 0;
    simulation->acceptingRuns = 0;
    while (!stopRequested && runs < runLimit) {
        bool accepting = true;
        if (hasFilter && observer.goalHolds(*initial)) {
            // Accepting without simulation: the run is its initial state.
            observer.startRun(*initial);
        } else {
            if (!run()) {
                // A failed run is not recorded: nothing of it counts as accepting.
                observer.finishRun(false);
                noteFailedRun();
                break;
            }
            accepting = !hasFilter || observer.goalReached;
        }
        simulation->acceptingRuns += accepting ? 1 : 0;
        ++runs;
        observer.finishRun(accepting);
        if (acceptingLimit != 0 && simulation->acceptingRuns == acceptingLimit)
            break;
    }
    samplingLog.close();
    tailLog.close();
    recordOutcome(*simulation, observer.keptRuns());
    return emit(!failed && simulation->acceptingRuns > 0);
}

void ProbaSimulator::recordOutcome(SimulationJob& simulation, std::uint64_t keptRuns)
{
    // Every series holds exactly the kept runs.
    for (SimulationSeries& series : simulation.series)
        series.trajectories.resize(keptRuns);
    simulation.runsMade = runs;
    // The share of accepting runs is the query's probability result (tested in test mode,
    // shown as an interval in the reply).
    job->runCount = runs;
    job->acceptedCount = simulation.acceptingRuns;
    if (hasFilter && runs > 0)
        job->estimate = proportionConfidenceInterval(runs, simulation.acceptingRuns, options->alpha);
    if (hasFilter && !failed && feedback != nullptr)
        *feedback = "Tried " + std::to_string(runs) + " runs in total and found " +
                    std::to_string(simulation.acceptingRuns) + " accepting runs.";
}
