#ifndef VASKEL_SMC_CHECKERS_OBSERVERS_TRAJECTORY_POINTS_H
#define VASKEL_SMC_CHECKERS_OBSERVERS_TRAJECTORY_POINTS_H

// How an observed value becomes a point of a trajectory. Trajectories are compressed while
// they are recorded: a point that repeats the last one (within 1e-9), that continues the last
// segment in a straight line, or that falls within one time window of the points before it
// replaces or extends the last point instead of adding one, so that a long run of small steps
// stays small. A dropped observation is remembered as not stored and is drawn later, just
// before the next point that goes in, so the last value before a change is never lost.

#include "verifier/simulation_job.h"

#include <limits>
#include <string>
#include <vector>

class Expression;

using Trajectory = std::vector<SimulationPoint>;

// The latest observation of one series: its time and value, and whether it is already a
// point of the trajectory.
struct LastObservation
{
    bool stored = true;
    double time = 0.0;
    double value = std::numeric_limits<double>::quiet_NaN();
};

// Offers (t, v) to the trajectory; returns whether a point was stored or moved. The caller
// then records (result, t, v) as the series' latest observation. `window` is the time window
// within which points merge. A value that is not finite throws CannotEvaluateExpression
// "Overflow on observed variable: <name>" at the expression's position.
bool addTrajectoryPoint(Trajectory& trajectory, const LastObservation& observation, const std::string& name,
                        const Expression& expression, double t, double v, double window);

#endif
