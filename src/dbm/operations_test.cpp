/*
 * Checks the raw DBM operations against results worked out by hand and, on random zones, against
 * slower routes to the same answer. A matrix is a flat row-major array: entry (i, j) sits at i * n
 * + j and bounds clock i minus clock j, with clock 0 standing for zero, so m[k] is a lower bound
 * and m[k * n] an upper one. The operations work in place, so tests copy a starting zone before
 * changing it. Many operations never call a closure, and for those bm_isClosed confirms that the
 * result is closed all the same.
 */
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace dbm {
namespace {

using testing::at;
using testing::initial;
using testing::Matrix;
using testing::zone;

constexpr raw_t INF = BOUND_INFINITY;

TEST(Constraints, LooserConstraintChangesNothing)
{
    Matrix m = zone(3, {{1, 0, boundLE(3)}});
    const Matrix before = m;
    // A raw bound is twice the constant, plus 1 when non-strict. Here 11 (<= 5) is not below the
    // stored 7 (<= 3), so the call returns true before it writes or closes anything.
    EXPECT_TRUE(bm_addConstraint(m.data(), 3, 1, 0, boundLE(5)));
    EXPECT_EQ(m, before);
}

TEST(Constraints, ContradictionMarksEmpty)
{
    Matrix m = zone(3, {{0, 1, boundLE(-3)}});
    // x1 >= 3 is stored as -5 and x1 <= 2 arrives as 5. The two contradict each other, so the call
    // writes -1 to (0, 0) and skips the closure.
    EXPECT_FALSE(bm_addConstraint(m.data(), 3, 1, 0, boundLE(2)));
    EXPECT_EQ(m[0], -1);

    Matrix one = initial(1);
    const diff_constraint_t negative{0, 0, boundLT(0)};
    // In dimension one the sole entry is its own opposite. The strict bound 0 is below the stored
    // 1 and contradicts it, because 0 < 0 cannot hold.
    EXPECT_FALSE(bm_addConstraints(one.data(), 1, &negative, 1));
    // A count of 0 answers true before the null list or the matrix is read, even though the call
    // above has just marked this matrix empty. True here says only that nothing was added.
    EXPECT_TRUE(bm_addConstraints(one.data(), 1, nullptr, 0));
}

// Lists agree with adding the constraints one at a time, whichever closure they pick.
TEST(Constraints, ListsAgreeWithSingleConstraints)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 1500; ++round) {
        const cindex_t n = 1 + round % 7;
        const Matrix start = testing::randomZone(rng, n, 3);
        std::uniform_int_distribution<cindex_t> clock(0, n - 1);
        diff_constraint_t list[3];
        for (diff_constraint_t& c : list) {
            c = {clock(rng), clock(rng), testing::randomBound(rng, -8, 8)};
            // An infinite bound is never tighter than the stored one, so constraints of a clock
            // against itself drop out and the diagonal stays intact. At n = 1 this applies to the
            // whole list.
            if (c.i == c.j) c.value = BOUND_INFINITY;
        }
        Matrix single = start;
        bool nonEmpty = true;
        // Stop at the first contradiction: the matrix is then only marked empty, not closed, and
        // further constraints need a closed matrix to start from.
        for (const diff_constraint_t& c : list)
            if (nonEmpty) nonEmpty = bm_addConstraint(single.data(), n, c.i, c.j, c.value);
        Matrix together = start;
        ASSERT_EQ(bm_addConstraints(together.data(), n, list, 3), nonEmpty);
        // Emptiness found by the closure over touched clocks leaves only a negative diagonal.
        EXPECT_EQ(bm_isEmpty(together.data(), n), !nonEmpty);
        // The two routes can stop at different points when the zone is empty, leaving different
        // entries behind, so the matrices are compared only when it is not.
        if (nonEmpty) {
            EXPECT_EQ(together, single);
        }

        // The same through an index table that reverses the clocks.
        cindex_t table[8];
        diff_constraint_t mapped[3];
        // The reversal is its own inverse, so looking up a mapped index gives back the original
        // clock: with n = 5, clock 1 is listed as 3 and table[3] is 1. The result must therefore
        // equal `single` without any reordering.
        for (cindex_t k = 0; k < n; ++k) table[k] = n - 1 - k;
        for (int c = 0; c < 3; ++c)
            mapped[c] = {n - 1 - list[c].i, n - 1 - list[c].j, list[c].value};
        Matrix indexed = start;
        ASSERT_EQ(bm_addConstraintsIndexed(indexed.data(), n, table, mapped, 3), nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(indexed, single);
        }
    }
}

