#include "base/run_instants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using base::RunInstants;

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
}

TEST(RunInstants, InstantsAModelSetsApartStayApartWhereNothingWasRounded)
{
    // (instant, bound, not after): the differences a model states by whole numbers or binary
    // fractions (2^-20 = 9.5e-7, a clock at rate 2^20 after 1000 time units) are kept at any
    // size of instant; only a few units in the last place are one instant.
    struct Case
    {
        double instant;
        double bound;
        bool notAfter;
    };
    const Case cases[] = {
        {1e9 + 1, 1e9, false},
        {1e9, 1e9, true},
        {1e9 - 1, 1e9, true},
        {1000 + std::ldexp(1.0, -20), 1000, false},
        {1000 - std::ldexp(1.0, -20), 1000, true},
        {1000 + 1e-9, 1000, false},
        {std::nextafter(1000.0, 2000.0), 1000, true},
        {std::nextafter(1e9, 2e9), 1e9, true},
        {0.0, 0.0, true},
        {1e-300, 0.0, false},
        {infinity, 1000, false},
    };
    const RunInstants exact;
    for (const Case& c : cases)
        EXPECT_EQ(exact.notAfter(c.instant, c.bound), c.notAfter) << c.instant << " against " << c.bound;
    EXPECT_TRUE(exact.same(1000, std::nextafter(1000.0, 0.0)));
    EXPECT_FALSE(exact.same(1000, 1000 + std::ldexp(1.0, -20)));
    EXPECT_FALSE(exact.same(infinity, 1e9));
    EXPECT_TRUE(exact.same(infinity, infinity));
}

TEST(RunInstants, TheRoundingARunCountedMakesInstantsWithinItOne)
{
    // Ten delays of 0.1 add up to 0.9999999999999999: their errors (each exact, by sumError)
    // make 1 and that sum one instant, and nothing further apart than what was counted.
    RunInstants run;
    double time = 0.0;
    for (int k = 0; k < 10; ++k) {
        const double next = time + 0.1;
        run.absorb(base::sumError(time, 0.1, next));
        time = next;
    }
    EXPECT_EQ(time, 0.9999999999999999);
    EXPECT_GT(run.absorbed(), 0.0);
    EXPECT_TRUE(run.same(time, 1.0));
    EXPECT_TRUE(run.notAfter(1.0 + run.absorbed() / 2, 1.0));
    EXPECT_FALSE(run.notAfter(1.0 + 2 * run.absorbed() + 1e-15, 1.0));
    // An error that is not finite (a sum with an endless delay) counts nothing.
    const double counted = run.absorbed();
    run.absorb(std::nan(""));
    run.absorb(infinity);
    EXPECT_EQ(run.absorbed(), counted);
    run.restart();
    EXPECT_EQ(run.absorbed(), 0.0);
}

TEST(RunInstants, SumErrorIsWhatTheRoundedSumDropped)
{
    // By hand: 0.1 + 0.2 rounds up to 0.30000000000000004, 2.7755575615628914e-17 above the
    // real sum; 0.5 + 0.25 is exact; 1e16 + 1 drops the 1.
    EXPECT_EQ(base::sumError(0.1, 0.2, 0.1 + 0.2), -2.7755575615628914e-17);
    EXPECT_EQ(base::sumError(0.5, 0.25, 0.75), 0.0);
    EXPECT_EQ(base::sumError(1e16, 1.0, 1e16 + 1.0), 1.0);
    EXPECT_EQ(base::sumError(1.0, 1e16, 1e16 + 1.0), 1.0);
}
