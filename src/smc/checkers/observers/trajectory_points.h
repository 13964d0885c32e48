#ifndef VASKEL_SMC_CHECKERS_OBSERVERS_TRAJECTORY_POINTS_H
#define VASKEL_SMC_CHECKERS_OBSERVERS_TRAJECTORY_POINTS_H

// How an observed value becomes a point of a trajectory. Trajectories are compressed while
// they are recorded: a point that repeats the last one (within 1e-9), that continues the last
// segment in a straight line, or that falls within one time window of the points before it
// replaces or extends the last point instead of adding one, so that a long run of small steps
// stays small. A dropped observation is remembered as not stored and is drawn later, just
// before the next point that goes in, so the last value before a change is never lost.

#include "verifier/simulation_job.h"

#include <algorithm>
#include <cassert>
#include <cmath>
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
// Defined here, as it is offered a point at nearly every step of a run.
inline bool addTrajectoryPoint(Trajectory& trajectory, const LastObservation& observation, const std::string& name,
                               const Expression& expression, double t, double v, double window);

// The same offer of a finite value (the caller has tested it, see `throwTrajectoryOverflow`).
inline bool addFinitePoint(Trajectory& trajectory, const LastObservation& observation, double t, double v,
                           double window);

// The error of a series whose value is not finite: CannotEvaluateExpression "Overflow on
// observed variable: <name>" at the expression's position.
[[noreturn]] void throwTrajectoryOverflow(const std::string& name, const Expression& expression);

// The latest observation after (t, v) is offered again right after it was offered (the same
// time, value and window, the trajectory untouched since): the second offer finds the point
// already drawn or already dropped, so it changes nothing but the observation, which it leaves
// not stored, whatever the observation was before it. A caller that knows an offer repeats the
// last one takes this instead of offering it.
inline LastObservation repeatedOffer(double t, double v) noexcept { return {false, t, v}; }

namespace trajectory_points_detail {

constexpr double tolerance = 1e-9;

// Appends (t, v) to a full trajectory; out of line, so that the offer's code is lean.
void appendGrowing(Trajectory& trajectory, double t, double v);

inline void appendUnlessLast(Trajectory& trajectory, double t, double v)
{
    if (!trajectory.empty() && trajectory.back() == SimulationPoint{t, v})
        return;
    if (trajectory.size() == trajectory.capacity()) [[unlikely]]
        return appendGrowing(trajectory, t, v);
    trajectory.emplace_back(t, v);
}

inline bool within(double d, double window) { return -window <= d && d <= window; }

}  // namespace trajectory_points_detail

inline bool addTrajectoryPoint(Trajectory& trajectory, const LastObservation& observation, const std::string& name,
                               const Expression& expression, double t, double v, double window)
{
    if (!std::isfinite(v)) [[unlikely]]
        throwTrajectoryOverflow(name, expression);
    return addFinitePoint(trajectory, observation, t, v, window);
}

inline bool addFinitePoint(Trajectory& trajectory, const LastObservation& observation, double t, double v,
                           double window)
{
    using namespace trajectory_points_detail;
    assert(std::isfinite(v));
    const std::size_t size = trajectory.size();
    if (size >= 1) {
        const auto [g, h] = trajectory.back();
        if (std::fabs(t - g) < tolerance && std::fabs(v - h) < tolerance)
            return false;
    }
    if (size >= 2) {
        const auto [g, h] = trajectory[size - 1];
        const auto [m, l] = trajectory[size - 2];
        const double cross = (g - m) * (v - l) - (h - l) * (t - m);
        if (std::fabs(cross) <= tolerance || (within(g - m, window) && within(t - m, window))) {
            const double dot = (g - m) * (t - m) + (h - l) * (v - l);
            if (dot >= 0) {
                // The new point continues the last segment: it either lies inside it or
                // stretches it.
                if ((t - m) * (t - m) + (v - l) * (v - l) <= (g - m) * (g - m) + (h - l) * (h - l))
                    return false;
                trajectory.back() = {t, v};
                return true;
            }
            if (size >= 3) {
                const double s = trajectory[size - 3].first;
                if (std::max({std::fabs(m - s), std::fabs(g - s), std::fabs(t - s)}) <= window) {
                    // A turn back within one window: the last two points fold into one.
                    trajectory[size - 2] = trajectory[size - 1];
                    trajectory.back() = {t, v};
                    return true;
                }
            }
        }
    }
    if (!observation.stored)
        appendUnlessLast(trajectory, observation.time, observation.value);
    appendUnlessLast(trajectory, t, v);
    return true;
}

#endif
