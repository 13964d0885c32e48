/*
 * Exercises zone handles, pool, intern table and valuation queries. A zone is one handle word that
 * either leads to a reference-counted matrix body or marks an empty zone, so many tests compare
 * words to see whether two zones share a body or were copied on a change. Entry (i, j) bounds xi -
 * xj and clock 0 is the reference, so {1, 0, boundLE(4)} reads x1 <= 4 and {0, 1, boundLE(-2)}
 * reads x1 >= 2. The intern table and the pool are process-wide, so tests that count bodies
 * compare with a count taken at their start.
 */
#include "dbm/zone.h"

#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/print.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace dbm {
namespace {

using testing::Matrix;

using testing::makeZone;

TEST(ZoneHandle, EmptyHandlesAndRelease)
{
    zone_t empty3 = zone_t::empty(3);
    EXPECT_TRUE(empty3.isEmpty());
    // An empty zone has no body: its word carries the dimension as 2 * n + 1, so dimension 3 gives
    // 7, and the 3 of a default zone stands for dimension 1.
    EXPECT_EQ(empty3.handleWord(), 7u);
    EXPECT_EQ(empty3.dimension(), 3u);
    EXPECT_EQ(zone_t().handleWord(), 3u);
    empty3.release();  // nothing to release
    EXPECT_EQ(empty3.handleWord(), 7u);

    zone_t z = makeZone(3, {{1, 0, boundLE(4)}});
    zone_t copy = z;
    EXPECT_EQ(z.refCount(), 2u);
    // Releasing turns the copy into an empty zone and drops one reference; the body lives on
    // through z.
    copy.release();
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(z.refCount(), 1u);
}

TEST(ZoneHandle, InterningSharesOneBody)
{
    InternTable& table = InternTable::instance();
    // Other zones may already be interned, so the sizes below are measured against this count.
    const uint64_t before = table.size();
    zone_t a = makeZone(3, {{1, 0, boundLE(4)}, {2, 1, boundLT(2)}});
    zone_t b = makeZone(3, {{1, 0, boundLE(4)}, {2, 1, boundLT(2)}});
    // Two equal zones built separately start with a body each; interning is what merges them here.
    ASSERT_NE(a.handleWord(), b.handleWord());
    a.intern();
    b.intern();
    EXPECT_EQ(a.handleWord(), b.handleWord());
    // The two references are a and b; the table's own entry is not counted, which lets the last
    // release take the body out.
    EXPECT_EQ(a.refCount(), 2u);
    EXPECT_EQ(table.size(), before + 1);

    // Changing a shared interned zone copies it; the interned body stays for the other.
    a.delay();
    EXPECT_NE(a.handleWord(), b.handleWord());
    EXPECT_TRUE(b.body()->isInterned());
    EXPECT_EQ(table.size(), before + 1);
    // Changing the uniquely held interned zone takes it out of the table.
    b.delay();
    EXPECT_FALSE(b.body()->isInterned());
    EXPECT_EQ(table.size(), before);

    // Releasing the last reference of an interned body removes it from the table.
    zone_t c = makeZone(3, {{2, 0, boundLE(9)}});
    c.intern();
    EXPECT_EQ(table.size(), before + 1);
    c.release();
    EXPECT_EQ(table.size(), before);
}

TEST(ZoneHandle, InterningCarriesTheMinimalGraph)
{
    zone_t plain = makeZone(3, {{1, 0, boundLE(7)}});
    plain.intern();
    zone_t analysed = makeZone(3, {{1, 0, boundLE(7)}});
    uint32_t count = 0;
    analysed.minGraph(&count);
    // A count of -1 marks a body whose minimal graph has not been computed.
    ASSERT_EQ(plain.body()->minGraphCount, -1);
    analysed.intern();
    EXPECT_EQ(analysed.handleWord(), plain.handleWord());
    // The body already in the table wins, but it takes over the analysis of the duplicate, so the
    // work done by minGraph() is not lost.
    EXPECT_EQ(plain.body()->minGraphCount, static_cast<int64_t>(count));
}

TEST(ZoneHandle, TableDoublesWhenCountReachesThreshold)
{
    InternTable& table = InternTable::instance();
    // The test needs a table that has not doubled yet: mask 0x7fff means 32768 buckets.
    ASSERT_EQ(table.bucketMask(), 0x7fffu);
    const uint64_t start = table.size();
    ASSERT_GE(start, 1u);  // the shared zone of dimension 1, interned at start-up
    std::vector<zone_t> zones;
    int32_t bound = 0;
    // Each turn interns a different zone, x1 <= 0, x1 <= 1 and so on, so the size grows by one.
    // The vector must keep the handles, since a body leaves the table with its last reference.
    while (table.size() < 0x7fff) {
        zones.push_back(makeZone(2, {{1, 0, boundLE(bound++)}}));
        zones.back().intern();
    }
    EXPECT_EQ(table.bucketMask(), 0x7fffu);
    zones.push_back(makeZone(2, {{1, 0, boundLE(bound++)}}));
    zones.back().intern();
    // This insertion brings the count level with the 0x8000 buckets, and the mask goes from 0x7fff
    // to 0xffff.
    EXPECT_EQ(table.size(), 0x8000u);
    EXPECT_EQ(table.bucketMask(), 0xffffu);
    // Still found after the doubling.
    zone_t twin = makeZone(2, {{1, 0, boundLE(5)}});
    twin.intern();
    // Bounds were handed out from 0 upwards, so element 5 is the zone x1 <= 5 that twin repeats.
    EXPECT_EQ(twin.handleWord(), zones[5].handleWord());
    zones.clear();
    // The twin shares the body of element 5, which therefore leaves the table only here, after the
    // vector has been cleared.
    twin.release();
    EXPECT_EQ(table.size(), start);
}

TEST(ZonePoolTest, BodiesAreReusedPerDimension)
{
    ZonePool& pool = ZonePool::instance();
    zone_body_t* body = pool.take(20);
    // The hash field is set to the dimension before each give(), and the next take(20) must then
    // return this very body.
    body->hash = 20;
    pool.give(body);
    EXPECT_EQ(pool.take(20), body);
    body->hash = 20;
    pool.give(body);
    zone_body_t* large = pool.take(40);
    large->hash = 40;
    pool.give(large);
    // Slots are indexed by dimension, so holding a body of dimension 40 takes at least slots 0 to
    // 40.
    EXPECT_GE(pool.slotCount(), 41u);
    // For dimension 3 this is 72 bytes, the 9 being the entries of the 3 by 3 matrix.
    EXPECT_EQ(zone_body_t::sizeFor(3), 4u * (9 + 1 + 8));
}

TEST(ZoneHandle, DimensionOneSharesThePoolBody)
{
    const zone_t& one = ZonePool::instance().dimensionOne();
    // The shared body may have other holders already, so only the increase is checked.
    const uint32_t before = one.refCount();
    zone_t zero = zone_t::empty(1);
    zero.setZero();
    zone_t init = zone_t::empty(1);
    init.setInit();
    EXPECT_EQ(zero.handleWord(), one.handleWord());
    EXPECT_EQ(init.handleWord(), one.handleWord());
    // With the reference clock alone, the zero zone and the initial zone are the same zone, and
    // each handle adds one reference.
    EXPECT_EQ(one.refCount(), before + 2);
}

TEST(ZoneHandle, Comparisons)
{
    const zone_t empty3 = zone_t::empty(3);
    const zone_t z3 = makeZone(3, {{1, 0, boundLE(2)}});
    const zone_t z4 = makeZone(4, {});
    EXPECT_EQ(empty3.relation(z3), Subset);
    EXPECT_EQ(z3.relation(empty3), Superset);
    // Zones of different dimensions are unrelated, even when one of them is empty.
    EXPECT_EQ(empty3.relation(z4), Different);
    EXPECT_TRUE(empty3.isSubsetOf(zone_t::empty(3)));
    EXPECT_FALSE(empty3.equals(z3));
    EXPECT_TRUE(z3.equals(makeZone(3, {{1, 0, boundLE(2)}})));
    EXPECT_TRUE(empty3.isStrictSubsetOfDBM(z3.bounds()));
    EXPECT_FALSE(z3.isStrictSubsetOfDBM(z3.bounds()));

    // The filler value shows which entries copyTo() writes: an empty zone is marked by -1 in the
    // first entry, and the entry after it keeps its 5.
    raw_t out[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    empty3.copyTo(out, 3);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 5);
}

TEST(ZoneOperations, SharedZonesStayWhenNothingChanges)
{
    // The zone is x1 <= 3 and x2 >= 1, with no upper bound on x2.
    zone_t a = makeZone(3, {{1, 0, boundLE(3)}, {0, 2, boundLE(-1)}});
    zone_t b = a;
    EXPECT_TRUE(b.addConstraint(1, 0, boundLE(3)));  // equal to the entry
    EXPECT_EQ(a.handleWord(), b.handleWord());
    b.dropUpperBounds(2);                            // none to drop
    EXPECT_EQ(a.handleWord(), b.handleWord());
    // Both constraints are weaker than what the zone already says, so no private copy may be made.
    const diff_constraint_t loose[] = {{1, 0, boundLE(9)}, {2, 0, BOUND_INFINITY}};
    EXPECT_TRUE(b.addConstraints(loose, 2));
    EXPECT_EQ(a.handleWord(), b.handleWord());

    // The second constraint contradicts: b becomes empty, a keeps the body.
    const diff_constraint_t contradicting[] = {{2, 0, boundLE(5)}, {1, 0, boundLT(0)}, {0, 1, boundLT(-1)}};
    EXPECT_FALSE(b.addConstraints(contradicting, 3));
    EXPECT_TRUE(b.isEmpty());
    // The empty result keeps its dimension in the word, 2 * 3 + 1, and b's reference to the body
    // is gone.
    EXPECT_EQ(b.handleWord(), 7u);
    EXPECT_EQ(a.refCount(), 1u);
}

TEST(ZoneOperations, IntersectionOfSharedZones)
{
    const zone_t inner = makeZone(2, {{1, 0, boundLE(2)}});
    const zone_t outer = makeZone(2, {{1, 0, boundLE(5)}});
    // This is x1 > 6, which has no point in common with x1 <= 5.
    const zone_t far = makeZone(2, {{0, 1, boundLT(-6)}});

    zone_t wide = outer;
    // The second holder keeps the reference count above one, so the intersection may not write
    // into the body in place.
    zone_t holder = wide;  // shared
    wide.intersect(inner);
    // The result equals inner, so the handle switches to inner's body instead of filling a new
    // one.
    EXPECT_EQ(wide.handleWord(), inner.handleWord());

    zone_t narrow = inner;
    zone_t narrowHolder = narrow;
    narrow.intersect(outer);
    // Here the left operand is already the result, and its handle stays as it was.
    EXPECT_EQ(narrow.handleWord(), inner.handleWord());

    zone_t disjoint = outer;
    zone_t disjointHolder = disjoint;
    disjoint.intersect(far);
    EXPECT_TRUE(disjoint.isEmpty());
    EXPECT_EQ(disjoint.dimension(), 2u);
}

TEST(ZoneOperations, SharedZoneMeetingNothingThroughFourClocks)
{
    // No pair of opposite bounds contradicts, yet x3 <= x2 + 5 <= 6 forces x1 <= 1 < 2: the
    // copy of the shared zone is intersected, found empty and given back.
    const zone_t a = makeZone(4, {{0, 1, boundLE(-2)}, {3, 2, boundLE(5)}});
    const zone_t b = makeZone(4, {{2, 0, boundLE(1)}, {1, 3, boundLE(-5)}});
    zone_t shared = a;
    shared.intersect(b);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(shared.dimension(), 4u);
    EXPECT_EQ(a.refCount(), 1u);

    // Loosened by one step (x1 >= 1) the two meet in the point (1, 1, 6) alone.
    const zone_t touching = makeZone(4, {{0, 1, boundLE(-1)}, {3, 2, boundLE(5)}});
    zone_t meeting = touching;
    meeting.intersect(b);
    ASSERT_FALSE(meeting.isEmpty());
    // The intersection was written to a private copy, so touching holds its body alone again.
    EXPECT_EQ(touching.refCount(), 1u);
    EXPECT_EQ(meeting.bound(1, 0), boundLE(1));
    EXPECT_EQ(meeting.bound(0, 1), boundLE(-1));
    // Both limits on x3 are derived: x3 <= x2 + 5 <= 6 from above, and x3 >= x1 + 5 >= 6 from
    // below.
    EXPECT_EQ(meeting.bound(3, 0), boundLE(6));
    EXPECT_EQ(meeting.bound(0, 3), boundLE(-6));
}

TEST(ZoneOperations, AxisOpenUpSwapAndUpdate)
{
    zone_t init = zone_t::empty(3);
    init.setInit();
    // Starting from all clocks >= 0, this keeps the points where every clock but x1 is 0, so x1
    // stays unbounded above.
    ASSERT_TRUE(init.restrictToClockAxis(1));
    EXPECT_EQ(init.bound(2, 0), BOUND_LE_ZERO);
    EXPECT_EQ(init.bound(1, 0), BOUND_INFINITY);
    EXPECT_EQ(init.bound(0, 1), BOUND_LE_ZERO);

    zone_t open = makeZone(2, {{1, 0, boundLE(3)}, {0, 1, boundLE(-1)}});
    open.openUp();
    // The interval [1, 3] becomes the open interval (1, 4): the lower bound turns strict at the
    // same constant, while the weak upper bound 3 becomes < 4.
    EXPECT_EQ(open.bound(0, 1), boundLT(-1));
    EXPECT_EQ(open.bound(1, 0), boundLT(4));

    zone_t equal = makeZone(3, {{1, 2, boundLE(0)}, {2, 1, boundLE(0)}, {1, 0, boundLE(5)}});
    zone_t equalHolder = equal;
    equal.swapClocks(1, 2);
    // Since x1 equals x2, swapping them gives the same matrix, and the shared body must not be
    // copied.
    EXPECT_EQ(equal.handleWord(), equalHolder.handleWord());
    equal.updateClock(1, 1, 0);
    // Setting x1 to x1 + 0 changes nothing either, so the body is still shared.
    EXPECT_EQ(equal.handleWord(), equalHolder.handleWord());
}

TEST(ZoneOperations, RelaxUpperBoundsLeavesInfiniteBoundsInfinite)
{
    zone_t z = makeZone(3, {{1, 0, boundLE(3)}});
    z.relaxUpperBounds();
    // The weak bound 3 is relaxed to < 4; an infinite bound has no constant to raise and must come
    // through unchanged.
    EXPECT_EQ(z.bound(1, 0), boundLT(4));
    EXPECT_EQ(z.bound(2, 0), BOUND_INFINITY);
    EXPECT_TRUE(bm_isClosed(z.bounds(), 3));
}

TEST(ZoneOperations, ResizeKeepsEqualSetsAndSharesDimensionOne)
{
    zone_t z = makeZone(3, {{1, 0, boundLE(3)}});
    const uint32_t bits[1] = {0b111};
    cindex_t table[32] = {99, 99, 99};
    const uintptr_t before = z.handleWord();
    z.resize(bits, bits, 1, table);
    // Source and target clock sets are equal, so the zone is left alone and the index table is not
    // written, as the 99 shows.
    EXPECT_EQ(z.handleWord(), before);
    EXPECT_EQ(table[0], 99u);
    const uint32_t reference[1] = {0b1};
    z.resize(bits, reference, 1, table);
    // Only the reference clock is kept, so the zone ends up on the shared body of dimension 1,
    // with clock 0 mapped to index 0.
    EXPECT_EQ(z.handleWord(), ZonePool::instance().dimensionOne().handleWord());
    EXPECT_EQ(table[0], 0u);
}

TEST(ZoneOperations, WriteMinGraphKeepsTheCacheCoherent)
{
    zone_t z = makeZone(4, {{1, 0, boundLE(5)}, {2, 1, boundLE(1)}});
    uint32_t count = 0;
    z.minGraph(&count);
    // The graph is written to memory from these callbacks, so the test owns the block and must
    // free it with delete[].
    struct Heap
    {
        static int32_t* allocate(uint32_t words, void*) { return new int32_t[words]; }
        static void deallocate(int32_t* block, uint32_t, void*) { delete[] block; }
    };
    int32_t* block = z.writeMinGraph(true, 0, {nullptr, &Heap::allocate, &Heap::deallocate});
    uint32_t cached = 0;
    const uint32_t* bits = z.minGraph(&cached);
    // A 4 by 4 matrix needs 16 bits, so the first word holds the whole graph, and its set bits
    // must match the cached count.
    EXPECT_EQ(cached, static_cast<uint32_t>(__builtin_popcount(bits[0])));
    EXPECT_TRUE(mingraph_equals(z.bounds(), 4, block));
    delete[] block;
}

// --- Valuations ---------------------------------------------------------------------------------

TEST(ZoneValuations, DelayToEnter)
{
    const zone_t between = makeZone(2, {{0, 1, boundLT(-2)}, {1, 0, boundLT(5)}});
    const double origin[] = {0, 0};
    double delay = 0, bound = 0;
    bool strict = false;
    ASSERT_TRUE(between.delayToEnter(origin, 2, &delay, &bound, &strict, nullptr));
    // The zone is 2 < x1 < 5. A delay of exactly 2 only touches the open bound, so the answer lies
    // a small step beyond it, while the reported bound is the exact 2.
    EXPECT_DOUBLE_EQ(delay, 2 + 2e-6);
    EXPECT_EQ(bound, 2);
    EXPECT_TRUE(strict);

    const zone_t from2 = makeZone(2, {{0, 1, boundLE(-2)}});
    ASSERT_TRUE(from2.delayToEnter(origin, 2, &delay, &bound, &strict, nullptr));
    EXPECT_EQ(delay, 2);
    EXPECT_FALSE(strict);

    const double inside[] = {0, 3};
    ASSERT_TRUE(between.delayToEnter(inside, 2, &delay, nullptr, nullptr, nullptr));
    EXPECT_EQ(delay, 0);

    const zone_t pair = makeZone(3, {{0, 1, boundLT(-2)}, {2, 0, boundLT(3)}});
    // Entering needs a delay above 2 but below 3 - 0.9999999 = 2.0000001. That window is narrower
    // than the step taken past a strict bound, so no delay is found.
    const double start[] = {0, 0, 0.9999999};
    EXPECT_FALSE(pair.delayToEnter(start, 3, &delay, nullptr, nullptr, nullptr));
    EXPECT_TRUE(std::isinf(delay));
}

TEST(ZoneValuations, MaxDelayAndPastDelay)
{
    const zone_t atMost4 = makeZone(2, {{1, 0, boundLE(4)}});
    const zone_t below4 = makeZone(2, {{1, 0, boundLT(4)}});
    double point[] = {0, 1};
    double delay = 0;
    ASSERT_TRUE(atMost4.maxDelay(point, 2, &delay, nullptr, nullptr, nullptr));
    EXPECT_EQ(delay, 3);
    ASSERT_TRUE(below4.maxDelay(point, 2, &delay, nullptr, nullptr, nullptr));
    // A strict bound cannot be reached, so the delay stops a little short of 3.
    EXPECT_LT(delay, 3);
    EXPECT_GT(delay, 3 - 1e-5);
    double beyond[] = {0, 5};
    // The clock is already past its upper bound of 4, so no delay is possible.
    EXPECT_FALSE(atMost4.maxDelay(beyond, 2, &delay, nullptr, nullptr, nullptr));

    const zone_t from1 = makeZone(2, {{0, 1, boundLE(-1)}});
    double three[] = {0, 3};
    ASSERT_TRUE(from1.maxPastDelay(three, 2, &delay, 10));
    EXPECT_EQ(delay, 2);
    // maxPastDelay() moves the reference entry while it tests candidates and must put it back.
    EXPECT_EQ(three[0], 0);
}

TEST(ZoneValuations, PickPointAndGetValuation)
{
    struct Case { std::initializer_list<diff_constraint_t> constraints; double expected; };
    // The expected values show the order of choice: a weak integer lower bound itself (3), else
    // the next integer (1 for x1 > 0), else the middle when that integer is an excluded upper
    // bound (1.5 for 1 < x1 < 2).
    const Case cases[] = {
        {{{0, 1, boundLT(-1)}, {1, 0, boundLT(2)}}, 1.5},
        {{{0, 1, boundLT(0)}}, 1},
        {{{0, 1, boundLE(-3)}, {1, 0, boundLE(7)}}, 3},
    };
    for (const Case& c : cases) {
        const zone_t z = makeZone(2, c.constraints);
        // The old value 7 must not matter, because a clock marked free is chosen anew.
        double point[2] = {7, 7};
        bool free[2] = {true, true};
        EXPECT_TRUE(z.pickPoint(point, 2, free));
        EXPECT_EQ(point[1], c.expected);
        EXPECT_FALSE(free[1]);
        double valuation[2];
        z.getValuation(valuation, 2, nullptr);
        EXPECT_EQ(valuation[1], c.expected);
    }
    double point[2];
    // The message is checked too, which is why the exception is caught by hand.
    try {
        zone_t::empty(2).getValuation(point, 2, nullptr);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty DBMs");
    }
}

}  // namespace
}  // namespace dbm
