#include "base/double_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

using base::DoubleDouble;

namespace {

// Quadruple precision (113 significant bits) as the reference: finer than a double-double's
// 106, so the error of each operation is measured against it to within 2^-113.
using Quad = __float128;

Quad quad(DoubleDouble x) { return static_cast<Quad>(x.hi) + static_cast<Quad>(x.lo); }

// A normalised double-double of about 2^exponent whose low part fills its last bits.
DoubleDouble randomValue(std::mt19937_64& random, int exponent)
{
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    std::bernoulli_distribution negative(0.5);
    const double hi = std::ldexp(unit(random), exponent) * (negative(random) ? -1.0 : 1.0);
    const double lo = std::ldexp(unit(random), exponent - 54) * (negative(random) ? -1.0 : 1.0);
    return base::fastTwoSum(hi, lo);
}

bool normalised(DoubleDouble x) { return x.hi + x.lo == x.hi; }

constexpr double bound = 0x1p-104;  // 4 * 2^-106: the bounds of the algorithms with room

}  // namespace

TEST(DoubleDouble, EachOperationLiesWithinItsBoundOfTheExactResult)
{
    std::mt19937_64 random(11);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int round = 0; round < 20000; ++round) {
        const DoubleDouble x = randomValue(random, exponent(random));
        const DoubleDouble y = randomValue(random, exponent(random));
        const double d = randomValue(random, exponent(random)).hi;
        const Quad qx = quad(x);
        const Quad qy = quad(y);
        const struct
        {
            const char* name;
            DoubleDouble got;
            Quad exact;
        } cases[] = {
            {"x + y", x + y, qx + qy},
            {"x - y", x - y, qx - qy},
            {"x + d", x + d, qx + d},
            {"x * d", x * d, qx * d},
            {"x / d", x / d, qx / d},
        };
        for (const auto& c : cases) {
            // A sum that cancels to almost nothing is exact to within the operands' own size.
            const Quad scale = c.exact == 0 ? 1 : c.exact;
            const double error = std::fabs(static_cast<double>((quad(c.got) - c.exact) / scale));
            EXPECT_LE(error, bound) << c.name << " round " << round;
            EXPECT_TRUE(normalised(c.got)) << c.name << " round " << round;
        }
    }
}

TEST(DoubleDouble, TheValueIsTheExactValueRoundedOnce)
{
    // A tenth summed in double-double: ten of them lie 5.55e-17 above 1, a hundred 5.55e-16
    // above 10 (the double 0.1 is 0.1000000000000000055511...): both round to the whole number,
    // where plain sums of doubles give 0.9999999999999999 and 9.99999999999998.
    DoubleDouble sum;
    double plain = 0.0;
    for (int k = 1; k <= 100; ++k) {
        sum = sum + 0.1;
        plain += 0.1;
        const Quad exact = static_cast<Quad>(0.1) * k;
        EXPECT_EQ(sum.value(), static_cast<double>(exact)) << k;
    }
    EXPECT_EQ(sum.value(), 10.0);
    EXPECT_NE(plain, 10.0);
    // Thirds and tenths by division come back whole when multiplied again.
    EXPECT_EQ((DoubleDouble(1.0) / 3.0 * 3.0).value(), 1.0);
    EXPECT_EQ((DoubleDouble(1.0) / 10.0 * 10.0).value(), 1.0);
    // 2^-20 above a billion is kept (a double there has 2^-23 steps).
    const DoubleDouble off = DoubleDouble(1e9) + std::ldexp(1.0, -20);
    EXPECT_EQ(off.value(), 1e9 + std::ldexp(1.0, -20));
    EXPECT_EQ((off - 1e9).value(), std::ldexp(1.0, -20));
}

TEST(DoubleDouble, ComparisonsAndTheDifferenceOfNearValues)
{
    const DoubleDouble a(1.0, 0x1p-60);
    const DoubleDouble b(1.0, -0x1p-60);
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);
    EXPECT_TRUE(b <= a && a <= a);
    EXPECT_TRUE(a == a && !(a == b));
    EXPECT_TRUE(DoubleDouble(1.0) < DoubleDouble(std::nextafter(1.0, 2.0)));
    EXPECT_EQ(base::roundedDifference(a, b), 0x1p-59);
    EXPECT_EQ(base::roundedDifference(DoubleDouble(3.0), DoubleDouble(1.0)), 2.0);
    // Sums and products split exactly.
    const DoubleDouble s = base::twoSum(1e16, 1.0);
    EXPECT_EQ(s.hi, 1e16);
    EXPECT_EQ(s.lo, 1.0);
    const DoubleDouble p = base::twoProduct(0.1, 10.0);
    EXPECT_EQ(p.hi, 1.0);
    EXPECT_EQ(static_cast<double>(static_cast<Quad>(0.1) * 10 - 1), p.lo);
}
