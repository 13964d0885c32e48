// Conversion between zones and diagrams: single zones, the inclusion test and the round
// trip of federations the way the game engine does it.

#include "cdd/cdd.h"
#include "cdd/test_support.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/mingraph.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using cdd_test::PackageTest;

namespace {

using Zone = std::vector<dbm::raw_t>;

Zone initialZone(std::uint32_t n)
{
    Zone z(static_cast<std::size_t>(n) * n);
    bm_makeInitial(z.data(), n);
    return z;
}

// 1 <= x1 <= 3 in dimension 2.
Zone oneToThree()
{
    Zone z = initialZone(2);
    bm_addConstraint(z.data(), 2, 0, 1, dbm::boundLE(-1));
    bm_addConstraint(z.data(), 2, 1, 0, dbm::boundLE(3));
    return z;
}

using Zones = PackageTest;

TEST_F(Zones, ZoneBecomesOnePathOfItsMinimalConstraints)
{
    dd_addClocks(2);
    const Zone z = oneToThree();
    const cdd_t d = cdd_t::fromZone(z.data(), 2);
    ASSERT_FALSE(d.isNull());
    ASSERT_EQ(dd_level(d.handle()), 0);
    EXPECT_FALSE(dd_isNegated(d.handle()));
    const cdd_node_t* n = dd_node(d.handle());
    ASSERT_EQ(dd_nodeEdgeCount(n), 3);
    const cdd_edge_t* e = dd_edges(n);
    EXPECT_EQ(e[0].child, FALSE);
    EXPECT_EQ(e[0].bound, 2);
    EXPECT_EQ(e[1].child, TRUE);
    EXPECT_EQ(e[1].bound, 7);
    EXPECT_EQ(e[2].child, FALSE);
    EXPECT_EQ(e[2].bound, 0x7ffffffe);

    const Zone unit = initialZone(1);
    EXPECT_EQ(dd_fromZone(unit.data(), 1), TRUE);
}

// The path from a zone has one node per pair with a minimal-graph constraint, in level
// order: {FALSE up to the lower bound}, {the rest of the path up to the upper bound},
// {FALSE above}, each part present when that bound is in the minimal graph.
TEST_F(Zones, PathNodesCarryTheMinimalBoundsInLevelOrder)
{
    dd_addClocks(3);
    struct row_t
    {
        const char* what;
        std::uint32_t n;
        std::vector<std::tuple<std::uint32_t, std::uint32_t, dbm::raw_t>> constraints;
    };
    const row_t rows[] = {
        {"x1 >= 1", 2, {{0, 1, dbm::boundLE(-1)}}},
        {"x1 > 1, x1 < 4", 2, {{0, 1, dbm::boundLT(-1)}, {1, 0, dbm::boundLT(4)}}},
        {"x1 < 4, x2 - x1 <= 1, x2 >= 2", 3,
         {{1, 0, dbm::boundLT(4)}, {2, 1, dbm::boundLE(1)}, {0, 2, dbm::boundLE(-2)}}},
        {"x2 - x1 in [-1, 1]", 3, {{2, 1, dbm::boundLE(1)}, {1, 2, dbm::boundLE(1)}}},
        {"x1 = x2 = 2", 3, {{1, 0, dbm::boundLE(2)}, {0, 1, dbm::boundLE(-2)}, {2, 1, dbm::boundLE(0)},
                            {1, 2, dbm::boundLE(0)}}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        const std::uint32_t n = row.n;
        Zone z = initialZone(n);
        for (const auto& [i, j, b] : row.constraints)
            ASSERT_TRUE(bm_addConstraint(z.data(), n, i, j, b));
        const auto at = [&](std::int32_t i, std::int32_t j) { return z[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)]; };
        std::vector<std::uint32_t> bits((n * n + 31) / 32);
        bm_analyseMinGraph(z.data(), n, bits.data());
        const auto minimal = [&](std::int32_t i, std::int32_t j) {
            const std::uint32_t k = static_cast<std::uint32_t>(i) * n + static_cast<std::uint32_t>(j);
            return (bits[k / 32] >> (k % 32) & 1u) != 0;
        };

        const cdd_t d = cdd_t::fromZone(z.data(), n);
        cdd_handle_t c = d.handle();
        for (std::int32_t level = 0; level < dd_levelCount(); ++level) {
            const cdd_level_t info = dd_levelInfo(level);
            if (info.i >= static_cast<std::int32_t>(n))
                continue;
            const bool lower = minimal(info.j, info.i), upper = minimal(info.i, info.j);
            if (!lower && !upper)
                continue;
            ASSERT_FALSE(dd_isTerminal(c));
            ASSERT_EQ(dd_level(c), level);
            // The edges as the caller sees them (the handle's negation applied).
            const bool s = dd_isNegated(c);
            const cdd_node_t* node = dd_node(c);
            std::vector<cdd_edge_t> seen(dd_edges(node), dd_edges(node) + dd_nodeEdgeCount(node));
            for (cdd_edge_t& e : seen)
                e.child ^= s ? 1u : 0u;
            std::vector<std::pair<bool, dbm::raw_t>> expected;  // child is FALSE?, bound
            if (lower)
                expected.push_back({true, 1 - at(info.j, info.i)});
            expected.push_back({false, upper ? at(info.i, info.j) : CDD_INFINITY});
            if (upper)
                expected.push_back({true, CDD_INFINITY});
            ASSERT_EQ(seen.size(), expected.size());
            const std::size_t onPath = lower ? 1 : 0;
            for (std::size_t k = 0; k < seen.size(); ++k) {
                EXPECT_EQ(seen[k].bound, expected[k].second) << k;
                if (expected[k].first) {
                    EXPECT_EQ(seen[k].child, FALSE) << k;
                }
            }
            c = seen[onPath].child;
        }
        EXPECT_EQ(c, TRUE);
        Zone out(static_cast<std::size_t>(n) * n);
        EXPECT_EQ(dd_extractZone(d.handle(), out.data(), n), FALSE);
        EXPECT_EQ(bm_relation(out.data(), z.data(), n), dbm::Equal);
    }
}

// Zones come out in the order of the first path that avoids FALSE: the lowest interval
// first.
TEST_F(Zones, ZonesAreExtractedLowestIntervalFirst)
{
    dd_addClocks(2);
    const auto band = [](int lo, int hi) {
        Zone z = initialZone(2);
        bm_addConstraint(z.data(), 2, 0, 1, dbm::boundLE(-lo));
        bm_addConstraint(z.data(), 2, 1, 0, dbm::boundLE(hi));
        return z;
    };
    const Zone bands[] = {band(6, 7), band(0, 1), band(3, 4)};
    cdd_t u = cdd_t::fromNode(FALSE);
    for (const Zone& z : bands) {
        const cdd_t d = cdd_t::fromZone(z.data(), 2);
        u = cdd_t::fromNode(dd_reduce(dd_apply(u.handle() ^ 1, d.handle() ^ 1, CDD_AND) ^ 1));
    }
    for (const Zone& expected : {bands[1], bands[2], bands[0]}) {
        Zone out(4);
        u = cdd_t::fromNode(dd_extractZone(u.handle(), out.data(), 2));
        u = cdd_t::fromNode(dd_reduce(u.handle()));
        EXPECT_EQ(bm_relation(out.data(), expected.data(), 2), dbm::Equal);
    }
    EXPECT_EQ(u.handle(), FALSE);
}

TEST_F(Zones, ExtractingTheOnlyZoneLeavesFalse)
{
    dd_addClocks(3);
    Zone z = initialZone(3);
    bm_addConstraint(z.data(), 3, 1, 0, dbm::boundLT(4));
    bm_addConstraint(z.data(), 3, 2, 1, dbm::boundLE(1));
    bm_addConstraint(z.data(), 3, 0, 2, dbm::boundLE(-2));
    const cdd_t d = cdd_t::fromZone(z.data(), 3);
    Zone out(9);
    EXPECT_EQ(dd_extractZone(d.handle(), out.data(), 3), FALSE);
    EXPECT_EQ(bm_relation(out.data(), z.data(), 3), dbm::Equal);
}

TEST_F(Zones, FalseHoldsNoZoneToExtract)
{
    dd_addClocks(3);
    dd_addTerminals(1);
    for (const cdd_handle_t none : {FALSE, dd_extraTerminal(0) ^ 1}) {
        Zone out = initialZone(3);
        EXPECT_EQ(dd_extractZone(none, out.data(), 3), FALSE);
        EXPECT_TRUE(bm_isEmpty(out.data(), 3));
    }
}

TEST_F(Zones, InclusionOfZones)
{
    dd_addClocks(3);
    const Zone small = oneToThree();
    Zone in3 = initialZone(3), wide = initialZone(3);
    bm_addConstraint(in3.data(), 3, 0, 1, dbm::boundLE(-1));
    bm_addConstraint(in3.data(), 3, 1, 0, dbm::boundLE(3));
    bm_addConstraint(wide.data(), 3, 1, 0, dbm::boundLE(5));
    const cdd_t d = cdd_t::fromNode(dd_upperBound(dd_pairLevel(1, 0), dbm::boundLE(4)));
    EXPECT_EQ(dd_containsZone(d.handle(), in3.data(), 3), 1);
    EXPECT_EQ(dd_containsZone(d.handle(), wide.data(), 3), 0);
    EXPECT_EQ(dd_containsZone(TRUE, wide.data(), 3), 1);
    EXPECT_EQ(dd_containsZone(FALSE, in3.data(), 3), 0);
    // A level of clock 2 is beyond a zone of dimension 2.
    const cdd_t far = cdd_t::fromNode(dd_upperBound(dd_pairLevel(2, 0), dbm::boundLE(4)));
    EXPECT_EQ(dd_containsZone(far.handle(), small.data(), 2), 0);
}

TEST_F(Zones, ContradictoryFirstPathOfAnUnreducedDiagramIsSkipped)
{
    dd_addClocks(3);
    // x1 <= 2, then x2 <= 3, then x2 - x1 > 5 on the first path: no valuation.
    const cdd_edge_t low[] = {{FALSE, dbm::boundLE(5), 0}, {TRUE, CDD_INFINITY, 0}};
    const cdd_t bottom = cdd_t::fromNode(dd_makeNode(dd_pairLevel(2, 1), low, 2));
    const cdd_edge_t mid[] = {{bottom.handle(), dbm::boundLE(3), 0}, {FALSE, CDD_INFINITY, 0}};
    const cdd_t middle = cdd_t::fromNode(dd_makeNode(dd_pairLevel(2, 0), mid, 2));
    const cdd_edge_t topEdges[] = {{middle.handle(), dbm::boundLE(2), 0}, {TRUE, CDD_INFINITY, 0}};
    const cdd_t top = cdd_t::fromNode(dd_makeNode(dd_pairLevel(1, 0), topEdges, 2));
    Zone out(9);
    const cdd_t rest = cdd_t::fromNode(dd_extractZone(top.handle(), out.data(), 3));
    ASSERT_FALSE(bm_isEmpty(out.data(), 3));
    EXPECT_TRUE(bm_isValid(out.data(), 3));
    EXPECT_EQ(dd_containsZone(top.handle(), out.data(), 3), 1);
    EXPECT_EQ(dd_containsZone(rest.handle(), out.data(), 3), 0);
}

// --- Round trip of unions ----------------------------------------------------------------

// A random closed, non-empty zone of dimension n with constants in [0, 5].
Zone randomZone(std::mt19937& rng, std::uint32_t n)
{
    std::uniform_int_distribution<int> clock(0, static_cast<int>(n) - 1), constant(0, 5), strict(0, 1);
    for (;;) {
        Zone z = initialZone(n);
        bool ok = true;
        for (int k = 0; k < 4 && ok; ++k) {
            const auto i = static_cast<std::uint32_t>(clock(rng)), j = static_cast<std::uint32_t>(clock(rng));
            if (i == j)
                continue;
            const int c = j == 0 ? constant(rng) : (i == 0 ? -constant(rng) : constant(rng) - 2);
            ok = bm_addConstraint(z.data(), n, i, j, dbm::makeBound(c, strict(rng) != 0));
        }
        if (ok && !bm_isEmpty(z.data(), n))
            return z;
    }
}

TEST_F(Zones, FederationComesBackAsAnEqualFederation)
{
    constexpr std::uint32_t n = 4;
    dd_addClocks(n);
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> size(0, 6);
    for (int round = 0; round < 60; ++round) {
        dbm::fed_t input(n);
        for (int k = size(rng); k > 0; --k)
            input.unionWithDbm(randomZone(rng, n).data());

        // Into a diagram: union through negations, reduced after each zone.
        cdd_t u = cdd_t::fromNode(FALSE);
        for (const dbm::zone_t& z : input) {
            const cdd_t d = cdd_t::fromZone(z.bounds(), n);
            u = cdd_t::fromNode(dd_apply(u.handle() ^ 1, d.handle() ^ 1, CDD_AND) ^ 1);
            u = cdd_t::fromNode(dd_reduce(u.handle()));
            ASSERT_FALSE(u.isNull());
        }
        // And back, one zone at a time.
        dbm::fed_t output(n);
        while (u.handle() != FALSE) {
            Zone z(n * n);
            u = cdd_t::fromNode(dd_extractZone(u.handle(), z.data(), n));
            u = cdd_t::fromNode(dd_reduce(u.handle()));
            ASSERT_TRUE(bm_isValid(z.data(), n));
            output.unionWithDbm(z.data());
            ASSERT_LT(output.size(), 200u);
        }
        EXPECT_EQ(output.exactRelation(input), dbm::Equal) << "round " << round;
    }
}

// The union pattern of the game engine over disjoint intervals x1 in [3k + 1, 3k + 2]:
// k intervals need 2k + 1 edges on the pair's node. Past the edge limit the union is the
// null handle (error -21), its negation names no diagram either, and the reduction
// reports it (error -18) instead of reading through it. A wider limit holds the union.
TEST_F(Zones, UnionOfDisjointIntervalsBeyondTheEdgeLimitIsNullNotACrash)
{
    for (const std::int32_t maxEdges : {64, 4094}) {
        SCOPED_TRACE(maxEdges);
        start(maxEdges, 1000, 100);
        dd_addClocks(2);
        cdd_t u = cdd_t::fromNode(FALSE);
        for (int k = 0; k < 40; ++k) {
            Zone z = initialZone(2);
            bm_addConstraint(z.data(), 2, 0, 1, dbm::boundLE(-(3 * k + 1)));
            bm_addConstraint(z.data(), 2, 1, 0, dbm::boundLE(3 * k + 2));
            const cdd_t d = cdd_t::fromZone(z.data(), 2);
            testing::internal::CaptureStderr();
            const cdd_handle_t both = dd_apply(u.handle() ^ 1, d.handle() ^ 1, CDD_AND) ^ 1;
            u = cdd_t::fromNode(dd_reduce(both));
            const std::string written = testing::internal::GetCapturedStderr();
            if (maxEdges == 64 && k == 31) {
                EXPECT_TRUE(u.isNull());
                EXPECT_EQ(written, "CDD Error: -21\nCDD Error: -18\n");
                break;
            }
            ASSERT_FALSE(u.isNull()) << k;
            ASSERT_EQ(written, "");
            EXPECT_EQ(dd_edgeCount(u.handle()), 2 * (k + 1) + 1);
        }
        if (maxEdges == 4094) {
            // Back into zones: the forty intervals, lowest first.
            for (int k = 0; k < 40; ++k) {
                Zone z(4);
                u = cdd_t::fromNode(dd_extractZone(u.handle(), z.data(), 2));
                ASSERT_FALSE(u.isNull());
                EXPECT_EQ(z[1], dbm::boundLE(-(3 * k + 1)));
                EXPECT_EQ(z[2], dbm::boundLE(3 * k + 2));
            }
            EXPECT_EQ(u.handle(), FALSE);
        }
    }
}

// A zone of 320 clocks whose every difference is bounded on both sides without any bound
// following from others: its diagram is one path through all 51040 pair levels. Apply,
// reduction, extraction and release must not use the call stack per level.
TEST_F(Zones, PathThroughFiftyThousandLevelsNeedsNoDeepStack)
{
    constexpr std::uint32_t n = 320;
    dd_addClocks(n);
    // x_i - x_j <= a_i - a_j + 2 for all i != j, a_i = 4i: every bound is 2 below the
    // sum of any two that lead around it. The narrower zone takes 1 off the bound of the
    // last pair in level order, (n-1, n-2), which still leaves every bound needed.
    auto spread = [](bool narrower) {
        Zone z(static_cast<std::size_t>(n) * n);
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t j = 0; j < n; ++j)
                z[i * n + j] = i == j ? dbm::BOUND_LE_ZERO : dbm::boundLE(4 * (static_cast<std::int32_t>(i) - static_cast<std::int32_t>(j)) + 2);
        if (narrower)
            z[static_cast<std::size_t>(n - 1) * n + (n - 2)] = dbm::boundLE(5);
        return z;
    };
    const Zone wide = spread(false), narrow = spread(true);
    ASSERT_TRUE(bm_isClosed(wide.data(), n));
    ASSERT_TRUE(bm_isClosed(narrow.data(), n));
    const cdd_t a = cdd_t::fromZone(wide.data(), n);
    const cdd_t b = cdd_t::fromZone(narrow.data(), n);
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(dd_nodeCount(a.handle()), static_cast<std::int32_t>(n * (n - 1) / 2));
    EXPECT_EQ(dd_reduce(a.handle()), a.handle());