TEST(Constraints, TightenMarkedCollectsClocks)
{
    Matrix m = initial(4);
    uint32_t touched[1] = {0};
    EXPECT_TRUE(bm_tightenMarked(m.data(), 4, 1, 0, boundLE(3), touched));
    EXPECT_TRUE(bm_tightenMarked(m.data(), 4, 3, 1, boundLE(1), touched));
    EXPECT_TRUE(bm_tightenMarked(m.data(), 4, 3, 1, boundLE(2), touched));  // looser
    // The first call marks clocks 1 and 0, the second 3 and 1. The third returns before marking,
    // since 5 is not below the stored 3. Clock 2 took no part and stays out.
    EXPECT_EQ(touched[0], 0b1011u);
    ASSERT_TRUE(bm_closeTouched(m.data(), 4, touched));
    // x3 - x1 <= 1 and x1 <= 3 add up to x3 <= 4. bm_tightenMarked does not derive this itself;
    // the caller has to run the closure over the marked clocks.
    EXPECT_EQ(at(m, 4, 3, 0), boundLE(4));

    Matrix lower = zone(2, {{0, 1, boundLE(-3)}});
    uint32_t none[1] = {0};
    // On a contradiction the tighter entry is already written, but neither the touched bits nor
    // (0, 0) record it. The false result is the only sign of emptiness, so a caller must not drop
    // it.
    EXPECT_FALSE(bm_tightenMarked(lower.data(), 2, 1, 0, boundLE(2), none));
    EXPECT_EQ(none[0], 0u);
    EXPECT_EQ(lower[0], BOUND_LE_ZERO);  // no mark
    EXPECT_EQ(at(lower, 2, 1, 0), boundLE(2));
}

TEST(Constraints, ConstrainToValue)
{
    Matrix exact = zone(3, {{1, 0, boundLE(3)}, {0, 1, boundLE(-3)}});
    const Matrix before = exact;
    // Both bounds already equal the value, so the call returns without running a closure.
    EXPECT_TRUE(bm_constrainToValue(exact.data(), 3, 1, 3));
    EXPECT_EQ(exact, before);

    Matrix above = zone(3, {{0, 1, boundLT(-3)}});
    EXPECT_FALSE(bm_constrainToValue(above.data(), 3, 1, 3));
    EXPECT_EQ(above[0], -1);
    EXPECT_EQ(at(above, 3, 1, 1), -1);

    Matrix below = zone(3, {{1, 0, boundLT(3)}});
    // The stored x1 < 3 (raw 6) is tighter than x1 <= 3 (raw 7), so this takes the branch that
    // sets the lower bound first and then finds the upper one too tight. The case above reaches
    // emptiness through the other branch.
    EXPECT_FALSE(bm_constrainToValue(below.data(), 3, 1, 3));
    EXPECT_EQ(at(below, 3, 1, 1), -1);

    // x2 - x1 <= 1 with x1 = 3 gives x2 <= 4.
    Matrix linked = zone(3, {{2, 1, boundLE(1)}});
    ASSERT_TRUE(bm_constrainToValue(linked.data(), 3, 1, 3));
    // The comparison also covers x1 - x2 <= 3, which was unbounded before and follows from x1 <= 3
    // and x2 >= 0.
    EXPECT_EQ(linked, zone(3, {{2, 1, boundLE(1)}, {1, 0, boundLE(3)}, {0, 1, boundLE(-3)}}));
}

