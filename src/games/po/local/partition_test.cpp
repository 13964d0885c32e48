#include "games/po/local/partition.h"

#include "dbm/constraints.h"
#include "dbm/fed.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using dbm::boundLE;
using dbm::boundLT;
using dbm::fed_t;
using dbm::testing::makeZone;
using molv::PostDelayFilter;

// Clocks: 1 the global time clock (left free, as the solver keeps it), 2 x, 3 y.
constexpr dbm::cindex_t dimension = 4;

fed_t fedOf(std::initializer_list<dbm::zone_t> zones)
{
    fed_t fed(dimension);
    for (const dbm::zone_t& zone : zones) {
        fed_t single(zone);
        fed.appendAll(single);
    }
    return fed;
}

bool same(const fed_t& a, const fed_t& b) { return a.isSubsetOf(b) && b.isSubsetOf(a); }

TEST(PostDelayFilter, EntryFacesLeaveOutFreeClocksAtZero)
{
    // x == y >= 1 with the time clock free: the observation "x >= 1" begins at x == y == 1
    // only. The plain lower boundary also holds the free clock's face t == 0, that is x == y
    // at every value from 1 up, states that delay reaches only through x == y == 1.
    const fed_t ray = fedOf({makeZone(dimension, {{0, 2, boundLE(-1)}, {2, 3, boundLE(0)}, {3, 2, boundLE(0)}})});
    const fed_t entry = fedOf({makeZone(dimension, {{0, 2, boundLE(-1)}, {2, 0, boundLE(1)}, {2, 3, boundLE(0)},
                                                    {3, 2, boundLE(0)}})});
    EXPECT_TRUE(same(PostDelayFilter::entryFaces(ray), entry));
    EXPECT_FALSE(fed_t::lowerBoundary(ray).isSubsetOf(entry));

    // Two zones: 1 <= x <= 3 and x >= 2 (y free). Only x == 1 begins the piece: x == 2 lies
    // inside the first zone, whatever the free clocks hold.
    const fed_t two = fedOf({makeZone(dimension, {{0, 2, boundLE(-1)}, {2, 0, boundLE(3)}}),
                             makeZone(dimension, {{0, 2, boundLE(-2)}})});
    const fed_t atOne = fedOf({makeZone(dimension, {{0, 2, boundLE(-1)}, {2, 0, boundLE(1)}})});
    EXPECT_TRUE(same(PostDelayFilter::entryFaces(two), atOne));

    // The ray x >= 1 cut at x = 3 into two zones (as a second observation cuts it), the free
    // clocks free in both: it still begins at x == 1 only. The future of the first zone ties
    // the time clock to x (x - t < 3); x == 3 with the time clock at 0 lies outside it, yet
    // no state there is reached first.
    const fed_t cutRay = fedOf({makeZone(dimension, {{0, 2, boundLE(-1)}, {2, 0, boundLT(3)}}),
                                makeZone(dimension, {{0, 2, boundLE(-3)}})});
    EXPECT_TRUE(same(PostDelayFilter::entryFaces(cutRay), atOne));

    // Strict lower bounds, and bounds of zero, begin nothing.
    const fed_t open = fedOf({makeZone(dimension, {{0, 2, boundLT(-1)}})});
    EXPECT_TRUE(PostDelayFilter::entryFaces(open).isEmpty());
}

}  // namespace
