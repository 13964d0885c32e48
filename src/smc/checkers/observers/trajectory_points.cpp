#include "smc/checkers/observers/trajectory_points.h"

#include "model/expressions/evaluation_error.h"
#include "model/expressions/expression.h"

void throwTrajectoryOverflow(const std::string& name, const Expression& expression)
{
    throw CannotEvaluateExpression("Overflow on observed variable: " + name, expression.getPosition());
}

void trajectory_points_detail::appendUnlessLast(Trajectory& trajectory, double t, double v)
{
    if (trajectory.empty() || trajectory.back() != SimulationPoint{t, v})
        trajectory.emplace_back(t, v);
}
