/*
 * Checks the bound encoding and the clock bit sets, in part against literal raw integers, so that
 * a changed encoding shows even where the helpers still agree with one another. Sums and negations
 * run from tables, each case in both directions. The tests share no state and can run in any
 * order.
 */
#include "dbm/constraints.h"

#include <gtest/gtest.h>

namespace dbm {
namespace {

TEST(Bounds, EncodingOrdersAsBounds)
{
    EXPECT_EQ(boundLE(-3), -5);
    EXPECT_EQ(boundLT(-3), -6);
    // The shift rounds down: -5 >> 1 is -3, where -5 / 2 would give -2.
    EXPECT_EQ(boundConstant(-5), -3);
    EXPECT_EQ(boundConstant(-6), -3);
    EXPECT_LT(boundLT(3), boundLE(3));
    EXPECT_LT(boundLE(3), boundLT(4));
    EXPECT_EQ(boundConstant(BOUND_INFINITY), CONSTANT_INFINITY);
    EXPECT_TRUE(isStrict(BOUND_INFINITY));
    EXPECT_EQ(BOUND_LE_ZERO, boundLE(0));
    EXPECT_EQ(static_cast<uint32_t>(CONSTANT_MINUS_INFINITY), 0xc0000001u);
}

TEST(Bounds, Sums)
{
    struct Case { raw_t a, b, sum; };
    const Case cases[] = {
        {boundLE(3), boundLT(-1), boundLT(2)},   // 7 + -2 - 1 = 4
        {boundLE(3), boundLE(-1), boundLE(2)},
        {boundLT(3), boundLT(-1), boundLT(2)},
        {boundLE(0), boundLE(0), boundLE(0)},
        {BOUND_INFINITY, boundLE(-7), BOUND_INFINITY},
        {boundLT(-7), BOUND_INFINITY, BOUND_INFINITY},
        {BOUND_INFINITY, BOUND_INFINITY, BOUND_INFINITY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addBounds(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(addBounds(c.b, c.a), c.sum) << c.b << " + " << c.a;
    }
    // The table builds both sides with the same helpers; this literal pins the raw sum itself.
    EXPECT_EQ(addBounds(boundLE(3), boundLT(-1)), 4);
}

TEST(Bounds, NegationAndContradiction)
{
    struct Case { raw_t bound, negation; };
    const Case cases[] = {
        {boundLE(3), -6},  // not (x <= 3) is -x < -3
        {boundLT(3), -5},  // not (x < 3) is -x <= -3
        {boundLE(0), 0},   // not (x <= 0) is -x < 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(negateBound(c.bound), c.negation);
        EXPECT_EQ(negateBound(c.negation), c.bound);
        // A bound and its negation meet the test with equality: for (<= 3), raw 7, the limit is 1
        // - 7 = -6.
        EXPECT_TRUE(contradicts(c.bound, c.negation));
    }
    // x1 <= 2 against x1 >= 2 leaves the point 2; against x1 > 2 nothing.
    EXPECT_FALSE(contradicts(boundLE(2), boundLE(-2)));
    // Raw 5 gives the limit 1 - 5 = -4: boundLT(-2) is -4 and contradicts, boundLE(-2) is -3 and
    // does not.
    EXPECT_TRUE(contradicts(boundLE(2), boundLT(-2)));
    EXPECT_EQ(weakBound(boundLT(4)), boundLE(4));
    EXPECT_EQ(strictBound(boundLE(4)), boundLT(4));
}

TEST(Bounds, ClockBitSets)
{
    uint32_t bits[2] = {0, 0};
    setBit(bits, 0);
    // Clock 33 lands in word 1 as bit 1, hence the value 2 below.
    setBit(bits, 33);
    EXPECT_EQ(bits[0], 1u);
    EXPECT_EQ(bits[1], 2u);
    EXPECT_TRUE(testBit(bits, 33));
    clearBit(bits, 33);
    EXPECT_FALSE(testBit(bits, 33));
    EXPECT_EQ(bitWords(32), 1u);
    EXPECT_EQ(bitWords(33), 2u);
}

}  // namespace
}  // namespace dbm
