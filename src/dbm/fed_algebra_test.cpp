// Subtraction, relations, intersection, reduction, game operators, delay windows and the
// keyed table, against worked examples and brute force on grid points.

#include "dbm/fed.h"
#include "dbm/keyed_fed.h"
#include "dbm/print.h"

#include "dbm/dbm.h"
#include "dbm/test_support.h"

#include "base/time_stepping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace dbm {
namespace {

using testing::Matrix;

using testing::makeZone;

fed_t fedOf(std::initializer_list<zone_t> zones)
{
    fed_t fed(zones.begin()->dimension());
    for (const zone_t& z : zones) {
        fed_t one(z);
        fed.appendAll(one);
    }
    return fed;
}

// One clock x: lo <= x <= hi with the given strictness.
zone_t interval(int lo, bool loStrict, int hi, bool hiStrict)
{
    return makeZone(2, {{0, 1, makeBound(-lo, loStrict)}, {1, 0, makeBound(hi, hiStrict)}});
}

class Names : public ClockAccessor
{
public:
    const std::string& getClockName(cindex_t clock) const override { return names.at(clock); }

private:
    std::vector<std::string> names = {"t(0)", "x", "y"};
};

// --- Subtraction and relations -----------------------------------------------------------------

TEST(FedSubtraction, SquareMinusInnerSquareGivesFourPieces)
{
    const zone_t square = makeZone(3, {{1, 0, boundLE(10)}, {2, 0, boundLE(10)}});
    const zone_t inner = makeZone(3, {{0, 1, boundLE(-3)}, {1, 0, boundLE(6)}, {0, 2, boundLE(-3)}, {2, 0, boundLE(6)}});
    const fed_t pieces = zoneMinusZone(square, inner);
    ASSERT_EQ(pieces.size(), 4u);
    std::vector<const zone_t*> zones;
    for (const zone_t& z : pieces) zones.push_back(&z);
    for (std::size_t a = 0; a < zones.size(); ++a)
        for (std::size_t b = a + 1; b < zones.size(); ++b) EXPECT_FALSE(zones[a]->intersects(*zones[b]));
    for (int a = 0; a <= 40; ++a) {
        for (int b = 0; b <= 40; ++b) {
            const double p[] = {0, a * 0.25, b * 0.25};
            const bool expected = bm_containsRealPoint(square.bounds(), 3, p) && !bm_containsRealPoint(inner.bounds(), 3, p);
            ASSERT_EQ(pieces.containsRealPoint(p, 3), expected);
        }
    }
    // Unbounded above on one clock: three cuts.
    const zone_t strip = makeZone(3, {{0, 1, boundLE(-3)}, {1, 0, boundLE(6)}, {0, 2, boundLE(-3)}});
    EXPECT_EQ(zoneMinusZone(square, strip).size(), 3u);
}

TEST(FedSubtraction, SelfAndCoverAndInitial)
{
    fed_t fed = fedOf({interval(0, false, 2, false), interval(4, false, 6, false)});
    fed_t same = fed;
    same.subtract(fed);
    EXPECT_TRUE(same.isEmpty());
    EXPECT_EQ(same.dimension(), 2u);
    fed_t covered = fed;
    covered.subtractZone(interval(0, false, 9, false));
    EXPECT_TRUE(covered.isEmpty());
    fed_t initial = fed;
    initial.subtractDbm(testing::initial(2).data());
    EXPECT_TRUE(initial.isEmpty());

    // A disjoint subtrahend passes every zone through, each moved to the front in turn.
    const zone_t far = interval(8, false, 9, false);
    for (bool asMatrix : {false, true}) {
        fed_t disjoint = fedOf({interval(0, false, 2, false), interval(4, false, 6, false)});
        disjoint.makeUnique();
        if (asMatrix) disjoint.subtractDbm(far.bounds());
        else disjoint.subtractZone(far);
        ASSERT_EQ(disjoint.size(), 2u);
        EXPECT_TRUE(disjoint.front().equals(interval(4, false, 6, false)));
    }
}

TEST(FedRelations, ApproximateAndExact)
{
    const fed_t whole = fedOf({interval(0, false, 2, false)});
    const fed_t halves = fedOf({interval(0, false, 1, false), interval(1, false, 2, false)});
    EXPECT_EQ(whole.approxRelation(halves), Superset);
    EXPECT_EQ(halves.approxRelation(whole), Subset);

    const fed_t a = fedOf({interval(0, false, 2, false), interval(2, false, 4, false)});
    const fed_t b = fedOf({interval(0, false, 3, false), interval(3, false, 4, false)});
    EXPECT_EQ(a.approxRelation(b), Different);
    EXPECT_EQ(a.exactRelation(b), Equal);
    EXPECT_EQ(a.exactRelation(fed_t(3)), Different);
    EXPECT_TRUE(fed_t(2).isSubsetOf(fed_t(5)));
}

TEST(FedRelations, IntersectionTestsSeeContradictionsThroughFourClocks)
{
    // x3 <= x2 + 5 <= 6 forces x1 <= x3 - 5 <= 1, below A's x1 >= 2: disjoint, although no
    // two opposite bounds of A and B contradict.
    const zone_t a = makeZone(4, {{0, 1, boundLE(-2)}, {3, 2, boundLE(5)}});
    const zone_t b = makeZone(4, {{2, 0, boundLE(1)}, {1, 3, boundLE(-5)}});
    EXPECT_FALSE(a.intersects(b));
    EXPECT_FALSE(a.intersectsFed(fed_t(b)));
    EXPECT_FALSE(fed_t(a).intersects(fed_t(b)));
    EXPECT_FALSE(fed_t(a).intersectsZone(b));
    EXPECT_FALSE(fed_t(a).intersectsDbm(b.bounds()));
    fed_t meet(a);
    meet.intersectWithZone(b);
    EXPECT_TRUE(meet.isEmpty());
    fed_t rest(a);
    rest.subtractZone(b);
    EXPECT_EQ(rest.exactRelation(fed_t(a)), Equal);
}

// --- Merge-reduce ----------------------------------------------------------------------------------

TEST(FedReduction, MergeReduceJoinsTouchingIntervalsOnly)
{
    struct Case { zone_t first, second; std::size_t zones; };
    const Case cases[] = {
        {interval(0, false, 1, false), interval(1, false, 2, false), 1},
        {interval(0, false, 1, false), interval(1, true, 2, false), 1},
        {interval(0, false, 1, true), interval(1, true, 2, false), 2},
    };
    const Names names;
    for (const Case& c : cases) {
        fed_t fed = fedOf({c.first, c.second});
        fed.mergeReduce(0, 0);
        EXPECT_EQ(fed.size(), c.zones) << fed.toString(names, false);
        if (c.zones == 1) {
            EXPECT_EQ(fed.toString(names, false), "(x<=2)");
        }
    }
    fed_t unchanged = fedOf({interval(0, false, 1, false), interval(1, false, 2, false)});
    unchanged.mergeReduce(2, 0);
    EXPECT_EQ(unchanged.size(), 2u);
}

TEST(FedReduction, MergeReduceModesUseThirdZonesForTheHull)
{
    const Names names;
    // C and Z share the facet pair of x (0 <= x <= 4); their hull adds the strip
    // M = {2 < y <= 4, 0 < x - y <= 2}, which neither of them covers.
    const zone_t c = makeZone(3, {{1, 0, boundLE(4)}, {2, 0, boundLE(2)}, {1, 2, boundLE(2)}});
    const zone_t z = makeZone(3, {{1, 0, boundLE(4)}, {0, 2, boundLE(-2)}, {2, 0, boundLE(4)}, {1, 2, boundLE(0)}});
    const zone_t hull = makeZone(3, {{1, 0, boundLE(4)}, {2, 0, boundLE(4)}, {1, 2, boundLE(2)}});
    // The band 2 <= y <= 6, 0 <= x - y <= 2 covers M alone; its halves below and above y = 3
    // cover it only together. None of them shares a facet pair with C or Z.
    const auto band = [](raw_t lowY, raw_t highY) {
        return makeZone(3, {{0, 2, boundLE(-lowY)}, {2, 0, boundLE(highY)}, {1, 2, boundLE(2)}, {2, 1, boundLE(0)}});
    };
    struct Case { std::vector<zone_t> zones; int mode; bool merges; };
    const Case cases[] = {
        {{c, z, band(2, 6)}, 0, false},
        {{c, z, band(2, 6)}, 1, true},
        {{c, z, band(2, 6)}, 2, true},
        {{c, z, band(2, 3), band(3, 6)}, 1, false},
        {{c, z, band(2, 3), band(3, 6)}, 2, true},
    };
    for (const Case& k : cases) {
        const auto build = [&] {
            fed_t fed(3);
            for (const zone_t& zone : k.zones) {
                fed_t one(zone);
                fed.appendAll(one);
            }
            return fed;
        };
        const fed_t before = build();
        fed_t fed = build();
        fed.mergeReduce(0, k.mode);
        const std::string text = fed.toString(names, false);
        EXPECT_EQ(fed.hasEqualZone(hull), k.merges) << k.mode << ": " << text;
        EXPECT_EQ(fed.hasEqualZone(c) && fed.hasEqualZone(z), !k.merges) << k.mode << ": " << text;
        EXPECT_EQ(fed.exactRelation(before), Equal) << k.mode << ": " << text;
    }
}

// Mode 0 merges two zones only when their hull adds no valuation (checked here by
// subtraction, not by the merge's own test), and with one clock exactly then. The pairs are
// random zones cut in two by a random constraint, the halves overlapping now and then, and
// unrelated random zones.
TEST(FedReduction, MergeReduceJoinsExactlyTheConvexPairs)
{
    std::mt19937 rng(2027);
    int merges = 0;
    for (int round = 0; round < 3000; ++round) {
        const cindex_t n = 2 + static_cast<cindex_t>(round % 4);
        const Matrix whole = testing::randomZone(rng, n, 2 + round % 5, 6);
        Matrix first = whole;
        Matrix second = round % 5 == 0 ? testing::randomZone(rng, n, 3, 6) : whole;
        std::uniform_int_distribution<cindex_t> clock(0, n - 1);
        const cindex_t i = clock(rng);
        const cindex_t j = (i + 1 + clock(rng) % (n - 1)) % n;
        const raw_t cut = testing::randomBound(rng, -6, 6);
        const raw_t overlap = round % 3 == 0 ? 2 : 0;  // one unit looser: the halves overlap
        if (!bm_addConstraint(first.data(), n, i, j, cut) ||
            !bm_addConstraint(second.data(), n, j, i, negateBound(cut) + overlap))
            continue;
        const zone_t a(first.data(), n), b(second.data(), n);
        zone_t hull = a;
        hull.hullWith(b);
        fed_t gain(hull);
        gain.subtractZone(a);
        gain.subtractZone(b);
        const bool convex = gain.isEmpty();
        fed_t before = fedOf({a, b});
        fed_t fed = fedOf({a, b});
        fed.mergeReduce(0, 0);
        EXPECT_EQ(fed.exactRelation(before), Equal) << round;
        if (fed.size() == 1) {
            ++merges;
            EXPECT_TRUE(convex) << round;
        } else if (n == 2) {
            EXPECT_FALSE(convex) << round;
        }
    }
    EXPECT_GT(merges, 300);
}

// Two clocks: loX <= x <= hiX and loY <= y <= hiY.
zone_t box(int loX, int hiX, int loY, int hiY)
{
    return makeZone(3, {{0, 1, boundLE(-loX)}, {1, 0, boundLE(hiX)}, {0, 2, boundLE(-loY)}, {2, 0, boundLE(hiY)}});
}

TEST(FedReduction, HullMergeSteps)
{
    const Names names;
    struct Case { const char* what; std::vector<zone_t> zones; const char* text; };
    const Case cases[] = {
        // The later box shares the facet pair of y and fills the hull with the pivot.
        {"merged directly", {box(0, 1, 0, 1), box(1, 2, 0, 1)}, "(x<=2 && y<=1)"},
        // Boxes meeting on an edge whose hull has holes: nothing to gain, order kept.
        {"pivot survives the reduction", {box(1, 2, 2, 3), box(2, 3, 2, 4)}, "(1<=x && 2<=y && x<=2 && y<=3) || (2<=x && 2<=y && x<=3 && y<=4)"},
        // The hull grows over the lower right box; the upper right one lies inside the hull
        // and joins the collection; together they fill the hull, which replaces the pivot.
        {"pivot becomes the hull", {box(0, 1, 0, 2), box(1, 2, 0, 1), box(5, 6, 5, 6), box(1, 2, 1, 2)},
         "(x<=2 && y<=2) || (5<=x && 5<=y && x<=6 && y<=6)"},
        // The hull of the pivot and the collected box lies inside the third zone: the pivot
        // goes, the collected box returns to the end and then falls inside the third zone.
        {"pivot made redundant", {box(0, 1, 0, 1), box(1, 2, 0, 2), box(0, 3, 0, 3), box(5, 6, 5, 6)},
         "(x<=3 && y<=3) || (5<=x && 5<=y && x<=6 && y<=6)"},
        // The pivot absorbs the box above it directly, grows its hull over the box to the
        // right and collects the box inside the hull; the exact cover of the hull has no more
        // zones than the collection and replaces pivot and collection at the end of the list.
        {"replaced by the cover", {box(5, 6, 5, 6), box(1, 2, 0, 1), box(1, 2, 1, 2), box(2, 4, 0, 1), box(2, 3, 1, 2)},
         "(5<=x && 5<=y && x<=6 && y<=6) || (3<x && x<=4 && y<=1) || (1<=x && x<=3 && y<=2)"},
    };
    // With one clock the single clock pair counts as shared, as in merge-reduce.
    fed_t touching = fedOf({interval(0, false, 1, false), interval(1, true, 2, false)});
    EXPECT_EQ(touching.hullMerge().toString(names, false), "(x<=2)");
    fed_t apart = fedOf({interval(0, false, 1, true), interval(1, true, 2, false)});
    EXPECT_EQ(apart.hullMerge().toString(names, false), "(x<1) || (1<x && x<=2)");
    for (const Case& k : cases) {
        fed_t fed(3), before(3);
        for (const zone_t& zone : k.zones) {
            fed_t one(zone), again(zone);
            fed.appendAll(one);
            before.appendAll(again);
        }
        fed.hullMerge();
        EXPECT_EQ(fed.toString(names, false), k.text) << k.what;
        EXPECT_EQ(fed.exactRelation(before), Equal) << k.what;
    }
}

// --- Brute force on grid points ------------------------------------------------------------------

constexpr cindex_t DIM = 3;
using Point = std::vector<double>;

std::vector<Point> gridPoints(double step, double top)
{
    std::vector<Point> points;
    for (double a = 0; a <= top; a += step)
        for (double b = 0; b <= top; b += step) points.push_back({0, a, b});
    return points;
}

bool in(const fed_t& fed, const Point& p) { return fed.containsRealPoint(p.data(), DIM); }

fed_t randomFed(std::mt19937& rng, int zones)
{
    fed_t fed(DIM);
    for (int k = 0; k < zones; ++k) {
        const Matrix z = testing::randomZone(rng, DIM, 4, 4);
        fed_t one(zone_t(z.data(), DIM));
        fed.appendAll(one);
    }
    return fed;
}

TEST(FedProperties, SetAlgebraAgreesWithPointSets)
{
    std::mt19937 rng(77);
    // Constants are at most 4: beyond 12 every zone continues unchanged along each axis.
    const std::vector<Point> points = gridPoints(0.25, 12);
    for (int round = 0; round < 60; ++round) {
        const fed_t f = randomFed(rng, 1 + round % 4);
        const fed_t g = randomFed(rng, 1 + round % 3);
        fed_t difference = f;
        difference.subtract(g);
        fed_t intersection = f;
        intersection.intersectWith(g);
        std::vector<std::pair<const char*, fed_t>> sameSet;
        for (int mode = 0; mode < 3; ++mode) {
            fed_t reduced = f;
            reduced.mergeReduce(0, mode);
            sameSet.emplace_back("mergeReduce", reduced);
        }
        fed_t redundant = f;
        sameSet.emplace_back("removeRedundantZones", redundant.removeRedundantZones());
        fed_t complement = f;
        sameSet.emplace_back("reduceByComplement", complement.reduceByComplement());
        fed_t hull = f;
        sameSet.emplace_back("hullMerge", hull.hullMerge());
        fed_t partition = f;
        sameSet.emplace_back("partitionReduce", partition.partitionReduce());

        bool someInBoth = false, fInsideG = true, gInsideF = true;
        for (const Point& p : points) {
            const bool inF = in(f, p), inG = in(g, p);
            ASSERT_EQ(in(difference, p), inF && !inG) << p[1] << "," << p[2];
            ASSERT_EQ(in(intersection, p), inF && inG) << p[1] << "," << p[2];
            for (const auto& [name, fed] : sameSet) ASSERT_EQ(in(fed, p), inF) << name << " " << p[1] << "," << p[2];
            someInBoth = someInBoth || (inF && inG);
            fInsideG = fInsideG && (!inF || inG);
            gInsideF = gInsideF && (!inG || inF);
        }
        EXPECT_EQ(f.intersects(g), someInBoth);
        EXPECT_EQ(f.isSubsetOf(g), fInsideG);
        EXPECT_EQ(f.exactRelation(g), (fInsideG ? Subset : 0u) | (gInsideF ? Superset : 0u));
        EXPECT_EQ(f.exactRelation(g) == Equal, difference.isEmpty() && fed_t(g).subtract(f).isEmpty());
        const relation_t approx = f.approxRelation(g);
        EXPECT_EQ(approx & f.exactRelation(g), approx);  // never claims more than the truth
    }
}

// p can delay into the goal without meeting the bad set on the way (eighth steps are exact for
// quarter-grid points and integer constants).
bool reachesAvoiding(const fed_t& goal, const fed_t& bad, const Point& p)
{
    for (int k = 0; k <= 8 * 12; ++k) {
        const Point q = {0, p[1] + k / 8.0, p[2] + k / 8.0};
        if (in(bad, q)) return false;
        if (in(goal, q)) return true;
    }
    return false;
}

TEST(FedProperties, PastAvoidingAgreesWithPointSets)
{
    std::mt19937 rng(5);
    const std::vector<Point> points = gridPoints(0.25, 5);
    for (int round = 0; round < 40; ++round) {
        const fed_t goal = randomFed(rng, 1 + round % 2);
        const fed_t bad = randomFed(rng, 1 + round % 3);
        fed_t result = goal;
        result.pastAvoiding(bad);
        for (const Point& p : points)
            ASSERT_EQ(in(result, p), reachesAvoiding(goal, bad, p)) << round << ": " << p[1] << "," << p[2];
    }
}

TEST(FedProperties, InclusionInPastAvoidingAgreesWithPastAvoiding)
{
    // For a one-zone goal the states reaching it while avoiding every bad zone are exactly
    // pastAvoiding (checked against point sets above); the inclusion test must agree.
    std::mt19937 rng(16);
    int included = 0;
    for (int round = 0; round < 300; ++round) {
        const fed_t goal = randomFed(rng, 1);
        const fed_t bad = randomFed(rng, 1 + round % 3);
        fed_t reaching = goal;
        reaching.pastAvoiding(bad);
        // Candidates: pieces of what reaches the goal (so that inclusions are common),
        // sometimes widened by a random zone.
        fed_t candidate = reaching;
        if (round % 3 == 0) candidate.appendAll(*std::make_unique<fed_t>(randomFed(rng, 1)));
        const bool expected = candidate.isSubsetOf(reaching);
        included += expected ? 1 : 0;
        ASSERT_EQ(candidate.isIncludedInPastAvoiding(goal, bad), expected) << "round " << round;
    }
    EXPECT_GT(included, 100);
}

// --- Game operators --------------------------------------------------------------------------------

TEST(FedGame, PastAvoidingOnOneClock)
{
    const Names names;
    const fed_t goal = fedOf({interval(5, false, 5, false)});
    struct Case { zone_t bad; const char* text; };
    const Case cases[] = {
        {interval(2, false, 3, false), "(3<x && x<=5)"},
        {interval(2, false, 3, true), "(3<=x && x<=5)"},
    };
    for (const Case& c : cases) {
        fed_t result = goal;
        result.pastAvoiding(fed_t(c.bad));
        EXPECT_EQ(result.toString(names, false), c.text);
    }
    fed_t itself = goal;
    itself.pastAvoiding(itself);
    EXPECT_EQ(itself.toString(names, false), "false");
    fed_t equalBad = goal;
    equalBad.pastAvoiding(fedOf({interval(5, false, 5, false)}));
    EXPECT_EQ(equalBad.toString(names, false), "false");
    fed_t noBad = goal;
    noBad.pastAvoiding(fed_t(2));
    EXPECT_EQ(noBad.toString(names, false), "(x<=5)");
}

TEST(FedGame, DelayAvoidingAndInclusionInPastAvoiding)
{
    const Names names;
    const fed_t bad = fedOf({interval(2, false, 3, false)});
    fed_t start = fedOf({interval(0, false, 0, false)});
    ASSERT_TRUE(start.delayAvoiding(bad));
    EXPECT_EQ(start.toString(names, false), "(x<2)");
    fed_t inside = fedOf({interval(2, false, 2, false)});
    ASSERT_TRUE(inside.delayAvoiding(bad));
    EXPECT_TRUE(inside.isEmpty());
    // Before a strict lower bound the part avoiding the bad zone ends on a closed face outside
    // the start zone: the step's check fails and the federation is left as it was.
    fed_t closedFace = fedOf({interval(0, false, 0, false)});
    EXPECT_FALSE(closedFace.delayAvoiding(fedOf({interval(1, true, 2, false)})));
    EXPECT_EQ(closedFace.toString(names, false), "(x==0)");

    const fed_t goal = fedOf({interval(5, false, 5, false)});
    EXPECT_TRUE(fedOf({interval(4, false, 4, false)}).isIncludedInPastAvoiding(goal, bad));
    EXPECT_FALSE(fedOf({interval(1, false, 1, false)}).isIncludedInPastAvoiding(goal, bad));
    EXPECT_TRUE(fedOf({interval(1, false, 1, false)}).isIncludedInPastAvoiding(goal, fed_t(2)));

    fed_t subtractThenPast = fedOf({interval(0, false, 5, false)});
    subtractThenPast.pastAfterSubtractingZone(interval(3, false, 9, false));
    EXPECT_EQ(subtractThenPast.toString(names, false), "(x<3)");
    fed_t above = fedOf({interval(0, false, 5, false)});
    above.pastAfterSubtractingZone(interval(3, false, 4, false));  // the zone reaches above it
    EXPECT_EQ(above.toString(names, false), "(x<=5)");
}

TEST(FedGame, Boundaries)
{
    const Names names;
    EXPECT_EQ(fed_t::lowerBoundary(fedOf({interval(2, false, 4, false)})).toString(names, false), "(x==2)");
    EXPECT_TRUE(fed_t::lowerBoundary(fedOf({interval(2, true, 4, false)})).isEmpty());
    EXPECT_EQ(fed_t::lowerBoundary(fedOf({interval(0, false, 2, false), interval(1, false, 4, false)}))
                  .toString(names, false),
              "(x==0)");
    const fed_t one = fedOf({zone_t(testing::initial(1).data(), 1)});
    EXPECT_TRUE(fed_t::upperBoundary(one).isEmpty());
    EXPECT_EQ(fed_t::lowerBoundary(one).size(), 1u);
    EXPECT_TRUE(fed_t::pastOfLowerFaces(fedOf({interval(2, true, 4, false)})).isEmpty());
    EXPECT_EQ(fed_t::upperBoundary(fedOf({interval(2, false, 4, false)})).toString(names, false), "(x==4)");
}

TEST(FedGame, SplitExtrapolateAndAxis)
{
    const zone_t z = makeZone(3, {{1, 0, boundLE(8)}, {2, 0, boundLE(8)}});
    const diff_constraint_t diagonal[] = {{1, 2, boundLE(1)}};
    const int32_t max[] = {0, 10, 10};
    fed_t split = fedOf({z});
    split.splitExtrapolate(diagonal, diagonal + 1, max);
    for (const zone_t& piece : split) {
        const bool below = piece.bound(1, 2) <= boundLE(1);
        const bool above = piece.bound(2, 1) <= negateBound(boundLE(1));
        EXPECT_TRUE(below || above);
    }
    fed_t plain = fedOf({z});
    plain.splitExtrapolate(diagonal, diagonal, max);
    EXPECT_EQ(plain.size(), 1u);

    fed_t away = fedOf({makeZone(3, {{0, 2, boundLT(0)}})});
    EXPECT_EQ(away.restrictToClockAxis(1), 0);
    EXPECT_TRUE(away.isEmpty());
    fed_t axis = fedOf({makeZone(3, {{1, 0, boundLE(4)}})});
    EXPECT_EQ(axis.restrictToClockAxis(1), 4);
}

TEST(FedGame, InclusionInPastAvoidingDoesNotDependOnRepeatedBadZones)
{
    // Clocks x, y. A = goal = {y > 4, x <= 4, x < y}; the bad zone {x == 5, y >= 11} lies
    // ahead of no point of A that has not already reached the goal, so A is included.
    const zone_t goalZone = makeZone(3, {{0, 2, boundLT(-4)}, {1, 0, boundLE(4)}, {1, 2, boundLT(0)}});
    const zone_t badZone = makeZone(3, {{1, 0, boundLE(5)}, {0, 1, boundLE(-5)}, {0, 2, boundLE(-11)}});
    const fed_t goal = fedOf({goalZone});
    EXPECT_TRUE(goal.isIncludedInPastAvoiding(goal, fedOf({badZone})));
    EXPECT_TRUE(goal.isIncludedInPastAvoiding(goal, fedOf({badZone, badZone})));
    EXPECT_TRUE(goal.isIncludedInPastAvoiding(goal, fedOf({badZone, badZone, badZone})));
}

// --- Delay windows -----------------------------------------------------------------------------------

TEST(FedValuations, DelayWindows)
{
    const double one[] = {0, 1};
    struct Case { fed_t fed; double minDelay, maxDelay; };
    const Case cases[] = {
        {fedOf({interval(2, false, 3, false), interval(3, false, 5, false)}), 1, 4},
        {fedOf({interval(2, false, 3, false), interval(4, false, 5, false)}), 1, 2},
        // A point zone closes the strict end of the zone before it: the window ends on it.
        {fedOf({interval(1, false, 3, true), interval(3, false, 3, false)}), 0, 2},
    };
    for (const Case& c : cases) {
        double minDelay, maxDelay, lower, upper;
        bool lowerStrict, upperStrict;
        ASSERT_TRUE(c.fed.delayWindow(one, 2, &minDelay, &maxDelay, &lower, &lowerStrict, &upper, &upperStrict));
        EXPECT_EQ(minDelay, c.minDelay);
        EXPECT_EQ(maxDelay, c.maxDelay);
        EXPECT_EQ(lower, c.minDelay);
        EXPECT_FALSE(lowerStrict);
        EXPECT_EQ(upper, c.maxDelay);
        EXPECT_FALSE(upperStrict);
    }
    const fed_t open = fedOf({interval(1, false, 3, true)});
    double minDelay, maxDelay, lower, upper;
    bool lowerStrict, upperStrict;
    ASSERT_TRUE(open.delayWindow(one, 2, &minDelay, &maxDelay, &lower, &lowerStrict, &upper, &upperStrict));
    EXPECT_EQ(minDelay, 0);
    EXPECT_DOUBLE_EQ(maxDelay, 2 - 2e-6);
    EXPECT_EQ(upper, 2);
    EXPECT_TRUE(upperStrict);

    EXPECT_FALSE(fed_t(2).delayWindow(one, 2, &minDelay, &maxDelay));
    EXPECT_EQ(maxDelay, 0);
    double point[2];
    try {
        fed_t(2).getValuation(point, 2);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty federations");
    }
    const fed_t unbounded = fedOf({makeZone(2, {{0, 1, boundLE(-2)}})});
    ASSERT_TRUE(unbounded.delayWindow(one, 2, &minDelay, &maxDelay, &lower, &lowerStrict, &upper, &upperStrict));
    EXPECT_TRUE(std::isinf(maxDelay));
    EXPECT_TRUE(upperStrict);
}

TEST(FedValuations, DelayWindowContinuesAcrossPiecesThatMeet)
{
    // The union is what counts: where one piece ends on a bound and the next starts on it
    // (one end closed, the other open), the window goes on.
    struct Case { const char* name; double start; fed_t fed; };
    const Case cases[] = {
        {"closed then open", 0, fedOf({interval(0, false, 1, false), makeZone(2, {{0, 1, boundLT(-1)}})})},
        {"open then closed", 2.25, fedOf({interval(0, false, 4, true), makeZone(2, {{0, 1, boundLE(-4)}})})},
        {"open then closed, listed last first", 2.25,
         fedOf({makeZone(2, {{0, 1, boundLE(-4)}}), interval(0, false, 4, true)})},
        {"open, the point, then open", 0.5,
         fedOf({makeZone(2, {{0, 1, boundLT(-1)}}), interval(1, false, 1, false), interval(0, false, 1, true)})},
    };
    for (const Case& c : cases) {
        const double point[] = {0, c.start};
        double minDelay, maxDelay, lower, upper;
        bool lowerStrict, upperStrict;
        ASSERT_TRUE(c.fed.delayWindow(point, 2, &minDelay, &maxDelay, &lower, &lowerStrict, &upper, &upperStrict))
            << c.name;
        EXPECT_EQ(minDelay, 0) << c.name;
        EXPECT_TRUE(std::isinf(maxDelay)) << c.name << ": " << maxDelay;
        EXPECT_TRUE(std::isinf(upper)) << c.name;
        EXPECT_TRUE(upperStrict) << c.name;
    }
    // Bounded pieces: {1 <= x <= 2, 2 < x < 3, 3 <= x <= 5} from x = 1 reaches 5, closed.
    const fed_t chain = fedOf({interval(1, false, 2, false), interval(2, true, 3, true), interval(3, false, 5, false)});
    const double one[] = {0, 1};
    double minDelay, maxDelay, lower, upper;
    bool lowerStrict, upperStrict;
    ASSERT_TRUE(chain.delayWindow(one, 2, &minDelay, &maxDelay, &lower, &lowerStrict, &upper, &upperStrict));
    EXPECT_EQ(maxDelay, 4);
    EXPECT_EQ(upper, 4);
    EXPECT_FALSE(upperStrict);
    // A gap of one point still ends the window: {x < 2, x > 2} from x = 1 stops below 2.
    const fed_t gap = fedOf({interval(0, false, 2, true), makeZone(2, {{0, 1, boundLT(-2)}})});
    ASSERT_TRUE(gap.delayWindow(one, 2, &minDelay, &maxDelay, &lower, &lowerStrict, &upper, &upperStrict));
    EXPECT_LT(maxDelay, 1);
    EXPECT_EQ(upper, 1);
    EXPECT_TRUE(upperStrict);
}

// --- Keyed table -------------------------------------------------------------------------------------

TEST(KeyedFed, OverlapsAndGrowth)
{
    const auto sample = [] { return fedOf({interval(0, false, 2, false), interval(5, false, 6, false)}); };
    for (bool keepOverlaps : {false, true}) {
        keyed_fed_t table(2, keepOverlaps);
        fed_t first = sample();
        table.add(1, first);
        EXPECT_TRUE(first.isEmpty());
        EXPECT_EQ(table.capacity(), 2u);
        fed_t second = sample();
        table.add(2, second);
        EXPECT_TRUE(second.isEmpty());
        EXPECT_EQ(table.capacity(), keepOverlaps ? 4u : 2u);
        EXPECT_EQ(table.get(2).isEmpty(), !keepOverlaps);
        EXPECT_EQ(table.get(1).exactRelation(sample()), Equal);
        EXPECT_EQ(keyed_fed_t::zoneCount(table.table()), keepOverlaps ? 4u : 2u);
    }
}

TEST(KeyedFed, KeyZeroIsReducedAndSharingCopies)
{
    keyed_fed_t table(2, true);
    fed_t empty(2);
    table.add(7, empty);
    EXPECT_TRUE(table.hasTable());
    EXPECT_EQ(table.capacity(), 2u);
    fed_t a = fedOf({interval(0, false, 2, false)});
    table.add(1, a);
    keyed_fed_t snapshot = table;
    fed_t again = fedOf({interval(0, false, 2, false)});
    table.add(0, again);  // key 0 is reduced by everything stored
    EXPECT_TRUE(table.get(0).isEmpty());
    fed_t more = fedOf({interval(3, false, 4, false)});
    table.add(3, more);
    EXPECT_FALSE(table.get(3).isEmpty());
    EXPECT_TRUE(snapshot.get(3).isEmpty());
    // Keys colliding modulo the capacity are probed across the wrap.
    keyed_fed_t probing(2, true);
    for (uint32_t key : {3u, 7u, 11u}) {
        fed_t f = fedOf({interval(static_cast<int>(key), false, static_cast<int>(key) + 1, false)});
        probing.add(key, f);
    }
    for (uint32_t key : {3u, 7u, 11u}) EXPECT_EQ(probing.get(key).size(), 1u) << key;
    EXPECT_TRUE(probing.get(15).isEmpty());
}

TEST(KeyedFed, KeysBeyondThirtyTwoBitsAreFoundByTheirWholeValue)
{
    // Action keys are addresses divided by four: 64-bit values whose low bits may repeat.
    const uint64_t high = (uint64_t{1} << 40) + 5;
    keyed_fed_t table(2, true);
    fed_t f = fedOf({interval(1, false, 2, false)});
    table.add(high, f);
    EXPECT_EQ(table.get(high).size(), 1u);
    EXPECT_TRUE(table.get(5).isEmpty());
}

TEST(FedRelations, OperandsOfAnotherDimensionAreDifferent)
{
    fed_t two(2), three(3);
    two.setInit();
    three.setInit();
    const fed_t emptyTwo(2), emptyThree(3);
    const zone_t zoneThree = three.front();
    for (const fed_t* f : {static_cast<const fed_t*>(&two), &emptyTwo}) {
        EXPECT_EQ(f->exactRelation(three), Different);
        EXPECT_EQ(f->exactRelation(emptyThree), Different);
        EXPECT_EQ(f->approxRelation(three), Different);
        EXPECT_EQ(f->approxRelation(emptyThree), Different);
        EXPECT_EQ(f->approxRelationZone(zoneThree), Different);
        EXPECT_EQ(f->approxRelationZone(zone_t::empty(3)), Different);
        EXPECT_EQ(f->approxRelationDbmChecked(zoneThree.bounds(), 3), Different);
        EXPECT_EQ(f->exactRelationZone(zoneThree), Different);
        EXPECT_EQ(f->exactRelationDbm(zoneThree.bounds(), 3), Different);
        EXPECT_FALSE(f->hasEqualZone(zoneThree));
        EXPECT_FALSE(f->hasEqualZone(zone_t::empty(3)));
        EXPECT_FALSE(f->hasEqualDbm(zoneThree.bounds(), 3));
    }
    EXPECT_TRUE(emptyTwo.isSubsetOf(emptyThree));
    EXPECT_TRUE(emptyTwo.isSubsetOf(three));
    EXPECT_TRUE(emptyTwo.hasEqualZone(zone_t::empty(2)));
}

// --- Game operators: restriction, raw matrices, subtract-then-past, split extrapolation ----------

// p lies in the restriction and can delay into the goal without meeting the bad set.
bool reachesAvoidingWithin(const fed_t& goal, const fed_t& bad, const Matrix& restriction, const Point& p)
{
    return bm_containsRealPoint(restriction.data(), DIM, p.data()) && reachesAvoiding(goal, bad, p);
}

TEST(FedProperties, RestrictedPastAvoidingStaysWithinTheRestriction)
{
    std::mt19937 rng(17);
    const std::vector<Point> points = gridPoints(0.25, 5);
    for (int round = 0; round < 60; ++round) {
        // The restriction is an invariant that the goal satisfies; a convex one keeps every
        // delay path from a state inside it to the goal inside it as well.
        const Matrix restriction = testing::randomZone(rng, DIM, 2, 4);
        fed_t goal = randomFed(rng, 1 + round % 2);
        goal.intersectWithDbm(restriction.data());
        const fed_t bad = randomFed(rng, round % 3);
        fed_t result = goal;
        result.pastAvoiding(bad, restriction.data());
        for (const Point& p : points)
            ASSERT_EQ(in(result, p), reachesAvoidingWithin(goal, bad, restriction, p))
                << round << ": " << p[1] << "," << p[2];
        if (bad.size() != 1) continue;
        fed_t viaMatrix = goal;
        viaMatrix.pastAvoidingDbm(bad.front().bounds(), DIM, restriction.data());
        EXPECT_EQ(viaMatrix.exactRelation(result), Equal) << round;
    }
}

TEST(FedGame, SubtractThenPast)
{
    const Names names;
    struct Case { std::vector<zone_t> subtrahend; const char* text; };
    const Case cases[] = {
        {{interval(3, false, 9, false)}, "(x<3)"},
        {{interval(3, false, 4, false)}, "(x<=5)"},                            // lies below the zone: kept
        {{interval(0, false, 9, false)}, "false"},                             // emptied: no past step
        {{interval(3, false, 4, false), interval(1, false, 7, false)}, "(x<1)"},
        {{}, "(x<=5)"},
    };
    for (const Case& c : cases) {
        fed_t subtrahend(2);
        for (const zone_t& z : c.subtrahend) {
            fed_t one(z);
            subtrahend.appendAll(one);
        }
        fed_t viaFed = fedOf({interval(0, false, 5, false)});
        viaFed.pastAfterSubtracting(subtrahend);
        EXPECT_EQ(viaFed.toString(names, false), c.text);
        if (c.subtrahend.size() != 1) continue;
        fed_t viaMatrix = fedOf({interval(0, false, 5, false)});
        viaMatrix.pastAfterSubtractingDbm(c.subtrahend[0].bounds());
        EXPECT_EQ(viaMatrix.toString(names, false), c.text);
    }
}

TEST(FedGame, SplitExtrapolateWithoutDiagonalsIsExtrapolationAndReduction)
{
    const int32_t max[] = {0, 3, 3};
    const fed_t source = fedOf({makeZone(3, {{1, 0, boundLE(5)}, {0, 1, boundLE(-4)}, {2, 0, boundLE(1)}}),
                                makeZone(3, {{1, 0, boundLE(9)}, {0, 1, boundLE(-6)}, {2, 0, boundLE(1)}}),
                                makeZone(3, {{2, 0, boundLE(2)}, {0, 2, boundLE(-2)}, {1, 0, boundLE(1)}})});
    fed_t split = source;
    split.splitExtrapolate(nullptr, nullptr, max);
    fed_t expected = source;
    expected.extrapolateMaxDiagonal(max).mergeReduce(0, 0);
    EXPECT_EQ(split.size(), expected.size());
    EXPECT_EQ(split.exactRelation(expected), Equal);
    EXPECT_EQ(split.size(), 2u);  // the first two zones become the same x > 3 zone

    fed_t empty(3);
    const diff_constraint_t diagonal[] = {{1, 2, boundLE(1)}};
    EXPECT_TRUE(empty.splitExtrapolate(diagonal, diagonal + 1, max).isEmpty());
}

TEST(FedGame, RestrictToClockAxisReturnsTheLoosestConstant)
{
    struct Case { fed_t fed; int32_t largest; std::size_t zones; };
    const Case cases[] = {
        {fedOf({makeZone(3, {{1, 0, boundLE(4)}}), makeZone(3, {{1, 0, boundLT(7)}, {0, 1, boundLE(-5)}})}), 7, 2},
        {fedOf({makeZone(3, {{0, 1, boundLE(-2)}})}), CONSTANT_INFINITY, 1},
        {fedOf({makeZone(3, {{0, 2, boundLT(0)}}), makeZone(3, {{1, 0, boundLE(3)}})}), 3, 1},
        {fed_t(3), 0, 0},
    };
    for (const Case& c : cases) {
        fed_t fed = c.fed;
        EXPECT_EQ(fed.restrictToClockAxis(1), c.largest);
        EXPECT_EQ(fed.size(), c.zones);
        for (const zone_t& z : fed) EXPECT_EQ(z.bound(2, 0), BOUND_LE_ZERO);
    }
}

// Empty federations and dimension 1: every game operator answers without touching a zone.
TEST(FedGame, EmptyAndDimensionOneInputs)
{
    for (cindex_t n : {1u, 2u, 3u}) {
        const fed_t empty(n);
        fed_t whole(n);
        whole.setInit();
        ASSERT_EQ(whole.size(), 1u);
        const std::vector<int32_t> max(n, 2);

        fed_t goal = empty;
        EXPECT_TRUE(goal.pastAvoiding(whole).isEmpty()) << n;
        goal = whole;
        EXPECT_TRUE(goal.pastAvoiding(fed_t(whole)).isEmpty()) << n;
        goal = whole;
        EXPECT_EQ(goal.pastAvoiding(empty).size(), 1u) << n;
        goal = whole;
        EXPECT_TRUE(goal.pastAvoidingDbm(whole.front().bounds(), n).isEmpty()) << n;

        fed_t forward = empty;
        EXPECT_TRUE(forward.delayAvoiding(whole));
        EXPECT_TRUE(forward.isEmpty());
        forward = whole;
        EXPECT_TRUE(forward.delayAvoiding(empty));
        EXPECT_EQ(forward.size(), 1u);

        EXPECT_TRUE(empty.isIncludedInPastAvoiding(whole, empty));
        EXPECT_FALSE(whole.isIncludedInPastAvoiding(empty, empty));
        EXPECT_TRUE(whole.isIncludedInPastAvoiding(whole, empty));

        EXPECT_TRUE(fed_t::lowerBoundary(empty).isEmpty());
        EXPECT_TRUE(fed_t::upperBoundary(empty).isEmpty());
        EXPECT_TRUE(fed_t::pastOfLowerFaces(empty).isEmpty());
        EXPECT_EQ(fed_t::upperBoundary(whole).isEmpty(), true) << n;  // no finite upper bound / no clock
        EXPECT_EQ(fed_t::lowerBoundary(whole).isEmpty(), false) << n;

        fed_t subtracted = empty;
        EXPECT_TRUE(subtracted.pastAfterSubtracting(whole).isEmpty());
        EXPECT_TRUE(subtracted.pastAfterSubtractingZone(whole.front()).isEmpty());
        EXPECT_TRUE(subtracted.pastAfterSubtractingDbm(whole.front().bounds()).isEmpty());

        fed_t split = whole;
        EXPECT_EQ(split.splitExtrapolate(nullptr, nullptr, max.data()).size(), 1u);
        fed_t axis = empty;
        EXPECT_EQ(axis.restrictToClockAxis(0), 0);
    }
}

TEST(FedOperations, IndexedConstraintsGoThroughTheClockTable)
{
    const Names names;
    const cindex_t table[] = {0, 2, 1};  // constraint clock 1 is clock 2 of the federation
    struct Case { std::vector<diff_constraint_t> constraints; bool nonEmpty; const char* text; };
    const Case cases[] = {
        {{{1, 0, boundLE(3)}}, true, "(y<=3) || (x<=1 && y<=3)"},
        {{{1, 0, boundLE(3)}, {2, 0, boundLE(1)}}, true, "(x<=1 && y<=3) || (x<=1 && y<=3)"},
        {{{1, 0, boundLE(3)}, {0, 1, boundLT(-5)}}, false, "false"},
    };
    for (const Case& c : cases) {
        fed_t fed = fedOf({makeZone(3, {}), makeZone(3, {{1, 0, boundLE(1)}})});
        EXPECT_EQ(fed.addConstraintsIndexed(table, c.constraints), c.nonEmpty);
        EXPECT_EQ(fed.toString(names, false), c.text);
    }
}

// --- Valuations: dimension 1, strict entries, partial outputs, chained backward delays ----------

TEST(FedValuations, EarliestEntryDelayWithoutClocks)
{
    fed_t one(1);
    one.setInit();
    const double origin[] = {0};
    struct Case { const fed_t* fed; bool found; double delay; bool strict; };
    const fed_t empty(1);
    const Case cases[] = {{&one, true, 0, false}, {&empty, false, INFINITY, true}};
    for (const Case& c : cases) {
        double delay = -1, bound = -1;
        bool strict = !c.strict;
        EXPECT_EQ(c.fed->earliestEntryDelay(origin, 1, &delay, &bound, &strict), c.found);
        EXPECT_EQ(delay, c.delay);
        EXPECT_EQ(bound, c.delay);
        EXPECT_EQ(strict, c.strict);
    }
    double minDelay, maxDelay, lower, upper;
    bool lowerStrict, upperStrict;
    ASSERT_TRUE(one.delayWindow(origin, 1, &minDelay, &maxDelay, &lower, &lowerStrict, &upper, &upperStrict));
    EXPECT_EQ(minDelay, 0);
    EXPECT_TRUE(std::isinf(maxDelay));
    EXPECT_TRUE(std::isinf(upper));
    EXPECT_TRUE(upperStrict);
}

TEST(FedValuations, DelayWindowBoundsAndPartialOutputs)
{
    const double zero[] = {0, 0};
    const fed_t open = fedOf({interval(2, true, 5, false)});
    double minDelay, maxDelay, lower, upper;
    bool lowerStrict, upperStrict;
    ASSERT_TRUE(open.delayWindow(zero, 2, &minDelay, &maxDelay, &lower, &lowerStrict, &upper, &upperStrict));
    EXPECT_EQ(minDelay, base::nextDoubleUp(2, 2e-6).value);
    EXPECT_EQ(maxDelay, 5);
    EXPECT_EQ(lower, 2);
    EXPECT_TRUE(lowerStrict);
    EXPECT_EQ(upper, 5);
    EXPECT_FALSE(upperStrict);

    // Without the lower outputs the upper ones keep the minimal delay: the loop does not report.
    ASSERT_TRUE(open.delayWindow(zero, 2, &minDelay, &maxDelay, nullptr, nullptr, &upper, &upperStrict));
    EXPECT_EQ(maxDelay, 5);
    EXPECT_EQ(upper, minDelay);
    EXPECT_FALSE(upperStrict);

    // Entering through a strict lower bound and passing on into a zone with a strict upper
    // bound: the window ends one step below it, reported as that bound, strict.
    const fed_t chain = fedOf({interval(2, true, 3, false), interval(3, false, 5, true)});
    ASSERT_TRUE(chain.delayWindow(zero, 2, &minDelay, &maxDelay, &lower, &lowerStrict, &upper, &upperStrict));
    EXPECT_EQ(minDelay, base::nextDoubleUp(2, 2e-6).value);
    EXPECT_EQ(maxDelay, 3 + base::nextDoubleDown(2, 2e-6).value);
    EXPECT_EQ(upper, 5);
    EXPECT_TRUE(upperStrict);
    double onlyDelay = -1;
    EXPECT_TRUE(fedOf({interval(0, false, 1, false)}).earliestEntryDelay(zero, 2, &onlyDelay));
    EXPECT_EQ(onlyDelay, 0);
}

TEST(FedValuations, BackwardDelays)
{
    double five[] = {0, 5};
    struct Case { fed_t fed; double limit; double delay; bool positive; double chained; };
    const Case cases[] = {
        {fedOf({interval(3, false, 6, false), interval(1, false, 3, false)}), 10, 4, true, 2},
        {fedOf({interval(3, false, 6, false), interval(0, false, 3, false)}), 10, 5, true, 3},
        {fedOf({interval(3, true, 6, false)}), 10, base::nextDoubleDown(2, 2e-6).value, true, 1.5},
        {fedOf({interval(0, false, 6, false)}), 1, 1, true, 5},
        {fedOf({interval(5, false, 6, false)}), 10, 0, false, 0},
        {fedOf({interval(6, false, 7, false)}), 10, 0, false, 0},
        {fed_t(2), 10, 0, false, 0},
    };
    for (const Case& c : cases) {
        double delay = -1;
        EXPECT_EQ(c.fed.maxBackwardDelay(five, 2, &delay, c.limit), c.positive);
        EXPECT_EQ(delay, c.delay);
        EXPECT_EQ(c.fed.maxBackwardDelayChained(five, 2), c.chained);
    }
    fed_t one(1);
    one.setInit();
    double origin[] = {0};
    double delay = 0;
    EXPECT_TRUE(one.maxBackwardDelay(origin, 1, &delay, INFINITY));
    EXPECT_TRUE(std::isinf(delay));
    EXPECT_EQ(one.maxBackwardDelayChained(origin, 1), 0);
}

// --- Keyed table: growth points, appending under a key, small-form set-up --------------------------

TEST(KeyedFed, StoredZonesKeepTheOrderTheyWereAddedIn)
{
    // Merge-reducing the new zones reduces the added list itself (nothing merges here), so the
    // entry lists the zones as they came, whether or not they were reduced by the stored ones
    // (nothing is stored yet).
    const Names names;
    struct Case { bool keepOverlaps; uint64_t key; };
    for (const Case c : {Case{false, 1}, Case{true, 1}, Case{true, 0}, Case{false, 0}}) {
        keyed_fed_t table(2, c.keepOverlaps);
        fed_t added = fedOf({interval(0, false, 2, false), interval(5, false, 6, false)});
        const fed_t sharer = c.key == 1 ? added : fed_t(2);  // another handle on the added list
        table.add(c.key, added);
        EXPECT_TRUE(added.isEmpty());
        EXPECT_EQ(table.get(static_cast<uint32_t>(c.key)).toString(names, false),
                  "(x<=2) || (5<=x && x<=6)")
            << c.keepOverlaps << " " << c.key;
        // The added list itself moves into the union; being shared with the entry, it is
        // copied, which reverses it.
        EXPECT_EQ(table.table()->all.toString(names, false), "(5<=x && x<=6) || (x<=2)");
        EXPECT_EQ(sharer.size(), c.key == 1 ? 2u : 0u);
    }
}

TEST(KeyedFed, GrowsWhenMoreThanThreeQuartersFull)
{
    keyed_fed_t table(2, false);
    const std::size_t capacities[] = {2, 4, 4, 8, 8, 8, 16, 16};
    for (uint32_t key = 0; key < 8; ++key) {
        fed_t f = fedOf({interval(static_cast<int>(3 * key), false, static_cast<int>(3 * key) + 1, false)});
        table.add(key + 1, f);
        EXPECT_EQ(table.capacity(), capacities[key]) << key;
        EXPECT_EQ(table.table()->count, key + 1);
    }
    for (uint32_t key = 0; key < 8; ++key) EXPECT_EQ(table.get(key + 1).size(), 1u) << key;
    EXPECT_EQ(keyed_fed_t::zoneCount(table.table()), 8u);
}

TEST(KeyedFed, AddingUnderAKeyAgainMergesTheNewZones)
{
    const Names names;
    keyed_fed_t table(2, false);
    fed_t first = fedOf({interval(0, false, 2, false)});
    table.add(5, first);
    fed_t second = fedOf({interval(1, false, 4, false), interval(6, false, 7, false)});
    table.add(5, second);
    EXPECT_TRUE(second.isEmpty());
    EXPECT_EQ(table.table()->count, 1u);
    EXPECT_EQ(table.get(5).exactRelation(fedOf({interval(0, false, 4, false), interval(6, false, 7, false)})),
              Equal);
    EXPECT_EQ(table.table()->all.exactRelation(table.get(5)), Equal);
    keyed_fed_t::internAll(table);
    for (const zone_t& z : table.get(5)) EXPECT_TRUE(z.body()->isInterned());

    keyed_fed_t small(3, false);
    keyed_fed_t::internAll(small);
    EXPECT_FALSE(small.hasTable());
    fed_t nothing(3);
    small.add(0, nothing);
    ASSERT_TRUE(small.hasTable());
    EXPECT_EQ(small.dimension(), 3u);
    EXPECT_EQ(small.table()->count, 0u);
    EXPECT_EQ(small.get(0).dimension(), 3u);
}

}  // namespace
}  // namespace dbm
