#include "dbm/dbm.h"
#include "dbm/matrix_pulse.h"
#include "base/work_pulse.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace dbm {
namespace {

using testing::at;
using testing::initial;
using testing::Matrix;
using testing::zone;

TEST(Closure, EmptyDimension3IsMarked)
{
    // x1 - x2 <= -1 and x2 - x1 <= 0 form a negative cycle.
    Matrix m = initial(3);
    at(m, 3, 1, 2) = boundLE(-1);
    at(m, 3, 2, 1) = boundLE(0);
    EXPECT_FALSE(bm_close(m.data(), 3));
    EXPECT_EQ(m[0], -1);
    EXPECT_TRUE(bm_isEmpty(m.data(), 3));
}

TEST(Closure, ClosesAssembledMatrixLikeReference)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const cindex_t n = 1 + round % 7;
        Matrix m = initial(n);
        std::uniform_int_distribution<cindex_t> clock(0, n - 1);
        for (int c = 0; c < 6; ++c) {
            const cindex_t i = clock(rng), j = clock(rng);
            if (i != j) at(m, n, i, j) = std::min(at(m, n, i, j), testing::randomBound(rng, -6, 6));
        }
        Matrix reference = m;
        const bool nonEmpty = testing::referenceClose(reference, n);
        ASSERT_EQ(bm_close(m.data(), n), nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(m, reference);
            EXPECT_TRUE(bm_isClosed(m.data(), n));
            EXPECT_TRUE(bm_isValid(m.data(), n));
        } else {
            EXPECT_EQ(m[0], -1);
        }
    }
}

TEST(Closure, TouchedWithoutBitsAndSmallDimensions)
{
    Matrix m = zone(3, {{1, 0, boundLE(4)}, {2, 1, boundLT(1)}});
    const Matrix before = m;
    const uint32_t none[1] = {0};
    EXPECT_TRUE(bm_closeTouched(m.data(), 3, none));
    EXPECT_EQ(m, before);

    Matrix one = initial(1);
    const uint32_t all[1] = {~0u};
    EXPECT_TRUE(bm_closeTouched(one.data(), 1, all));

    Matrix two = zone(2, {{1, 0, boundLE(5)}});
    at(two, 2, 0, 1) = boundLE(-2);
    const Matrix twoBefore = two;
    bm_closePair(two.data(), 2, 0, 1);
    EXPECT_EQ(two, twoBefore);
}

TEST(Closure, TouchedLeavesNegativeDiagonalWithoutMark)
{
    Matrix m = zone(3, {{1, 2, boundLE(0)}});
    at(m, 3, 2, 1) = boundLE(-1);
    uint32_t touched[1] = {0};
    setBit(touched, 1);
    setBit(touched, 2);
    EXPECT_FALSE(bm_closeTouched(m.data(), 3, touched));
    EXPECT_EQ(m[0], BOUND_LE_ZERO);
    EXPECT_TRUE(bm_isEmpty(m.data(), 3));
}

// Every incremental closure must give what the full closure gives, on random constraint
// sequences applied to random closed zones.
TEST(Closure, IncrementalClosuresAgreeWithFullClosure)
{
    std::mt19937 rng(42);
    for (int round = 0; round < 2000; ++round) {
        const cindex_t n = 2 + round % 9;
        const Matrix start = testing::randomZone(rng, n, 4);
        std::uniform_int_distribution<cindex_t> clock(0, n - 1);
        const cindex_t i = clock(rng), j = clock(rng);
        if (i == j) continue;
        const raw_t bound = testing::randomBound(rng, -8, 8);
        if (bound >= at(start, n, i, j) || contradicts(bound, at(start, n, j, i))) continue;

        Matrix full = start;
        at(full, n, i, j) = bound;
        ASSERT_TRUE(bm_close(full.data(), n));

        Matrix pair = start;
        at(pair, n, i, j) = bound;
        bm_closePair(pair.data(), n, i, j);
        EXPECT_EQ(pair, full) << "pair, n=" << n;

        Matrix touched = start;
        at(touched, n, i, j) = bound;
        uint32_t bits[1] = {0};
        setBit(bits, i);
        setBit(bits, j);
        EXPECT_TRUE(bm_closeTouched(touched.data(), n, bits));
        EXPECT_EQ(touched, full) << "touched, n=" << n;

        Matrix clocks = start;
        at(clocks, n, i, j) = bound;
        EXPECT_TRUE(bm_closeClock(clocks.data(), n, i));
        EXPECT_TRUE(bm_closeClock(clocks.data(), n, j));
        EXPECT_EQ(clocks, full) << "clock, n=" << n;
    }
}

