/*
 * Checks federations, which are lists of zones, in two ways: fixed examples that pin down list
 * order, zone identity and edge results, and random two-clock federations whose operations are
 * compared with point membership on a grid. The fixed tests mostly build their input with fedOf
 * from the constants A to D and compare contents entry by entry through zonesOf and matrixOf. The
 * random test runs each operation on a copy, so that the untouched original can serve as the
 * reference for the grid points. List order matters to the first kind, while the second sees only
 * the set of points.
 */
#include "dbm/fed.h"

#include "dbm/dbm.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

namespace dbm {
namespace {

using testing::Matrix;

using testing::makeZone;

// The zones of a federation in list order, as matrices.
std::vector<Matrix> zonesOf(const fed_t& fed)
{
    std::vector<Matrix> zones;
    const cindex_t n = fed.dimension();
    // A zone's bounds are one contiguous block of n * n entries, so the end pointer follows from
    // the dimension alone.
    for (const zone_t& z : fed) zones.emplace_back(z.bounds(), z.bounds() + n * n);
    return zones;
}

Matrix matrixOf(const zone_t& z)
{
    return Matrix(z.bounds(), z.bounds() + z.dimension() * z.dimension());
}

// Four zones of one clock in separate intervals, none including another.
const zone_t A = makeZone(2, {{1, 0, boundLE(1)}});
// Entry (0, 1) bounds 0 - x, so boundLE(-2) there means x >= 2. B is thus 2..3, C is 4..5 and D is
// 6..7, with A at 0..1.
const zone_t B = makeZone(2, {{0, 1, boundLE(-2)}, {1, 0, boundLE(3)}});
const zone_t C = makeZone(2, {{0, 1, boundLE(-4)}, {1, 0, boundLE(5)}});
const zone_t D = makeZone(2, {{0, 1, boundLE(-6)}, {1, 0, boundLE(7)}});

fed_t fedOf(std::initializer_list<zone_t> zones)
{
    // The dimension comes from the first zone, so the list must not be empty.
    fed_t fed(zones.begin()->dimension());
    // appendAll needs a modifiable lvalue. Dereferencing the temporary pointer gives one, and the
    // one-zone federation lives until the end of the statement.
    for (const zone_t& z : zones) fed.appendAll(*std::make_unique<fed_t>(z));
    return fed;
}

TEST(FedStructure, ChangingASharedFederationReversesItsOrder)
{
    fed_t original = fedOf({A, B, C});
    ASSERT_EQ(zonesOf(original), (std::vector<Matrix>{matrixOf(A), matrixOf(B), matrixOf(C)}));
    fed_t copy = original;
    copy.delay();
    std::vector<Matrix> expected;
    // Taken by value because the elements of an initializer list are const and delay changes the
    // zone.
    for (zone_t z : {C, B, A}) {
        z.delay();
        expected.push_back(matrixOf(z));
    }
    EXPECT_EQ(zonesOf(copy), expected);
    EXPECT_EQ(zonesOf(original), (std::vector<Matrix>{matrixOf(A), matrixOf(B), matrixOf(C)}));
}

TEST(FedUnion, OrderAndReplacement)
{
    fed_t ab = fedOf({A, B});
    ab.unionWith(fedOf({C, D}));
    // The order reads as if C and then D had each been put in front of A, B, so the other's zones
    // come out reversed.
    EXPECT_EQ(zonesOf(ab), (std::vector<Matrix>{matrixOf(D), matrixOf(C), matrixOf(A), matrixOf(B)}));

    // An equal zone of the other replaces the existing one, in front.
    fed_t withEqual = fedOf({A, B});
    // Has the same bounds as B but is built separately, so handle words and bodies reveal which of
    // the two equal zones survived.
    const zone_t equalB = makeZone(2, {{0, 1, boundLE(-2)}, {1, 0, boundLE(3)}});
    withEqual.unionWith(fed_t(equalB));
    ASSERT_EQ(withEqual.size(), 2u);
    EXPECT_EQ(withEqual.front().handleWord(), equalB.handleWord());

    // unionSteal keeps the other's zone of two equal ones.
    fed_t mine = fedOf({A, B});
    fed_t theirs = fedOf({equalB});
    mine.unionSteal(theirs);
    EXPECT_TRUE(theirs.isEmpty());
    EXPECT_EQ(mine.size(), 2u);
    EXPECT_TRUE(mine.holdsZoneBody(equalB));
    EXPECT_FALSE(mine.holdsZoneBody(B));
}

TEST(FedOperations, SimpleEdgeCases)
{
    fed_t fed = fedOf({B, C});
    // B needs x >= 2 and C needs x >= 4, so x < 1 empties both. The result is false, and the
    // federation keeps its dimension.
    EXPECT_FALSE(fed.addConstraint(1, 0, boundLT(1)));
    EXPECT_TRUE(fed.isEmpty());
    EXPECT_EQ(fed.dimension(), 2u);

    fed_t zero(3);
    zero.setZero();
    const fed_body_t* body = zero.getBody();
    const uintptr_t zoneWord = zero.front().handleWord();
    // Repeating setZero must keep the same body and zone. Comparing addresses and handle words
    // catches a needless rebuild that equal contents would hide.
    zero.setZero();
    EXPECT_EQ(zero.getBody(), body);
    EXPECT_EQ(zero.front().handleWord(), zoneWord);

    fed_t empty(3);
    EXPECT_FALSE(empty.intersects(empty));
    EXPECT_EQ(empty.loosestUpperBound(1), INT_MIN);
    const fed_t nonEmpty = fedOf({A});
    EXPECT_TRUE(nonEmpty.intersects(nonEmpty));

    // The hash must not depend on list order, since equal sets of zones can be listed differently
    // after a copy is changed.
    EXPECT_EQ(fedOf({A, B, C}).hash(17), fedOf({C, A, B}).hash(17));
    EXPECT_NE(fedOf({A, B}).hash(17), fedOf({A, C}).hash(17));
    EXPECT_EQ(fed_t(2).hash(5), fed_t(2).hash(5));

    fed_t infinite = fedOf({makeZone(3, {{1, 0, boundLE(2)}})});
    infinite.relaxUpperBounds();
    // The weak bound x <= 2 becomes the strict x < 3, while an infinite bound stays infinite.
    EXPECT_EQ(infinite.front().bound(1, 0), boundLT(3));
    EXPECT_EQ(infinite.front().bound(2, 0), BOUND_INFINITY);
}

TEST(FedOperations, ConvexHullAndParts)
{
    fed_t fed = fedOf({A, D});
    fed.convexHull();
    ASSERT_EQ(fed.size(), 1u);
    // The hull of 0..1 and 6..7 is 0..7, which also takes in the gap between them.
    EXPECT_EQ(fed.front().bound(1, 0), boundLE(7));
    EXPECT_EQ(fed.front().bound(0, 1), BOUND_LE_ZERO);

    // The second zone is x >= 3 without an upper bound, so each part receives exactly one of the
    // two zones.
    fed_t mixed = fedOf({A, makeZone(2, {{0, 1, boundLE(-3)}})});
    EXPECT_EQ(mixed.unboundedPart().size(), 1u);
    EXPECT_EQ(mixed.boundedPart().size(), 1u);
    EXPECT_TRUE(mixed.isUnbounded());
}

// --- Brute force on grid points --------------------------------------------------------------

constexpr cindex_t DIM = 3;  // two clocks
// A quarter and its half are exact in binary, so sums of steps meet integer bounds without
// rounding.
constexpr double STEP = 0.25;
constexpr int GRID = 28;     // values 0 .. 7

using Point = std::vector<double>;

std::vector<Point> gridPoints()
{
    std::vector<Point> points;
    for (int a = 0; a <= GRID; ++a)
        for (int b = 0; b <= GRID; ++b) points.push_back({0, a * STEP, b * STEP});
    return points;
}

bool in(const fed_t& fed, const Point& p) { return fed.containsRealPoint(p.data(), DIM); }

fed_t randomFed(std::mt19937& rng, int zones)
{
    fed_t fed(DIM);
    for (int k = 0; k < zones; ++k) {
        const Matrix z = testing::randomZone(rng, DIM, 4, 4);
        fed.unionWithDbm(z.data());
    }
    return fed;
}

// Some t in {0, STEP, ..., limit} with p + sign*t in the federation.
bool reachable(const fed_t& fed, const Point& p, double sign, double limit)
{
    // Half steps are needed because the times that work may lie strictly between two grid steps.
    // For x > 1 and y < 2, going back from (1.5, 2.25) requires 0.25 < t < 0.5, which only t =
    // 0.375 meets.
    for (double t = 0; t <= limit; t += STEP / 2) {
        Point q = p;
        q[1] += sign * t;
        q[2] += sign * t;
        if (q[1] >= 0 && q[2] >= 0 && in(fed, q)) return true;
    }
    return false;
}

TEST(FedProperties, OperationsAgreeWithPointSets)
{
    // The fixed seed makes a failing round reproducible.
    std::mt19937 rng(31);
    const std::vector<Point> points = gridPoints();
    for (int round = 0; round < 40; ++round) {
        const fed_t f = randomFed(rng, 1 + round % 3);
        const fed_t g = randomFed(rng, 1 + round % 2);

        fed_t united = f;
        united.unionWith(g);
        fed_t stolen = f;
        // unionSteal empties its argument, so it gets a copy and g stays intact for the checks
        // below.
        fed_t other = g;
        stolen.unionSteal(other);
        fed_t appended = f;
        fed_t other2 = g;
        appended.appendAll(other2);

        const raw_t bound = testing::randomBound(rng, -2, 3);
        fed_t constrained = f;
        constrained.addConstraint(1, 2, bound);
        fed_t delayed = f;
        delayed.delay();
        fed_t pasted = f;
        pasted.past();
        fed_t freed = f;
        freed.unconstrainClock(1);
        fed_t assigned = f;
        assigned.assignValue(2, 1);
        fed_t hull = f;
        hull.convexHull();
        const int32_t max[] = {0, 2, 3};
        fed_t extrapolated = f;
        extrapolated.extrapolateMax(max);
        fed_t reduced = f;
        reduced.appendAll(*std::make_unique<fed_t>(g));
        reduced.removeIncludedZones();

        for (const Point& p : points) {
            const bool inF = in(f, p), inG = in(g, p);
            ASSERT_EQ(in(united, p), inF || inG);
            ASSERT_EQ(in(stolen, p), inF || inG);
            ASSERT_EQ(in(appended, p), inF || inG);
            ASSERT_EQ(in(reduced, p), inF || inG);
            // The tolerance only decides equality: a difference of 2 passes for <= 2 and fails for
            // < 2.
            const bool satisfies = p[1] - p[2] < boundConstant(bound) + (isWeak(bound) ? 1e-9 : -1e-9);
            ASSERT_EQ(in(constrained, p), inF && satisfies);
            // A point is in the delayed federation if going back in time from it meets f, hence
            // the negative sign. No grid clock exceeds 7, so a longer way back would make clocks
            // negative.
            ASSERT_EQ(in(delayed, p), reachable(f, p, -1, 7)) << p[1] << "," << p[2];
            ASSERT_EQ(in(pasted, p), reachable(f, p, +1, 20)) << p[1] << "," << p[2];
            bool someValue = false;
            // Freeing clock 1 keeps a point if some value of that clock, with clock 2 unchanged,
            // lies in f.
            for (double v = 0; v <= 20 && !someValue; v += STEP / 2) someValue = in(f, {0, v, p[2]});
            ASSERT_EQ(in(freed, p), someValue) << p[1] << "," << p[2];
            bool assignable = false;
            for (double v = 0; v <= 20 && !assignable; v += STEP / 2) assignable = in(f, {0, p[1], v});
            // After the assignment clock 2 is exactly 1, and its former value may have been
            // anything that f allowed together with p[1].
            ASSERT_EQ(in(assigned, p), p[2] == 1 && assignable);
            // Hull and extrapolation may add points, so they are only required not to lose any.
            if (inF) {
                ASSERT_TRUE(in(hull, p));
                ASSERT_TRUE(in(extrapolated, p));
            }
        }
        // The grid is fine enough for integer bounds on two clocks: even the open triangle 0 < x <
        // y < 1 holds the point (0.25, 0.5).
        EXPECT_EQ(f.intersects(g), std::any_of(points.begin(), points.end(),
                                                [&](const Point& p) { return in(f, p) && in(g, p); }));
    }
}

}  // namespace
}  // namespace dbm