TEST(Constraints, IntersectAndHull)
{
    const Matrix a = zone(2, {{1, 0, boundLE(5)}});
    const Matrix b = zone(2, {{0, 1, boundLE(-3)}});
    Matrix both = a;
    ASSERT_TRUE(bm_intersect(both.data(), b.data(), 2));
    EXPECT_EQ(both, zone(2, {{1, 0, boundLE(5)}, {0, 1, boundLE(-3)}}));
    Matrix disjoint = a;
    const Matrix far = zone(2, {{0, 1, boundLT(-5)}});
    EXPECT_FALSE(bm_intersect(disjoint.data(), far.data(), 2));
    EXPECT_EQ(disjoint[0], -1);

    // Relaxed: x < 5 and x > 5 meet at 5 once both are made non-strict.
    Matrix relaxed(4);
    const Matrix below5 = zone(2, {{1, 0, boundLT(5)}});
    EXPECT_TRUE(bm_intersectRelaxed(relaxed.data(), below5.data(), far.data(), 2));
    EXPECT_EQ(relaxed, (Matrix{1, boundLE(-5), boundLE(5), 1}));
    const Matrix beyond6 = zone(2, {{0, 1, boundLT(-6)}});
    // Made non-strict, x <= 5 and x >= 6 still have no point in common, so relaxing does not
    // rescue this pair.
    EXPECT_FALSE(bm_intersectRelaxed(relaxed.data(), below5.data(), beyond6.data(), 2));

    // The hull takes the larger bound entry by entry: [0, 2] and [4, 6] give [0, 6], including the
    // gap between them that belongs to neither.
    Matrix hull = zone(2, {{1, 0, boundLE(2)}});
    bm_hullWith(hull.data(), zone(2, {{0, 1, boundLE(-4)}, {1, 0, boundLE(6)}}).data(), 2);
    EXPECT_EQ(hull, zone(2, {{1, 0, boundLE(6)}}));
}

// The reference answer of bm_hullIsUnion: the entry-wise maximum as a zone, minus a, minus b,
// by federation subtraction.
bool hullIsUnionBySubtraction(const Matrix& a, const Matrix& b, cindex_t n)
{
    // The entry-wise maximum of two closed matrices is itself closed: each side's triangle
    // inequality still holds when its bounds are replaced by the larger ones.
    Matrix hull(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) hull[k] = std::max(a[k], b[k]);
    fed_t rest{zone_t(hull.data(), n)};
    rest.subtractZone(zone_t(a.data(), n));
    rest.subtractZone(zone_t(b.data(), n));
    return rest.isEmpty();
}