// Several tightenings at once, closed over the touched clocks, against the full closure,
// including the emptiness verdict.
TEST(Closure, TouchedClosureOfSeveralConstraints)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 1000; ++round) {
        const cindex_t n = 2 + round % 8;
        const Matrix start = testing::randomZone(rng, n, 3);
        std::uniform_int_distribution<cindex_t> clock(0, n - 1);
        Matrix touched = start;
        uint32_t bits[1] = {0};
        for (int c = 0; c < 3; ++c) {
            const cindex_t i = clock(rng), j = clock(rng);
            if (i == j) continue;
            const raw_t bound = testing::randomBound(rng, -8, 8);
            if (bound < at(touched, n, i, j)) {
                at(touched, n, i, j) = bound;
                setBit(bits, i);
                setBit(bits, j);
            }
        }
        Matrix full = touched;
        const bool nonEmpty = bm_close(full.data(), n);
        EXPECT_EQ(bm_closeTouched(touched.data(), n, bits), nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(touched, full);
        }
    }
}

TEST(Closure, ActiveSkipsOnlyPivotsInactiveInBoth)
{
    // x1 <= 3 and x2 - x1 <= 1 imply x2 <= 4 only through pivot 1.
    Matrix m = initial(3);
    at(m, 3, 1, 0) = boundLE(3);
    at(m, 3, 2, 1) = boundLE(1);
    const int32_t lower[] = {0, CONSTANT_MINUS_INFINITY, 0};
    const int32_t upperActive[] = {0, 5, 0};
    const int32_t upperInactive[] = {0, CONSTANT_MINUS_INFINITY, 0};
    Matrix active = m;
    bm_closeActive(active.data(), 3, lower, upperActive);
    EXPECT_EQ(at(active, 3, 2, 0), boundLE(4));
    Matrix skipped = m;
    bm_closeActive(skipped.data(), 3, lower, upperInactive);
    EXPECT_EQ(at(skipped, 3, 2, 0), BOUND_INFINITY);
}

TEST(Dbm, InitialAndSimpleTests)
{
    Matrix one = initial(1);
    EXPECT_EQ(one, Matrix{BOUND_LE_ZERO});
    EXPECT_TRUE(bm_isInitial(one.data(), 1));
    EXPECT_TRUE(bm_lowerBoundsAdmitZero(one.data(), 1));
    EXPECT_EQ(bm_relation(one.data(), initial(1).data(), 1), Equal);
    EXPECT_TRUE(bm_isIncluded(one.data(), initial(1).data(), 1));

    const Matrix init = initial(3);
    EXPECT_EQ(init, (Matrix{1, 1, 1, BOUND_INFINITY, 1, BOUND_INFINITY, BOUND_INFINITY,
                            BOUND_INFINITY, 1}));
    EXPECT_TRUE(bm_isInitial(init.data(), 3));
    EXPECT_TRUE(bm_isUnbounded(init.data(), 3));
    EXPECT_TRUE(bm_isValid(init.data(), 3));
    EXPECT_TRUE(bm_hasNoPositiveDiagonal(init.data(), 3));
    EXPECT_TRUE(bm_lowerBoundsAdmitZero(init.data(), 3));

    const Matrix bounded = zone(3, {{2, 0, boundLE(4)}});
    EXPECT_FALSE(bm_isInitial(bounded.data(), 3));
    EXPECT_FALSE(bm_isUnbounded(bounded.data(), 3));
    const Matrix away = zone(3, {{0, 1, boundLT(-1)}});
    EXPECT_FALSE(bm_lowerBoundsAdmitZero(away.data(), 3));

    Matrix positiveDiagonal = initial(2);
    positiveDiagonal[3] = boundLE(1);
    EXPECT_FALSE(bm_hasNoPositiveDiagonal(positiveDiagonal.data(), 2));
    Matrix notClosed = initial(3);
    at(notClosed, 3, 1, 0) = boundLE(2);
    at(notClosed, 3, 2, 1) = boundLE(2);
    EXPECT_FALSE(bm_isClosed(notClosed.data(), 3));
    EXPECT_FALSE(bm_isValid(notClosed.data(), 3));
    Matrix negativeClock = initial(2);
    negativeClock[1] = boundLE(1);  // x1 >= -1
    EXPECT_FALSE(bm_isValid(negativeClock.data(), 2));
}