namespace dbm {
namespace {

TEST(FedOperations, ListAccessInterningAndClockSets)
{
    fed_t fed = fedOf({A, B, C});
    // Needs room for every node of the list. Between detaching and attaching, this array is what
    // keeps track of the nodes, as the federation is already empty.
    fed_node_t* nodes[3];
    ASSERT_EQ(fed.detachNodes(nodes), 3u);
    EXPECT_TRUE(fed.isEmpty());
    fed.attachNodes(nodes, 3);
    EXPECT_EQ(zonesOf(fed), (std::vector<Matrix>{matrixOf(A), matrixOf(B), matrixOf(C)}));
    EXPECT_TRUE(fed.removeZoneHandle(B.handleWord()));
    EXPECT_FALSE(fed.removeZoneHandle(B.handleWord()));
    EXPECT_EQ(fed.size(), 2u);

    fed_t twin = fedOf({makeZone(2, {{1, 0, boundLE(1)}})});
    fed_t other = fedOf({makeZone(2, {{1, 0, boundLE(1)}})});
    // The two zones are equal but built apart; interning must bring both to one shared handle.
    twin.internAll();
    other.internAll();
    EXPECT_EQ(twin.front().handleWord(), other.front().handleWord());

    // Add a clock at bit 2 to {0, 1}: the new clock is free.
    fed_t moved = fedOf({A});
    const uint32_t oldBits[1] = {0b11}, newBits[1] = {0b111};
    cindex_t table[32];
    moved.resizeClockSet(oldBits, newBits, 1, table);
    ASSERT_EQ(moved.dimension(), 3u);
    EXPECT_EQ(table[2], 2u);
    EXPECT_EQ(moved.front().bound(1, 0), boundLE(1));
    EXPECT_EQ(moved.front().bound(2, 0), BOUND_INFINITY);
    // With only bit 0 left no clock remains, and the zone must be the pool's shared zone of
    // dimension 1 rather than a new one.
    const uint32_t onlyReference[1] = {0b1};
    moved.resizeClockSet(newBits, onlyReference, 1, table);
    EXPECT_EQ(moved.dimension(), 1u);
    EXPECT_EQ(moved.front().handleWord(), ZonePool::instance().dimensionOne().handleWord());
}

TEST(FedOperations, QueriesAndRelaxedCopies)
{
    const fed_t fed = fedOf({A, C});
    EXPECT_TRUE(fed.containsOrigin());
    // One point is enough: A contains x = 0, although C does not. C alone starts at 4 and so fails
    // x <= 3 below.
    EXPECT_TRUE(fed.satisfies(1, 0, boundLE(0)));
    EXPECT_FALSE(fedOf({C}).satisfies(1, 0, boundLE(3)));
    EXPECT_EQ(fed.loosestUpperBound(1), boundLE(5));
    EXPECT_EQ(fed.loosestLowerBound(1), BOUND_LE_ZERO);
    EXPECT_EQ(fed.maxOffsetFromUpperBounds(1), 5);  // C: upper bound 5, x - x = 0
    EXPECT_EQ(fed_t(2).maxOffsetFromUpperBounds(1), CONSTANT_MINUS_INFINITY);
    EXPECT_TRUE(fed.hasEqualZone(makeZone(2, {{1, 0, boundLE(1)}})));
    // The bounds 1 <= x <= 1 fix the clock, and this is the only zone.
    EXPECT_FALSE(fedOf({makeZone(2, {{1, 0, boundLE(1)}, {0, 1, boundLE(-1)}})}).hasZoneWithoutFixedClock());

    fed_t relaxed = fedOf({makeZone(2, {{1, 0, boundLE(3)}, {0, 1, boundLE(-1)}})});
    relaxed.addRelaxedCopies();
    ASSERT_EQ(relaxed.size(), 2u);
    const int32_t point[] = {0, 1};
    // 3.5 lies above the original bound of 3, so only the added copy can hold it; the integer
    // point 1 is already in the original.
    const double inside[] = {0, 3.5};
    EXPECT_TRUE(relaxed.containsIntPoint(point));
    EXPECT_TRUE(relaxed.containsRealPoint(inside, 2));

    zone_t lower;
    const int32_t bounds[] = {0, 3};
    // Each lower bound is lowered to the smallest entry: the vector's x > 3, C's x >= 4.
    fedOf({B, C}).lowerBoundsZone(lower, bounds);
    EXPECT_EQ(lower.bound(0, 1), boundLE(-4));
    // A's lower bound x >= 0 is weaker than the vector's x > 3, so the vector's entry stays.
    fedOf({A}).lowerBoundsZone(lower, bounds);
    EXPECT_EQ(lower.bound(0, 1), boundLT(-3));

    double three[] = {0, 3};
    double back = 0;
    // From x = 3 time can run back by 1 until B's lower bound x >= 2, well before the limit of 10.
    EXPECT_TRUE(fedOf({B}).maxBackwardDelay(three, 2, &back, 10));
    EXPECT_EQ(back, 1);
}

}  // namespace
}  // namespace dbm