TEST(Constraints, HullIsUnionOnIntervals)
{
    struct Case
    {
        const char* name;
        Matrix a, b;
        bool expected;
    };
    // Strictness at the meeting point decides several cases. For x < 2, the part of the hull
    // outside a starts at x >= 2, raw -3. With b from x >= 2 (raw -3) it fits inside b; with b
    // from x > 2 (raw -4) the point 2 is missed and the answer is false.
    const Case cases[] = {
        {"touching closed ends", zone(2, {{1, 0, boundLE(2)}}), zone(2, {{0, 1, boundLE(-2)}, {1, 0, boundLE(5)}}), true},
        {"one open end", zone(2, {{1, 0, boundLT(2)}}), zone(2, {{0, 1, boundLE(-2)}, {1, 0, boundLE(5)}}), true},
        {"both ends open", zone(2, {{1, 0, boundLT(2)}}), zone(2, {{0, 1, boundLT(-2)}, {1, 0, boundLE(5)}}), false},
        {"a gap", zone(2, {{1, 0, boundLE(2)}}), zone(2, {{0, 1, boundLE(-3)}, {1, 0, boundLE(5)}}), false},
        {"unbounded halves", zone(2, {{0, 1, boundLE(-3)}}), zone(2, {{1, 0, boundLE(4)}}), true},
        {"unbounded, apart", zone(2, {{0, 1, boundLT(-4)}}), zone(2, {{1, 0, boundLE(3)}}), false},
        {"a includes b", zone(2, {{1, 0, boundLE(9)}}), zone(2, {{0, 1, boundLE(-3)}, {1, 0, boundLE(5)}}), true},
        {"b includes a", zone(2, {{0, 1, boundLE(-3)}, {1, 0, boundLE(5)}}), initial(2), true},
        {"the same zone", zone(3, {{1, 2, boundLT(1)}}), zone(3, {{1, 2, boundLT(1)}}), true},
        {"dimension one", initial(1), initial(1), true},
        // Two clocks: the squares [0,1]^2 and [1,2]^2 touch at a corner; their hull is a band.
        {"corner", zone(3, {{1, 0, boundLE(1)}, {2, 0, boundLE(1)}}),
         zone(3, {{0, 1, boundLE(-1)}, {0, 2, boundLE(-1)}, {1, 0, boundLE(2)}, {2, 0, boundLE(2)}}), false},
        // x <= 1 and x >= 1 with y = x: the diagonal segment split at one point.
        {"a segment split", zone(3, {{1, 2, boundLE(0)}, {2, 1, boundLE(0)}, {1, 0, boundLE(1)}}),
         zone(3, {{1, 2, boundLE(0)}, {2, 1, boundLE(0)}, {0, 1, boundLE(-1)}}), true},
    };
    for (const Case& c : cases) {
        // The dimension is recovered from the matrix size: 1, 4 or 9 entries. A case of dimension
        // four or more would be taken for 3, so extend this line before adding one.
        const cindex_t n = c.a.size() == 1 ? 1 : c.a.size() == 4 ? 2 : 3;
        ASSERT_EQ(hullIsUnionBySubtraction(c.a, c.b, n), c.expected) << c.name;  // the table itself
        EXPECT_EQ(bm_hullIsUnion(c.a.data(), c.b.data(), n), c.expected) << c.name;
        // The question is symmetric but the computation is not: it cuts pieces from the hull along
        // the bounds of its first argument and tests them against the second. Swapping the
        // arguments exercises the other set of pieces.
        EXPECT_EQ(bm_hullIsUnion(c.b.data(), c.a.data(), n), c.expected) << c.name;
    }
}

// Random pairs of every dimension from 1 to 10: a zone cut in two by a random constraint (the
// halves touching, overlapping or apart, the cut strict or not), a zone and a narrowed copy,
// and unrelated zones, some of them unbounded; against federation subtraction.
TEST(Constraints, HullIsUnionAgreesWithSubtraction)
{
    std::mt19937 rng(6903);
    int unions = 0, others = 0;
    for (int round = 0; round < 8000; ++round) {
        const cindex_t n = 1 + static_cast<cindex_t>(round % 10);
        const Matrix whole = testing::randomZone(rng, n, round % 7, 6);
        Matrix a = whole;
        // Rounds divisible by 4 start from unrelated zones and still go through the cut below.
        // Remainders 1 and 2 cut one shared zone, and remainder 3 narrows a copy.
        Matrix b = round % 4 == 0 ? testing::randomZone(rng, n, round % 5, 6) : whole;
        if (n > 1 && round % 4 != 3) {
            std::uniform_int_distribution<cindex_t> clock(0, n - 1);
            const cindex_t i = clock(rng);
            // Steps 1 to n - 1 places on from i, so j always differs from i: n = 4, i = 3 and a
            // draw of 2 give 6 % 4 = 2. The remainder by n - 1 is why n = 1 is excluded.
            const cindex_t j = (i + 1 + clock(rng) % (n - 1)) % n;
            const raw_t cut = testing::randomBound(rng, -6, 6);
            // A shift of 0 makes the second half the exact complement of the first. For the cut <=
            // 3 the complement is raw -6 (> 3); +1 gives -5 (>= 3), which shares the boundary, and
            // -1 gives -7 (>= 4), which leaves a gap.
            const raw_t shift = std::uniform_int_distribution<raw_t>(-2, 2)(rng);
            // The cuts are tried on copies because a failed one leaves its matrix marked empty.
            // Unless both halves are non-empty, a and b stay uncut.
            Matrix first = a, second = b;
            if (bm_addConstraint(first.data(), n, i, j, cut) &&
                bm_addConstraint(second.data(), n, j, i, negateBound(cut) + shift)) {
                a = first;
                b = second;
            }
        } else if (n > 1 && round % 4 == 3) {
            Matrix narrowed = a;
            // The narrowed zone lies inside a, so the hull is a itself and the expected answer is
            // true. If the narrowing empties the copy, b stays equal to a.
            if (bm_addConstraint(narrowed.data(), n, 1, 0, testing::randomBound(rng, 0, 6))) b = narrowed;
        }
        const bool expected = hullIsUnionBySubtraction(a, b, n);
        (expected ? unions : others) += 1;
        const std::string where = "round " + std::to_string(round) + ", n " + std::to_string(n);
        ASSERT_EQ(bm_hullIsUnion(a.data(), b.data(), n), expected) << where;
        ASSERT_EQ(bm_hullIsUnion(b.data(), a.data(), n), expected) << where;
    }
    // Both answers in numbers.
    EXPECT_GT(unions, 1500);
    EXPECT_GT(others, 1500);
}