TEST(Dbm, RelationCodes)
{
    const cindex_t n = 3;
    const Matrix small = zone(n, {{1, 0, boundLE(2)}, {2, 0, boundLE(2)}});
    const Matrix large = zone(n, {{1, 0, boundLE(5)}, {2, 0, boundLE(5)}});
    const Matrix crossing = zone(n, {{1, 0, boundLE(1)}, {2, 0, boundLE(9)}});
    const Matrix smallCopy = small;
    struct Case { const Matrix* a; const Matrix* b; relation_t relation; };
    const Case cases[] = {
        {&small, &small, Equal},      {&small, &smallCopy, Equal},
        {&large, &small, Superset},   {&small, &large, Subset},
        {&small, &crossing, Different}, {&crossing, &large, Different},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bm_relation(c.a->data(), c.b->data(), n), c.relation);
        EXPECT_EQ(bm_isIncluded(c.a->data(), c.b->data(), n), (c.relation & Subset) != 0);
    }
    std::mt19937 rng(11);
    const Matrix init = initial(n);
    for (int round = 0; round < 50; ++round) {
        const Matrix z = testing::randomZone(rng, n, 4);
        EXPECT_EQ(bm_relation(init.data(), z.data(), n) & Superset, Superset);
    }
}

TEST(Dbm, OverlapsOnTouchingAndSeparatedZones)
{
    const Matrix atMost2 = zone(2, {{1, 0, boundLE(2)}});
    const Matrix above2 = zone(2, {{0, 1, boundLT(-2)}});
    const Matrix atLeast2 = zone(2, {{0, 1, boundLE(-2)}});
    EXPECT_FALSE(bm_overlaps(atMost2.data(), above2.data(), 2));
    EXPECT_FALSE(bm_overlaps(above2.data(), atMost2.data(), 2));
    EXPECT_TRUE(bm_overlaps(atMost2.data(), atLeast2.data(), 2));
    // Touching and separated on a clock difference: x1 <= x2 meets x2 <= x1 on x1 == x2,
    // x1 < x2 does not.
    const Matrix notAbove = zone(3, {{1, 2, boundLE(0)}});
    const Matrix strictlyBelow = zone(3, {{1, 2, boundLT(0)}});
    const Matrix notBelow = zone(3, {{2, 1, boundLE(0)}});
    EXPECT_TRUE(bm_overlaps(notAbove.data(), notBelow.data(), 3));
    EXPECT_FALSE(bm_overlaps(strictlyBelow.data(), notBelow.data(), 3));
    EXPECT_FALSE(bm_overlaps(notBelow.data(), strictlyBelow.data(), 3));
}

