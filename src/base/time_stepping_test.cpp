/*
 * Checks that stepping a double up or down gives a strictly different neighbour together with the
 * step that was used. The cases run from a step that works at once, through repeated doubling, to
 * infinite, NaN and largest finite inputs and refused steps.
 */
#include "base/time_stepping.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using base::nextDoubleDown;
using base::nextDoubleUp;

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
}

TEST(TimeStepping, SmallStepIsKeptWhenItMovesTheValue)
{
    const base::SteppedValue up = nextDoubleUp(1.0, 2e-12);
    EXPECT_EQ(up.value, 1.0 + 2e-12);
    EXPECT_EQ(up.step, 2e-12);
    const base::SteppedValue down = nextDoubleDown(1.0, 2e-12);
    EXPECT_EQ(down.value, 1.0 - 2e-12);
    EXPECT_EQ(down.step, 2e-12);
}

TEST(TimeStepping, StepDoublesUntilItSurvivesRounding)
{
    for (auto [next, sign] : {std::pair{&nextDoubleUp, 1.0}, std::pair{&nextDoubleDown, -1.0}}) {
        // Doubles near 1e20 lie 16384 apart, so a step must exceed 8192 to move it: 52 doublings
        // of 2e-12 give about 9007, while 51 give about 4504, which rounds away.
        const base::SteppedValue r = next(1e20, 2e-12);
        EXPECT_EQ(sign * (r.value - 1e20) > 0, true);
        // The step is a doubling of the first one, and the previous doubling would not do.
        const double doublings = std::log2(r.step / 2e-12);
        EXPECT_EQ(doublings, std::round(doublings));
        EXPECT_EQ(1e20 + sign * (r.step / 2), 1e20);
        EXPECT_EQ(r.value, 1e20 + sign * r.step);
    }
}

TEST(TimeStepping, InfinityAndNaNReturnAtOnce)
{
    for (double x : {infinity, -infinity}) {
        EXPECT_EQ(nextDoubleUp(x, 2e-6).value, x);
        EXPECT_EQ(nextDoubleUp(x, 2e-6).step, 2e-6);
        EXPECT_EQ(nextDoubleDown(x, 2e-6).value, x);
        EXPECT_EQ(nextDoubleDown(x, 2e-6).step, 2e-6);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(nextDoubleUp(nan, 2e-6).value));
    EXPECT_EQ(nextDoubleUp(nan, 2e-6).step, 2e-6);
    EXPECT_TRUE(std::isnan(nextDoubleDown(nan, 2e-6).value));  // used to loop forever
    EXPECT_EQ(nextDoubleDown(nan, 2e-6).step, 2e-6);
}

TEST(TimeStepping, ExtremeFiniteValuesReachInfinity)
{
    const double largest = std::numeric_limits<double>::max();
    // The step doubles until the sum overflows; infinity then compares beyond the largest double,
    // which ends the loop.
    EXPECT_EQ(nextDoubleUp(largest, 1.0).value, infinity);
    EXPECT_EQ(nextDoubleDown(-largest, 1.0).value, -infinity);
}

TEST(TimeStepping, StepsThatCannotMoveAreRefused)
{
    // Doubling leaves 0 at 0 and NaN at NaN, and drives a negative step further the wrong way.
    for (double step : {0.0, -1e-6, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(nextDoubleUp(1.0, step), Bug) << step;
        EXPECT_THROW(nextDoubleDown(1.0, step), Bug) << step;
    }
}