TEST(Time, DelayAndPast)
{
    Matrix m = zone(3, {{1, 0, boundLE(5)}, {2, 0, boundLE(7)}});
    bm_delay(m.data(), 3);
    EXPECT_TRUE(bm_isUnbounded(m.data(), 3));
    EXPECT_TRUE(bm_isClosed(m.data(), 3));

    // The point x1 = 5, x2 = 7.
    Matrix point = initial(3);
    bm_assignValue(point.data(), 3, 1, 5);
    bm_assignValue(point.data(), 3, 2, 7);
    // Going back in time keeps the difference x2 - x1 = 2. x1 can reach 0, but x2 cannot fall
    // below 2, and bm_past reads that limit from the entry x1 - x2 <= -2.
    bm_past(point.data(), 3, 1);
    EXPECT_EQ(point[1], BOUND_LE_ZERO);
    EXPECT_EQ(point[2], boundLE(-2));
    EXPECT_EQ(at(point, 3, 2, 1), boundLE(2));
    EXPECT_EQ(at(point, 3, 1, 2), boundLE(-2));
    EXPECT_TRUE(bm_isClosed(point.data(), 3));
}

TEST(Time, StoppedClocks)
{
    // x1 in [1, 2], x2 in [3, 4], x2 - x1 in [1, 3]; clock 2 stopped.
    Matrix m = zone(3, {{0, 1, boundLE(-1)}, {1, 0, boundLE(2)}, {0, 2, boundLE(-3)},
                        {2, 0, boundLE(4)}});
    uint32_t stopped[1] = {0};
    setBit(stopped, 2);
    Matrix delayed = m;
    bm_delayStopped(delayed.data(), 3, stopped);
    EXPECT_EQ(at(delayed, 3, 1, 0), INF);          // running clock unbounded
    EXPECT_EQ(at(delayed, 3, 2, 0), boundLE(4));   // stopped clock keeps its bound
    EXPECT_EQ(at(delayed, 3, 1, 2), INF);          // running drifts from stopped
    // Delay only increases x1 while x2 stands still, so x2 - x1 can only shrink and its upper
    // bound of 3 remains valid.
    EXPECT_EQ(at(delayed, 3, 2, 1), at(m, 3, 2, 1));

    uint32_t none[1] = {0};
    Matrix allRunning = m;
    bm_delayStopped(allRunning.data(), 3, none);
    Matrix plain = m;
    bm_delay(plain.data(), 3);
    EXPECT_EQ(allRunning, plain);

    Matrix past = m;
    bm_pastStopped(past.data(), 3, stopped);
    EXPECT_EQ(past[1], BOUND_LE_ZERO);        // running clock back to 0
    EXPECT_EQ(past[2], boundLE(-3));          // stopped clock keeps its lower bound
    // With x1 free to go back to 0 and x2 still at most 4, the difference x2 - x1 may now reach 4,
    // where it was at most 3 before.
    EXPECT_EQ(at(past, 3, 2, 1), addBounds(at(m, 3, 2, 0), past[1]));
}