TEST(Dbm, OverlapsFindsAContradictionThroughFourClocks)
{
    // A = {x1 >= 2, x3 - x2 <= 5}, B = {x2 <= 1, x1 - x3 <= -5}: no pair of opposite
    // bounds contradicts, yet x3 <= x2 + 5 <= 6 forces x1 <= x3 - 5 <= 1 < 2.
    const Matrix a = zone(4, {{0, 1, boundLE(-2)}, {3, 2, boundLE(5)}});
    const Matrix b = zone(4, {{2, 0, boundLE(1)}, {1, 3, boundLE(-5)}});
    EXPECT_FALSE(bm_overlaps(a.data(), b.data(), 4));
    EXPECT_FALSE(bm_overlaps(b.data(), a.data(), 4));
    // Loosening the cycle by the smallest step (x1 >= 1) makes the point
    // (x1, x2, x3) = (1, 1, 6) common to both.
    const Matrix touching = zone(4, {{0, 1, boundLE(-1)}, {3, 2, boundLE(5)}});
    EXPECT_TRUE(bm_overlaps(touching.data(), b.data(), 4));
    // ... and a strict bound on the cycle closes that point off again.
    const Matrix strict = zone(4, {{0, 1, boundLE(-1)}, {3, 2, boundLT(5)}});
    EXPECT_FALSE(bm_overlaps(strict.data(), b.data(), 4));
    // The same cycles among 70 clocks, beyond the dimensions searched on scaled weights.
    const Matrix wideA = zone(70, {{0, 1, boundLE(-2)}, {3, 2, boundLE(5)}});
    const Matrix wideB = zone(70, {{2, 0, boundLE(1)}, {1, 3, boundLE(-5)}});
    const Matrix wideTouching = zone(70, {{0, 1, boundLE(-1)}, {3, 2, boundLE(5)}});
    const Matrix wideStrict = zone(70, {{0, 1, boundLE(-1)}, {3, 2, boundLT(5)}});
    EXPECT_FALSE(bm_overlaps(wideA.data(), wideB.data(), 70));
    EXPECT_TRUE(bm_overlaps(wideTouching.data(), wideB.data(), 70));
    EXPECT_FALSE(bm_overlaps(wideStrict.data(), wideB.data(), 70));
}

TEST(Dbm, OverlapsAgreesWithIntersectionAndClosure)
{
    std::mt19937 rng(1601);
    int disjoint = 0;
    for (int round = 0; round < 4000; ++round) {
        const cindex_t n = 2 + round % 7;
        const Matrix a = testing::randomZone(rng, n, 2 + round % 5, 6);
        const Matrix b = testing::randomZone(rng, n, 2 + round % 5, 6);
        Matrix meet(a.size());
        for (std::size_t k = 0; k < a.size(); ++k) meet[k] = std::min(a[k], b[k]);
        const bool expected = testing::referenceClose(meet, n);
        disjoint += expected ? 0 : 1;
        ASSERT_EQ(bm_overlaps(a.data(), b.data(), n), expected) << "round " << round;
        ASSERT_EQ(bm_overlaps(b.data(), a.data(), n), expected) << "round " << round;
    }
    EXPECT_GT(disjoint, 100);  // the table reaches both answers
}

// The search on scaled weights (dimension 4 to 64) and on pairs of counters (above 64)
// against the closure of the entry-wise minimum, around the boundary between them. Every
// other pair has a planted cycle x_p - x_q, x_r - x_s in one zone, x_q - x_r, x_s - x_p in
// the other, through four random clocks, of total length about zero, that no two opposite
// bounds decide; some pairs have every bound strict (a cycle of strict steps must still tell
// (< 0) from (<= 0)), some large constants (the scaled weights must not overflow).
// Floyd-Warshall on the bound sum that stops at the first negative diagonal entry, before a
// negative cycle is gone round again: entries stay within n times the largest constant.
bool closesWithoutNegativeCycle(Matrix& m, cindex_t n)
{
    for (cindex_t k = 0; k < n; ++k) {
        for (cindex_t i = 0; i < n; ++i)
            for (cindex_t j = 0; j < n; ++j)
                m[i * n + j] = std::min(m[i * n + j], addBounds(m[i * n + k], m[k * n + j]));
        for (cindex_t i = 0; i < n; ++i)
            if (m[i * n + i] < BOUND_LE_ZERO) return false;
    }
    return true;
}

