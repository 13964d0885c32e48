/*
 * Holds the two rarely taken branches of an offer: the throw for a value that is not finite and
 * the append to a full vector.
 */
#include "smc/checkers/observers/trajectory_points.h"

#include "model/expressions/evaluation_error.h"
#include "model/expressions/expression.h"

void throwTrajectoryOverflow(const std::string& name, const Expression& expression)
{
    throw CannotEvaluateExpression("Overflow on observed variable: " + name, expression.getPosition());
}

void trajectory_points_detail::appendGrowing(Trajectory& trajectory, double t, double v)
{
    trajectory.emplace_back(t, v);
}