TEST(Freeing, ClocksDropBoundsAndStayClosed)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        const cindex_t n = 2 + round % 5;
        const Matrix z = testing::randomZone(rng, n, 5);
        // k runs over 1 to n - 1, never the reference clock 0, whose row and column hold the other
        // clocks' own bounds.
        const cindex_t k = 1 + round % (n - 1);

        Matrix free = z;
        bm_unconstrainClock(free.data(), n, k);
        EXPECT_EQ(free[k], BOUND_LE_ZERO);
        for (cindex_t j = 0; j < n; ++j) {
            if (j == k) continue;
            EXPECT_EQ(at(free, n, k, j), INF);
            // A freed clock can be as low as 0, so clock j minus clock k is limited only by clock
            // j's own upper bound.
            EXPECT_EQ(at(free, n, j, k), at(free, n, j, 0));
        }
        EXPECT_TRUE(bm_isClosed(free.data(), n));

        Matrix upper = z;
        bm_dropUpperBounds(upper.data(), n, k);
        EXPECT_TRUE(bm_isClosed(upper.data(), n));
        Matrix allUpper = z;
        bm_dropAllUpperBounds(allUpper.data(), n);
        EXPECT_TRUE(bm_allUpperBoundsDropped(allUpper.data(), n));
        EXPECT_TRUE(bm_isClosed(allUpper.data(), n));

        Matrix lower = z;
        bm_dropLowerBounds(lower.data(), n, k);
        EXPECT_EQ(lower[k], BOUND_LE_ZERO);
        EXPECT_TRUE(bm_isClosed(lower.data(), n));
        Matrix allLower = z;
        bm_dropAllLowerBounds(allLower.data(), n);
        EXPECT_EQ(bm_firstLowerBoundNotDropped(allLower.data(), n), 0u);
        EXPECT_TRUE(bm_isClosed(allLower.data(), n));
    }
    const Matrix lowered = zone(3, {{0, 2, boundLE(-4)}});
    // The result packs the row in the low 16 bits and the column above them: row 0, column 2.
    // Columns are searched from 1, so a hit is never 0, which leaves 0 to mean that nothing was
    // found.
    EXPECT_EQ(bm_firstLowerBoundNotDropped(lowered.data(), 3), 0u + (2u << 16));
}

TEST(Updates, AssignShiftAndSwap)
{
    Matrix m = initial(3);
    bm_assignValue(m.data(), 3, 1, 0);
    EXPECT_EQ(m, (Matrix{1, 1, 1, 1, 1, 1, INF, INF, 1}));  // x1 = 0, x1 - x2 <= 0

    Matrix z = zone(3, {{1, 0, boundLE(4)}, {0, 2, boundLE(-1)}});
    Matrix same = z;
    bm_shiftClock(same.data(), 3, 1, 0);
    bm_assignClock(same.data(), 3, 1, 1);
    EXPECT_EQ(same, z);

    Matrix shifted = z;
    bm_shiftClock(shifted.data(), 3, 1, 2);  // x1 in [2, 6]
    EXPECT_EQ(at(shifted, 3, 1, 0), boundLE(6));
    EXPECT_EQ(shifted[1], boundLE(-2));
    EXPECT_TRUE(bm_isClosed(shifted.data(), 3));

    Matrix copied = z;
    bm_assignClock(copied.data(), 3, 2, 1);  // x2 := x1
    EXPECT_EQ(at(copied, 3, 2, 0), boundLE(4));
    EXPECT_EQ(at(copied, 3, 1, 2), BOUND_LE_ZERO);
    EXPECT_EQ(at(copied, 3, 2, 1), BOUND_LE_ZERO);

    Matrix plus = z;
    bm_assignClockPlus(plus.data(), 3, 2, 1, 3);  // x2 := x1 + 3, so x2 in [3, 7]
    EXPECT_EQ(at(plus, 3, 2, 0), boundLE(7));
    EXPECT_EQ(plus[2], boundLE(-3));
    EXPECT_EQ(at(plus, 3, 2, 1), boundLE(3));
    // The copy loop also runs over the assigned clock's own index and overwrites its diagonal
    // entry, so bm_assignClockPlus has to restore it at the end.
    EXPECT_EQ(at(plus, 3, 2, 2), BOUND_LE_ZERO);
    EXPECT_TRUE(bm_isClosed(plus.data(), 3));

    Matrix swapped = z;
    bm_swapClocks(swapped.data(), 3, 1, 2);
    EXPECT_EQ(swapped, zone(3, {{2, 0, boundLE(4)}, {0, 1, boundLE(-1)}}));
}