TEST(Dbm, OverlapsAgreesWithClosureAroundTheScaledSearchLimit)
{
    std::mt19937 rng(6902);
    int disjoint = 0, overlapping = 0, cycles = 0;
    for (int round = 0; round < 900; ++round) {
        const cindex_t dims[] = {4, 5, 9, 10, 33, 63, 64, 65, 66};
        const cindex_t n = dims[round % 9];
        const int scale = round % 5 == 4 ? 1000000 : 1;
        const int constraints = static_cast<int>(n) / 4 + round % 4;
        Matrix a = testing::randomZone(rng, n, constraints, 3 * scale);
        Matrix b = testing::randomZone(rng, n, constraints, 3 * scale);
        if (round % 2 == 0) {
            std::vector<cindex_t> clocks(n);
            for (cindex_t k = 0; k < n; ++k) clocks[k] = k;
            std::shuffle(clocks.begin(), clocks.end(), rng);
            std::uniform_int_distribution<int> length(-3, 3);
            const int first = length(rng), second = length(rng), third = length(rng);
            const int last = -first - second - third + std::uniform_int_distribution<int>(-1, 1)(rng);
            const auto bound = [&](int constant) { return makeBound(constant * scale, rng() % 3 == 0); };
            const cindex_t p = clocks[0], q = clocks[1], r = clocks[2], t = clocks[3];
            Matrix plantedA = initial(n), plantedB = initial(n);
            if (bm_addConstraint(plantedA.data(), n, p, q, bound(first)) &&
                bm_addConstraint(plantedB.data(), n, q, r, bound(second)) &&
                bm_addConstraint(plantedA.data(), n, r, t, bound(third)) &&
                bm_addConstraint(plantedB.data(), n, t, p, bound(last))) {
                a = plantedA;
                b = plantedB;
            }
        }
        if (round % 3 == 0) {
            for (raw_t* m : {a.data(), b.data()})
                for (cindex_t k = 0; k < n * n; ++k)
                    if (k % (n + 1) != 0 && m[k] != BOUND_INFINITY) m[k] &= ~1;
            if (!closesWithoutNegativeCycle(a, n) || !closesWithoutNegativeCycle(b, n)) continue;
        }
        Matrix meet(a.size());
        for (std::size_t k = 0; k < a.size(); ++k) meet[k] = std::min(a[k], b[k]);
        const bool expected = closesWithoutNegativeCycle(meet, n);
        (expected ? overlapping : disjoint) += 1;
        // Disjoint with no pair of opposite bounds contradicting: only the search tells.
        cycles += !expected && !bm_boundsContradict(a.data(), b.data(), n);
        ASSERT_EQ(bm_overlaps(a.data(), b.data(), n), expected) << "round " << round << ", n " << n;
        ASSERT_EQ(bm_overlaps(b.data(), a.data(), n), expected) << "round " << round << ", n " << n;
    }
    EXPECT_GT(disjoint, 200);
    EXPECT_GT(overlapping, 200);
    EXPECT_GT(cycles, 100);
}

TEST(Dbm, RelationNames)
{
    struct Case { relation_t code; const char* name; };
    const Case cases[] = {{0, "Different"}, {1, "Superset"}, {2, "Subset"}, {3, "Equal"},
                          {4, "Error"},     {7, "Error"}};
    for (const Case& c : cases) EXPECT_EQ(std::string(bm_relationName(c.code)), c.name);
}

}  // namespace
}  // namespace dbm

namespace dbm {
namespace {

using testing::initial;
using testing::Matrix;

struct CountingListener : base::PulseListener
{
    int pulses = 0;
    void onPulse() override { ++pulses; }
    void onPulseWithin() noexcept override { ++pulses; }
};

TEST(Closure, LargeMatricesPulseAsTheirPassesGoSmallOnesNot)
{
    // A full closure of dimension 1024 goes through 1024 passes of 2^20 bounds: a pulse a pass.
    // Dimension 64 stays silent whatever it does.
    struct Case
    {
        cindex_t n;
        int pulses;
    };
    for (const Case c : {Case{1024, 1024}, Case{64, 0}}) {
        SCOPED_TRACE(c.n);
        Matrix m = initial(c.n);
        CountingListener listener;
        const base::PulseScope scope(&listener);
        EXPECT_TRUE(bm_close(m.data(), c.n));
        EXPECT_EQ(listener.pulses, c.pulses);
    }
}

TEST(Closure, LongPassesOfLargeMatricesPulseWithinChunkByChunk)
{
    // The initial matrix of dimension 2048 fills 2048 * 2047 bounds, a pulse's worth at a
    // time: three whole pulses gather. Copies and fills of a matrix of 256 clocks or more do
    // the same; below that they are silent.
    struct Within : base::PulseListener
    {
        int safe = 0;
        int within = 0;
        void onPulse() override { ++safe; }
        void onPulseWithin() noexcept override { ++within; }
    };
    struct Case
    {
        cindex_t n;
        int initialPulses;
        int copyPulses;
    };
    for (const Case c : {Case{2048, 3, 4}, Case{255, 0, 0}}) {
        SCOPED_TRACE(c.n);
        Matrix m(std::size_t{c.n} * c.n);
        Matrix copy(m.size());
        Within listener;
        const base::PulseScope scope(&listener);
        bm_makeInitial(m.data(), c.n);
        EXPECT_EQ(listener.within, c.initialPulses);
        EXPECT_TRUE(bm_isInitial(m.data(), c.n));
        listener.within = 0;
        copyBounds(copy.data(), m.data(), m.size());
        EXPECT_EQ(copy, m);
        fillBounds(copy.data(), copy.size(), BOUND_LE_ZERO);
        EXPECT_EQ(copy, Matrix(m.size(), BOUND_LE_ZERO));
        EXPECT_EQ(listener.within, 2 * c.copyPulses);
        EXPECT_EQ(listener.safe, 0);
    }
}

}  // namespace
}  // namespace dbm