    // b lies inside a, and the two paths differ only at their last node.
    EXPECT_EQ(dd_apply(a.handle(), b.handle(), CDD_AND), b.handle());
    const cdd_t rest = cdd_t::fromNode(dd_apply(a.handle(), b.handle() ^ 1, CDD_AND));
    ASSERT_FALSE(rest.isNull());
    const cdd_t reducedRest = cdd_t::fromNode(dd_reduce(rest.handle()));
    EXPECT_EQ(reducedRest.handle(), rest.handle());  // one consistent path, already reduced
    EXPECT_EQ(dd_apply(reducedRest.handle(), b.handle(), CDD_AND), FALSE);

    Zone out(static_cast<std::size_t>(n) * n);
    const cdd_t left = cdd_t::fromNode(dd_extractZone(a.handle(), out.data(), n));
    EXPECT_EQ(left.handle(), FALSE);
    EXPECT_EQ(out, wide);
}

// The operations that still recurse once per level walk at most CDD_MAX_DEPTH levels:
// on a deeper path each reports error -23 once and gives the null handle (the inclusion
// test 0) instead of running out of stack; a little above the limit they work. The
// paths are chains of boolean levels, where each of these steps is cheap.
TEST_F(Zones, OperationsThatRecursePerLevelStopAtTheDepthLimit)
{
    for (const std::int32_t levels : {CDD_MAX_DEPTH - 10, CDD_MAX_DEPTH + 10}) {
        const bool tooDeep = levels > CDD_MAX_DEPTH;
        SCOPED_TRACE(levels);
        start(64, 1000, 100);
        dd_addBoolLevels(levels);
        dd_addClocks(1);
        // Every level: low TRUE, high the rest of the chain; the last level ends in
        // `bottomHigh` (and TRUE on its low side).
        auto chain = [levels](cdd_handle_t bottomLow, cdd_handle_t bottomHigh) {
            cdd_t h = cdd_t::fromNode(dd_makeBoolNode(levels - 1, bottomLow, bottomHigh));
            for (std::int32_t level = levels - 2; level >= 0; --level)
                h = cdd_t::fromNode(dd_makeBoolNode(level, TRUE, h.handle()));
            return h;
        };
        const cdd_t a = chain(TRUE, FALSE), b = chain(FALSE, TRUE);
        ASSERT_EQ(dd_nodeCount(a.handle()), levels);
        std::vector<std::int32_t> levelMap(static_cast<std::size_t>(levels));
        for (std::size_t k = 0; k < levelMap.size(); ++k)
            levelMap[k] = static_cast<std::int32_t>(k);
        const std::vector<std::int32_t> noBools(levelMap.size(), 0), clockMap = {0}, noClocks = {0};
        struct row_t
        {
            const char* what;
            std::function<cdd_handle_t()> run;
        };
        const row_t rows[] = {
            {"reduced apply", [&] { return dd_reduceApply(a.handle(), b.handle(), CDD_AND); }},
            {"merge", [&] { return dd_merge(a.handle()); }},
            {"exists", [&] { return dd_exists(a.handle(), noBools.data(), noClocks.data()); }},
            {"replace", [&] { return dd_replace(a.handle(), levelMap.data(), clockMap.data()); }},
        };
        for (const row_t& row : rows) {
            SCOPED_TRACE(row.what);
            testing::internal::CaptureStderr();
            const cdd_t result = cdd_t::fromNode(row.run());
            EXPECT_EQ(testing::internal::GetCapturedStderr(), tooDeep ? "CDD Error: -23\n" : "");
            EXPECT_EQ(result.isNull(), tooDeep);
        }
        // Not contained either way (the chain ends in FALSE); deeper it is also reported.
        const Zone point = initialZone(1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(dd_containsZone(a.handle(), point.data(), 1), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), tooDeep ? "CDD Error: -23\n" : "");
        // The operations without a limit take the chain at any depth.
        EXPECT_EQ(dd_reduce(a.handle()), a.handle());
        const cdd_t both = cdd_t::fromNode(dd_apply(a.handle(), b.handle(), CDD_AND));
        EXPECT_EQ(dd_nodeCount(both.handle()), levels - 1);  // the last level meets FALSE
    }
}

}  // namespace
