#include "smc/checkers/observers/trajectory_points.h"

#include "model/expressions/evaluation_error.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Offer
{
    const char* what;
    Trajectory before;
    LastObservation observation;
    SimulationPoint point;
    double window;
    bool stored;
    Trajectory after;
};

TEST(TrajectoryPoints, PointsMergeWhereTheyAddNothingToTheCurve)
{
    const LastObservation stored{true, 0, 0};
    const Offer offers[] = {
        {"a repeat within 1e-9", {{0, 0}, {1, 1}}, stored, {1 + 1e-10, 1}, 0, false, {{0, 0}, {1, 1}}},
        {"a straight continuation", {{0, 0}, {1, 1}}, stored, {2, 2}, 0, true, {{0, 0}, {2, 2}}},
        {"a turn", {{0, 0}, {1, 1}}, stored, {2, 0}, 0, true, {{0, 0}, {1, 1}, {2, 0}}},
        {"a point inside one time window", {{0, 0}, {0.5, 3}}, stored, {0.8, 1}, 1, false, {{0, 0}, {0.5, 3}}},
        {"a turn back within one window", {{0, 0}, {0.2, 1}, {0.4, 2}}, stored, {0.5, 0}, 1, true,
         {{0, 0}, {0.4, 2}, {0.5, 0}}},
        {"a jump after a dropped observation", {{0, 0}}, {false, 3, 0}, {3, 5}, 0, true, {{0, 0}, {3, 0}, {3, 5}}},
        {"the first point", {}, stored, {0, 7}, 0, true, {{0, 7}}},
    };
    const auto expression = model::testing::constant(0);
    for (const Offer& offer : offers) {
        Trajectory trajectory = offer.before;
        EXPECT_EQ(addTrajectoryPoint(trajectory, offer.observation, "v", *expression, offer.point.first,
                                     offer.point.second, offer.window),
                  offer.stored)
            << offer.what;
        EXPECT_EQ(trajectory, offer.after) << offer.what;
    }
}

TEST(TrajectoryPoints, AValueThatIsNotFiniteStopsTheQueryWithTheSeriesName)
{
    const auto expression = model::testing::constant(0);
    for (const double v : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        Trajectory trajectory{{0, 0}};
        try {
            addTrajectoryPoint(trajectory, {}, "x * y", *expression, 1, v, 0);
            FAIL() << "no error for " << v;
        } catch (const CannotEvaluateExpression& error) {
            EXPECT_STREQ(error.what(), "Overflow on observed variable: x * y");
        }
        EXPECT_EQ(trajectory.size(), 1u);
    }
}

}  // namespace
