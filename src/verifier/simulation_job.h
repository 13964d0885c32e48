#ifndef VASKEL_VERIFIER_SIMULATION_JOB_H
#define VASKEL_VERIFIER_SIMULATION_JOB_H

// SimulationJob: what a "simulate" query asks for and what its runs produced.
//
// Every query job owns one (AbstractJob::simulation); queries of other types leave it
// empty. Query compilation fills in the number of runs, the observed expressions and the
// optional filter; the statistical simulator appends the trajectory of every accepting run
// to each series; the session draws them. Always held by a shared pointer (the job makes it
// with make_shared), so that plots can share it after the job is gone.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Expression;

// One point of a trajectory: the run's time (or step) and the observed value. A plain pair,
// so that the plots draw a trajectory in place.
using SimulationPoint = std::pair<double, double>;

// One observed expression of a simulate query.
struct SimulationSeries
{
    SimulationSeries(std::string name, std::shared_ptr<Expression> expression, bool isClock):
        name(std::move(name)), expression(std::move(expression)), isClock(isClock)
    {
    }

    // The expression as the query wrote it (or a member variable's name).
    std::string name;
    std::shared_ptr<Expression> expression;
    bool isClock = false;
    // One list of points per recorded run, in run order.
    std::vector<std::vector<SimulationPoint>> trajectories;
};

struct SimulationJob : std::enable_shared_from_this<SimulationJob>
{
    // The number of runs to simulate (the first operand of the query).
    std::uint64_t runs = 0;
    // Filtered simulations: the number of accepting runs after which the simulation stops
    // (0: no limit).
    std::uint64_t acceptedRuns = 0;
    // One series per observed expression, in the query's order.
    std::vector<SimulationSeries> series;
    // Filtered simulations: the condition that makes a run accepting.
    std::shared_ptr<Expression> filter;
    bool filterGiven = false;
    // Written by the simulator: the runs made and how many of them were accepting.
    std::uint64_t runsMade = 0;
    std::uint64_t acceptingRuns = 0;

    // A new series at the end of the list.
    void addSeries(std::string name, std::shared_ptr<Expression> expression, bool isClock)
    {
        series.emplace_back(std::move(name), std::move(expression), isClock);
    }
};

#endif