namespace dbm {
namespace {

using testing::at;
using testing::Matrix;

TEST(Closure, CoveredClosureAgreesWithTheFullClosure)
{
    // A closed zone, then entries tightened at random, each with a clock of a small cover at
    // one end (many of them empty the zone): the covered closure gives the full closure's
    // answer and bounds.
    std::mt19937 rng(21);
    int empty = 0;
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        const cindex_t n = 2 + round % 14;
        Matrix m = testing::randomZone(rng, n, 2 * n);
        std::uniform_int_distribution<cindex_t> clock(0, n - 1);
        std::vector<uint32_t> cover(bitWords(n), 0);
        std::vector<cindex_t> covered;
        for (int k = 0; k < 1 + round % 3; ++k) {
            covered.push_back(clock(rng));
            setBit(cover.data(), covered.back());
        }
        for (int t = 0; t < static_cast<int>(n); ++t) {
            const cindex_t k = covered[static_cast<std::size_t>(t) % covered.size()];
            const cindex_t other = clock(rng);
            if (other == k) continue;
            raw_t& entry = t % 2 == 0 ? at(m, n, k, other) : at(m, n, other, k);
            entry = std::min(entry, testing::randomBound(rng, -8, 8));
        }
        Matrix reference = m;
        const bool nonEmpty = testing::referenceClose(reference, n);
        ASSERT_EQ(bm_closeCovered(m.data(), n, cover.data()), nonEmpty);
        if (nonEmpty)
            EXPECT_EQ(m, reference);
        else
            EXPECT_EQ(m[0], -1);
        empty += !nonEmpty;
    }
    EXPECT_GT(empty, 200);
    EXPECT_LT(empty, 1800);
}

TEST(Closure, AnIntersectionOfLargeZonesThatDifferInAFewClocksIsTheFullClosure)
{
    // Zones of 260 clocks: a zone with some clocks freed (and its time let pass) intersected
    // with the zone itself or with another, as a successor is taken back to its source: the
    // entries that tighten lie in the rows and columns of the freed clocks.
    std::mt19937 rng(22);
    const cindex_t n = 260;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const Matrix source = testing::randomZone(rng, n, 300, 6);
        Matrix taken = round < 4 ? source : testing::randomZone(rng, n, 300, 6);
        for (int k = 0; k <= round % 3; ++k)
            bm_unconstrainClock(taken.data(), n, 1 + static_cast<cindex_t>(rng() % (n - 1)));
        if (round % 2 == 1) bm_delay(taken.data(), n);
        Matrix reference = taken;
        for (std::size_t k = 0; k < reference.size(); ++k) reference[k] = std::min(reference[k], source[k]);
        const bool nonEmpty = testing::referenceClose(reference, n);
        ASSERT_EQ(bm_intersect(taken.data(), source.data(), n), nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(taken, reference);
        }
        if (round < 4) {
            EXPECT_TRUE(nonEmpty);
            EXPECT_EQ(taken, source);
        }
    }
}

}  // namespace
}  // namespace dbm