TEST(Strictness, WeakenAndStricten)
{
    Matrix m = zone(2, {{1, 0, boundLT(4)}, {0, 1, boundLT(-1)}});
    bm_weakenAll(m.data(), 2);
    EXPECT_EQ(m, zone(2, {{1, 0, boundLE(4)}, {0, 1, boundLE(-1)}}));

    // x1 < 3 and x2 - x1 <= 0 imply x2 < 3: weakening x2's upper bound must keep it strict,
    // while x1's own upper bound becomes non-strict.
    Matrix implied = zone(3, {{1, 0, boundLT(3)}, {2, 1, boundLE(0)}});
    // Raw trace: x2's bound 6 is raised to 7, but the path over x1 gives 6 + 1 - 1 = 6, so it goes
    // back to 6. This relies on x1 still being strict; weakening x1 first would remove the reason.
    bm_weakenUpperBounds(implied.data(), 3, 2);
    EXPECT_EQ(at(implied, 3, 2, 0), boundLT(3));
    bm_weakenUpperBounds(implied.data(), 3, 1);
    EXPECT_EQ(at(implied, 3, 1, 0), boundLE(3));

    Matrix lowerImplied = zone(3, {{0, 1, boundLT(-2)}, {1, 2, boundLE(0)}});
    // The mirror case: x1 > 2 and x1 <= x2 imply x2 > 2, so x2's lower bound stays strict until
    // x1's own is weakened.
    bm_weakenLowerBounds(lowerImplied.data(), 3, 2);
    EXPECT_EQ(lowerImplied[2], boundLT(-2));
    bm_weakenLowerBounds(lowerImplied.data(), 3, 1);
    EXPECT_EQ(lowerImplied[1], boundLE(-2));

    Matrix zero = zone(2, {{1, 0, boundLE(0)}});
    // The zone holds only x1 = 0, and x1 > 0 excludes that single point.
    EXPECT_FALSE(bm_strictLowerBounds(zero.data(), 2));
    EXPECT_EQ(zero[0], -1);

    Matrix two = zone(3, {{0, 1, boundLE(-1)}, {1, 0, boundLE(5)}, {2, 0, boundLE(5)}});
    // Both lower bounds change here, so the closure runs over the touched clocks, with clock 0
    // added, rather than over a single pair.
    ASSERT_TRUE(bm_strictLowerBounds(two.data(), 3));
    EXPECT_EQ(two[1], boundLT(-1));
    EXPECT_EQ(two[2], boundLT(0));
    EXPECT_TRUE(bm_isClosed(two.data(), 3));

    Matrix upper = zone(3, {{1, 0, boundLE(5)}});
    ASSERT_TRUE(bm_strictUpperBounds(upper.data(), 3));
    EXPECT_EQ(at(upper, 3, 1, 0), boundLT(5));
    // Infinity counts as strict, so x2 is skipped. That leaves one changed entry, which takes the
    // cheaper pair closure.
    EXPECT_EQ(at(upper, 3, 2, 0), INF);
    EXPECT_TRUE(bm_isClosed(upper.data(), 3));
}

