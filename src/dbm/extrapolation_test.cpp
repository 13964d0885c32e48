/*
 * Checks the four in-place extrapolations of difference bound matrices, which loosen a zone's
 * bounds according to constants given per clock. Small factory functions bind the constants to one
 * of the four calls and return it as an Operation, so tables and loops can run different variants
 * on the same input. The table and property tests copy a zone, run the operation on the raw matrix
 * and then look at the copy. Fixed cases pin exact entries, while random zones test what must hold
 * for whatever constants are drawn.
 */
#include "dbm/dbm.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace dbm {
namespace {

using testing::at;
using testing::initial;
using testing::Matrix;
using testing::zone;

constexpr raw_t INF = BOUND_INFINITY;
constexpr int32_t OFF = CONSTANT_MINUS_INFINITY;

// 4 <= x1 <= 6, 0 <= x2 <= 2.
Matrix boxZone()
{
    // Entry (i, j) bounds xi - xj and index 0 stands for the value zero, so the lower bound x1 >=
    // 4 is written as 0 - x1 <= -4.
    return zone(3, {{0, 1, boundLE(-4)}, {1, 0, boundLE(6)}, {2, 0, boundLE(2)}});
}

TEST(Extrapolation, MaxOnBoxReDerivesDifference)
{
    Matrix m = boxZone();
    // x1 lies wholly above its constant 3, so its lower bound weakens to > 3 and its upper bound
    // goes. x2 <= 2 is within 10 and stays.
    const int32_t max[] = {0, 3, 10};
    bm_extrapolateMax(m.data(), 3, max);
    EXPECT_EQ(m[1], boundLT(-3));                 // x1 > 3
    EXPECT_EQ(at(m, 3, 1, 0), INF);               // no upper bound on x1
    EXPECT_EQ(at(m, 3, 2, 0), boundLE(2));        // x2 <= 2
    // The box implies x2 - x1 <= 2 - 4 = -2. Once x1 >= 4 has become x1 > 3, the tightest
    // difference is 2 - 3 = -1, strict because x1 > 3 is strict.
    EXPECT_EQ(at(m, 3, 2, 1), boundLT(-1));       // x2 - x1 < -1
    EXPECT_EQ(at(m, 3, 1, 2), INF);
    EXPECT_EQ(m[2], BOUND_LE_ZERO);
    EXPECT_TRUE(bm_isClosed(m.data(), 3));
}

using Operation = std::function<void(raw_t*, cindex_t)>;

// The lambda holds its own copy of the vector, because the Operation outlives this argument and
// the library call gets only a pointer.
Operation maxDiagonal(std::vector<int32_t> m)
{
    return [m](raw_t* d, cindex_t n) { bm_extrapolateMaxDiagonal(d, n, m.data()); };
}
Operation maxPerClock(std::vector<int32_t> m)
{
    return [m](raw_t* d, cindex_t n) { bm_extrapolateMax(d, n, m.data()); };
}
Operation luDiagonal(std::vector<int32_t> l, std::vector<int32_t> u)
{
    return [l, u](raw_t* d, cindex_t n) { bm_extrapolateLUDiagonal(d, n, l.data(), u.data()); };
}
Operation luPerClock(std::vector<int32_t> l, std::vector<int32_t> u)
{
    return [l, u](raw_t* d, cindex_t n) { bm_extrapolateLU(d, n, l.data(), u.data()); };
}

struct Case
{
    const char* name;
    Operation operation;
    cindex_t n;
    Matrix input;
    // Compared with the whole result matrix, so it has to be written in closed form.
    Matrix expected;
};

TEST(Extrapolation, TableOfCases)
{
    const Matrix x1AtLeast7 = zone(2, {{0, 1, boundLE(-7)}, {1, 0, boundLE(9)}});
    const Matrix x1AtMost5 = zone(2, {{1, 0, boundLE(5)}});
    const Matrix x1AtMost6 = zone(2, {{1, 0, boundLE(6)}});
    const Matrix x1AtLeast5 = zone(2, {{0, 1, boundLE(-5)}});
    const Matrix x1Above5 = zone(2, {{0, 1, boundLT(-5)}});
    const Matrix x1In3To4 = zone(2, {{0, 1, boundLE(-3)}, {1, 0, boundLE(4)}});
    const Matrix box = boxZone();
    // x2 - x1 <= -3 with x1 <= 6: x1 >= 3, x2 <= 3.
    const Matrix difference = zone(3, {{2, 1, boundLE(-3)}, {1, 0, boundLE(6)}});

    // The LU cases tell the two constants apart: L limits upper bounds and U limits lower bounds.
    // For 3 <= x1 <= 4 with L = 2 and U = 10, 4 > 2 removes the upper bound while 3 <= 10 keeps
    // the lower one. In the last pair, x2 <= 3 survives a constant of 2 because x2 - x1 <= -3 and
    // x1 <= 6 still imply it.
    const Case cases[] = {
        {"max-diagonal lower bound beyond M", maxDiagonal({0, 5}), 2, x1AtLeast7,
         {1, boundLT(-5), INF, 1}},
        {"max-diagonal within M", maxDiagonal({0, 5}), 2, x1AtMost5, x1AtMost5},
        {"max-diagonal upper bound above M", maxDiagonal({0, 5}), 2, x1AtMost6,
         initial(2)},
        {"max lower bound at M stays", maxPerClock({0, 5}), 2, x1AtLeast5, x1AtLeast5},
        {"max strict lower bound at M stays", maxPerClock({0, 5}), 2, x1Above5, x1Above5},
        {"max-diagonal strict lower bound at M stays", maxDiagonal({0, 5}), 2, x1Above5,
         x1Above5},
        {"max upper bound above M", maxPerClock({0, 5}), 2, x1AtMost6, initial(2)},
        {"LU row beyond L, lower bound within U", luPerClock({0, 2}, {0, 10}), 2, x1In3To4,
         {1, boundLE(-3), INF, 1}},
        {"LU lower bound beyond U", luPerClock({0, 2}, {0, 2}), 2, x1In3To4,
         {1, boundLT(-2), INF, 1}},
        {"LU-diagonal lower beyond U", luDiagonal({0, 10}, {0, 2}), 2, x1In3To4,
         {1, boundLT(-2), boundLE(4), 1}},
        {"LU-diagonal upper beyond L", luDiagonal({0, 3}, {0, 10}), 2, x1In3To4,
         {1, boundLE(-3), INF, 1}},
        {"LU large constants keep the zone", luPerClock({0, 10, 10}, {0, 10, 10}), 3, box, box},
        {"max-diagonal difference within M", maxDiagonal({0, 10, 2}), 3, difference,
         difference},
        {"max-diagonal difference below -M", maxDiagonal({0, 2, 10}), 3, difference,
         zone(3, {{2, 1, boundLT(-2)}, {2, 0, boundLE(3)}})},
    };
    for (const Case& c : cases) {
        Matrix m = c.input;
        c.operation(m.data(), c.n);
        EXPECT_EQ(m, c.expected) << c.name;
        EXPECT_TRUE(bm_isClosed(m.data(), c.n)) << c.name;
    }
}

// An inactive clock ends free in all four operations: lower bound (<= 0), row infinite
// except the diagonal, column equal to column 0.
TEST(Extrapolation, InactiveClockEndsFree)
{
    // 2 <= x1 <= 4, x2 >= 1 and x2 - x1 <= 1, so x1 has a bound of each kind to lose.
    const Matrix z = zone(3, {{0, 1, boundLE(-2)}, {1, 0, boundLE(4)}, {2, 1, boundLE(1)},
                              {0, 2, boundLE(-1)}});
    const std::vector<int32_t> constants = {0, OFF, 10};
    const Operation operations[] = {maxDiagonal(constants), maxPerClock(constants),
                                    luDiagonal(constants, constants),
                                    luPerClock(constants, constants)};
    for (const Operation& operation : operations) {
        Matrix m = z;
        operation(m.data(), 3);
        EXPECT_EQ(m[1], BOUND_LE_ZERO);
        EXPECT_EQ(at(m, 3, 1, 0), INF);
        EXPECT_EQ(at(m, 3, 1, 2), INF);
        // When x1 is only known to be at least 0, x2 - x1 can be bounded no better than x2 itself.
        EXPECT_EQ(at(m, 3, 2, 1), at(m, 3, 2, 0));
        EXPECT_TRUE(bm_isClosed(m.data(), 3));
    }
}

TEST(Extrapolation, DimensionOneDoesNothing)
{
    const int32_t constants[] = {0};
    Matrix m = initial(1);
    bm_extrapolateMaxDiagonal(m.data(), 1, constants);
    bm_extrapolateMax(m.data(), 1, constants);
    bm_extrapolateLUDiagonal(m.data(), 1, constants, constants);
    bm_extrapolateLU(m.data(), 1, constants, constants);
    EXPECT_EQ(m, initial(1));
}

// On random zones every extrapolation only loosens and leaves a closed, non-empty DBM.
TEST(Extrapolation, OnlyLoosensAndStaysClosed)
{
    // The fixed seed repeats the same zones and constants on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(17);
    std::uniform_int_distribution<int32_t> constant(-1, 6);
    for (int round = 0; round < 500; ++round) {
        const cindex_t n = 2 + round % 5;
        const Matrix z = testing::randomZone(rng, n, 6, 9);
        // The vectors start at zero and the loop begins at 1, so the reference clock keeps the
        // constant 0.
        std::vector<int32_t> lower(n), upper(n);
        for (cindex_t k = 1; k < n; ++k) {
            lower[k] = constant(rng);
            upper[k] = constant(rng);
            if (lower[k] < 0) lower[k] = OFF;
            if (upper[k] < 0) upper[k] = OFF;
        }
        std::vector<int32_t> max(n);
        // The max variants take a single constant per clock, so a clock is inactive for them only
        // when both its lower and upper constants are OFF.
        for (cindex_t k = 0; k < n; ++k) max[k] = std::max(lower[k], upper[k]);
        const Operation operations[] = {maxDiagonal(max), maxPerClock(max),
                                        luDiagonal(lower, upper), luPerClock(lower, upper)};
        for (const Operation& operation : operations) {
            Matrix m = z;
            operation(m.data(), n);
            EXPECT_TRUE(bm_isClosed(m.data(), n));
            EXPECT_FALSE(bm_isEmpty(m.data(), n));
            // The order of arguments matters: the original zone has to lie inside the result.
            EXPECT_TRUE(bm_isIncluded(z.data(), m.data(), n));
        }
    }
}

}  // namespace
}  // namespace dbm
