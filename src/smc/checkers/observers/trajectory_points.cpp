#include "smc/checkers/observers/trajectory_points.h"

#include "model/expressions/evaluation_error.h"
#include "model/expressions/expression.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double tolerance = 1e-9;

void appendUnlessLast(Trajectory& trajectory, double t, double v)
{
    if (trajectory.empty() || trajectory.back() != SimulationPoint{t, v})
        trajectory.emplace_back(t, v);
}

bool within(double d, double window) { return -window <= d && d <= window; }

}  // namespace

bool addTrajectoryPoint(Trajectory& trajectory, const LastObservation& observation, const std::string& name,
                        const Expression& expression, double t, double v, double window)
{
    if (!std::isfinite(v))
        throw CannotEvaluateExpression("Overflow on observed variable: " + name, expression.getPosition());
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