TEST(Resize, SameSetCopiesAndNewClocksAreFree)
{
    const Matrix z = zone(3, {{1, 0, boundLE(4)}, {0, 2, boundLE(-1)}, {2, 1, boundLE(2)}});
    const uint32_t oldBits[1] = {0b111};
    // The table is indexed by bit position, so it needs 32 entries per word of the bit sets.
    // Positions outside the new set are not written.
    cindex_t table[32];
    Matrix same(9);
    EXPECT_EQ(bm_resize(z.data(), 3, same.data(), oldBits, oldBits, 1, table), 3u);
    EXPECT_EQ(same, z);
    EXPECT_EQ(table[2], 2u);

    // Keep clocks 0 and 2, drop 1, add a clock at bit 4.
    const uint32_t newBits[1] = {0b10101};
    Matrix moved(9);
    ASSERT_EQ(bm_resize(z.data(), 3, moved.data(), oldBits, newBits, 1, table), 3u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[2], 1u);
    EXPECT_EQ(table[4], 2u);
    EXPECT_EQ(moved[1], z[2]);                       // old x2's lower bound
    EXPECT_EQ(at(moved, 3, 1, 0), at(z, 3, 2, 0));
    EXPECT_EQ(moved[2], BOUND_LE_ZERO);              // the new clock
    EXPECT_EQ(at(moved, 3, 2, 0), INF);
    EXPECT_EQ(at(moved, 3, 2, 1), INF);
    // The added clock may be 0, so the kept clock minus the new one is bounded only by the kept
    // clock's upper bound.
    EXPECT_EQ(at(moved, 3, 1, 2), at(moved, 3, 1, 0));
    EXPECT_TRUE(bm_isClosed(moved.data(), 3));
}

TEST(Points, IntegerAndRealPoints)
{
    const Matrix z = zone(3, {{1, 0, boundLE(2)}, {2, 1, boundLT(1)}});
    struct IntCase { int32_t x1, x2; bool inside; };
    // For (2, 3) the difference x2 - x1 = 1 needs a raw bound of at least 2 * 1 + 1 = 3, but x2 -
    // x1 < 1 is stored as 2, so the point is outside. (3, 0) breaks x1 <= 2.
    const IntCase intCases[] = {{0, 0, true}, {2, 2, true}, {2, 3, false}, {3, 0, false}, {1, 1, true}};
    for (const IntCase& c : intCases) {
        const int32_t point[] = {0, c.x1, c.x2};
        EXPECT_EQ(bm_containsIntPoint(z.data(), 3, point), c.inside) << c.x1 << "," << c.x2;
    }
    const Matrix atMost2 = zone(2, {{1, 0, boundLE(2)}});
    const Matrix below2 = zone(2, {{1, 0, boundLT(2)}});
    struct RealCase { const Matrix* m; double x; bool inside; };
    // The tolerance of 1e-14 works in opposite directions: a non-strict bound accepts a point
    // slightly past it, while a strict one rejects a point slightly short of it. The offsets 5e-15
    // and 2e-14 fall on either side of that threshold.
    const RealCase realCases[] = {
        {&atMost2, 2 + 5e-15, true}, {&atMost2, 2 + 2e-14, false}, {&atMost2, 2.0, true},
        {&below2, 2 - 5e-15, false}, {&below2, 2 - 2e-14, true}, {&below2, 1.5, true},
    };
    for (const RealCase& c : realCases) {
        const double point[] = {0, c.x};
        EXPECT_EQ(bm_containsRealPoint(c.m->data(), 2, point), c.inside) << c.x;
    }
}

TEST(Magnitude, MaxAbsBits)
{
    EXPECT_EQ(bm_maxAbsBits(initial(3).data(), 3), 1u);
    const Matrix lower5 = zone(3, {{0, 1, boundLE(-5)}});  // raw -9, magnitude 8
    // Negative bounds have their bits flipped before being combined, so -9 becomes 8. The result
    // is the OR of all finite entries, not their maximum: the diagonal's 1 is mixed in, so only
    // bit 8 is tested.
    EXPECT_EQ(bm_maxAbsBits(lower5.data(), 3) & 8u, 8u);
}

}  // namespace
}  // namespace dbm
