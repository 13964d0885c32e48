/*
 * Checks how single offers shape a trajectory, and that an offer repeated at once has the effect
 * repeatedOffer describes. The first test compares a table of offers with the trajectories they
 * must leave. The next two share expectRepeatIsRepeatedOffer, which makes the same offer twice on
 * a copy, for chosen shapes and for the successive states of random runs. The last test covers
 * values that are not finite.
 */
#include "smc/checkers/observers/trajectory_points.h"

#include "model/expressions/evaluation_error.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

namespace {

struct Offer
{
    const char* what;
    Trajectory before;
    LastObservation observation;
    SimulationPoint point;
    double window;
    // The expected return value: true also when the last point is only moved or folded, so it does
    // not mean that the trajectory grew.
    bool stored;
    Trajectory after;
};

TEST(TrajectoryPoints, PointsMergeWhereTheyAddNothingToTheCurve)
{
    const LastObservation stored{true, 0, 0};
    // The turn has the cross product 1 * 0 - 1 * 2 = -2 and no window to merge in, so it is
    // appended. Inside the window, the new point is nearer to (0, 0) than the last one (squared
    // distances 1.64 and 9.25) and is dropped. The turn back has the dot product 0.2 * 0.3 - 1 * 1
    // = -0.94, with three points within time 1, so (0.2, 1) gives way.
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

// Offers (t, v) as the observer does, keeping its latest observation.
void offer(Trajectory& trajectory, LastObservation& observation, double t, double v, double window)
{
    const auto expression = model::testing::constant(0);
    const bool stored = addTrajectoryPoint(trajectory, observation, "v", *expression, t, v, window);
    // Updated only after the call, since the offer needs the previous observation: if that was
    // dropped, it may have to be drawn first.
    observation = {stored, t, v};
}

// Offering the point just offered again changes nothing but the observation, which becomes
// not stored, whatever the first offer did (add, move, fold, drop) and whatever the window.
void expectRepeatIsRepeatedOffer(const Trajectory& before, const LastObservation& observation, double t, double v,
                                 double window, const std::string& what)
{
    Trajectory trajectory = before;
    LastObservation latest = observation;
    offer(trajectory, latest, t, v, window);
    const Trajectory afterFirst = trajectory;
    const LastObservation expected = repeatedOffer(t, v);
    // Whatever the observation says of being stored.
    latest.stored = !latest.stored;
    // The flipped flag is not consulted. If the first offer stored or moved a point, the last
    // point is now (t, v) and the repeat test returns at once; if it dropped the point, the
    // unchanged trajectory leads to the same early return.
    offer(trajectory, latest, t, v, window);
    EXPECT_EQ(trajectory, afterFirst) << what;
    EXPECT_EQ(latest.stored, expected.stored) << what;
    EXPECT_EQ(latest.time, expected.time) << what;
    EXPECT_EQ(latest.value, expected.value) << what;
}

TEST(TrajectoryPoints, AnOfferRepeatedAtOnceLeavesTheTrajectoryAndMarksTheObservationNotStored)
{
    struct Shape
    {
        const char* what;
        Trajectory before;
        LastObservation observation;
        SimulationPoint point;
        double window;
    };
    const LastObservation stored{true, 0, 0};
    // In the horizontal stretch the observation (1, 1) is not stored but equals the last point, so
    // only (1.5, 1) is appended. In the step within one window, the new point is farther from (1,
    // 0) than (1.1, 0) is, so the last point moves to (1.1, 1).
    const Shape shapes[] = {
        {"the first point", {}, {}, {0, 7}, 0},
        {"a repeat within 1e-9", {{0, 0}, {1, 1}}, stored, {1 + 1e-10, 1}, 0},
        {"a straight continuation", {{0, 0}, {1, 1}}, stored, {2, 2}, 0},
        {"a point inside the last segment", {{0, 0}, {2, 2}}, stored, {1, 1}, 0},
        {"a turn", {{0, 0}, {1, 1}}, stored, {2, 0}, 0},
        {"a point inside one time window", {{0, 0}, {0.5, 3}}, stored, {0.8, 1}, 1},
        {"a turn back within one window", {{0, 0}, {0.2, 1}, {0.4, 2}}, stored, {0.5, 0}, 1},
        {"a jump after a dropped observation", {{0, 0}}, {false, 3, 0}, {3, 5}, 0},
        {"a horizontal stretch after a step", {{0, 0}, {1, 0}, {1, 1}}, {false, 1, 1}, {1.5, 1}, 0.25},
        {"a step within one window", {{0, 0}, {1, 0}, {1.1, 0}}, {false, 1.1, 0}, {1.1, 1}, 0.25},
    };
    for (const Shape& shape : shapes)
        expectRepeatIsRepeatedOffer(shape.before, shape.observation, shape.point.first, shape.point.second,
                                    shape.window, shape.what);
}

TEST(TrajectoryPoints, AnOfferRepeatedAtOnceIsARepeatedOfferAlongRunsOfSteps)
{
    // Runs of horizontal stretches and jumps, as a discrete value draws them, and of sloped
    // segments, offered under windows from none to wider than the steps.
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> delay(0.0, 0.4);
    std::uniform_int_distribution<int> jump(-2, 3);
    for (const double window : {0.0, 0.001, 0.1, 0.25, 1.0}) {
        for (const bool sloped : {false, true}) {
            Trajectory trajectory;
            LastObservation observation;
            double t = 0.0;
            double v = 0.0;
            for (int step = 0; step < 400; ++step) {
                const std::string what = "window " + std::to_string(window) + " step " + std::to_string(step);
                expectRepeatIsRepeatedOffer(trajectory, observation, t, v, window, what);
                offer(trajectory, observation, t, v, window);
                // Every seventh step, from step 0 on, has no delay: time and value stay as they
                // were, and the second offer of the step is itself a repeat.
                const double d = step % 7 == 0 ? 0.0 : delay(random);
                t += d;
                v += sloped ? d * 0.5 : 0.0;
                expectRepeatIsRepeatedOffer(trajectory, observation, t, v, window, what + " after the delay");
                offer(trajectory, observation, t, v, window);
                // Changes the value but not the time, so the next step opens with a vertical jump,
                // or with a repeat when the draw is 0.
                v += jump(random);
            }
        }
    }
}

TEST(TrajectoryPoints, AValueThatIsNotFiniteStopsTheQueryWithTheSeriesName)
{
    const auto expression = model::testing::constant(0);
    for (const double v : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        Trajectory trajectory{{0, 0}};
        try {
            // The finiteness test comes before the trajectory is touched, so the point already
            // there must survive the throw.
            addTrajectoryPoint(trajectory, {}, "x * y", *expression, 1, v, 0);
            FAIL() << "no error for " << v;
        } catch (const CannotEvaluateExpression& error) {
            EXPECT_STREQ(error.what(), "Overflow on observed variable: x * y");
        }
        EXPECT_EQ(trajectory.size(), 1u);
    }
}

}  // namespace
