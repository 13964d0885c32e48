// Apply, if-then-else, constructors, counting and the node listing, checked against the
// pointwise meaning of the diagrams.

#include "cdd/cdd.h"
#include "cdd/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using cdd_test::evaluate;
using cdd_test::grid;
using cdd_test::PackageTest;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

class Apply : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        dd_addClocks(3);
    }

    // A random diagram over the three clock pairs: an or of a few random boxes.
    cdd_t randomDiagram(std::mt19937& rng)
    {
        std::uniform_int_distribution<int> bound(-6, 8), pairs(0, 2), terms(1, 3);
        cdd_t acc = cdd_t::fromNode(FALSE);
        for (int t = terms(rng); t > 0; --t) {
            cdd_t box = cdd_t::fromNode(TRUE);
            for (int c = 0; c < 2; ++c) {
                const int level = pairs(rng);
                int lo = bound(rng), hi = bound(rng);
                if (lo > hi)
                    std::swap(lo, hi);
                const cdd_t iv = cdd_t::fromNode(dd_interval(level, dbm::boundLE(lo), dbm::boundLT(hi + 1)));
                box = cdd_t::fromNode(dd_apply(box.handle(), iv.handle(), CDD_AND));
            }
            acc = cdd_t::fromNode(dd_apply(acc.handle() ^ 1, box.handle() ^ 1, CDD_AND) ^ 1);
        }
        return acc;
    }
};

TEST_F(Apply, AndAndXorAgreeWithTheirMeaningEverywhere)
{
    std::mt19937 rng(7);
    const auto points = grid(3, 5);
    for (int round = 0; round < 30; ++round) {
        const cdd_t a = randomDiagram(rng), b = randomDiagram(rng);
        const cdd_t both = cdd_t::fromNode(dd_apply(a.handle(), b.handle(), CDD_AND));
        const cdd_t either = cdd_t::fromNode(dd_apply(a.handle(), b.handle(), CDD_XOR));
        for (const auto& p : points) {
            const bool x = evaluate(a.handle(), p), y = evaluate(b.handle(), p);
            ASSERT_EQ(evaluate(both.handle(), p), x && y);
            ASSERT_EQ(evaluate(either.handle(), p), x != y);
        }
        EXPECT_EQ(dd_apply(a.handle(), a.handle() ^ 1, CDD_AND), FALSE);
        EXPECT_EQ(dd_apply(a.handle(), a.handle() ^ 1, CDD_XOR), TRUE);
    }
}

TEST_F(Apply, NeighboursWithEqualResultsAreJoined)
{
    const cdd_t upTo3 = cdd_t::fromNode(dd_upperBound(0, dbm::boundLE(3)));
    const cdd_t upTo5 = cdd_t::fromNode(dd_upperBound(0, dbm::boundLE(5)));
    const cdd_t both = cdd_t::fromNode(dd_apply(upTo3.handle(), upTo5.handle(), CDD_AND));
    EXPECT_EQ(both.handle(), upTo3.handle());  // (-inf,3] true, (3,5] and (5,inf) false: joined
    const cdd_t band = cdd_t::fromNode(dd_apply(upTo3.handle(), upTo5.handle(), CDD_XOR));
    EXPECT_EQ(band.handle(), dd_interval(0, dbm::boundLE(3), dbm::boundLE(5)));
}

TEST_F(Apply, IfThenElseAndTerminalsOnEveryPoint)
{
    const int b = dd_addBoolLevels(1);
    const cdd_t f = cdd_t::fromNode(dd_boolLiteral(b));
    const cdd_t g = cdd_t::fromNode(dd_upperBound(0, dbm::boundLE(2)));
    const cdd_t h = cdd_t::fromNode(dd_pairUpperBound(0, 2, dbm::boundLT(-1)));  // x2 > 1
    const cdd_t r = cdd_t::fromNode(dd_ite(f.handle(), g.handle(), h.handle()));
    for (auto p : grid(3, 4)) {
        for (bool v : {false, true}) {
            p.bools.assign(static_cast<std::size_t>(dd_levelCount()), false);
            p.bools[static_cast<std::size_t>(b)] = v;
            const bool expected = v ? p.doubledClocks[1] <= 4 : p.doubledClocks[2] > 2;
            ASSERT_EQ(evaluate(r.handle(), p), expected);
        }
    }
}

TEST_F(Apply, DifferentExtraTerminalsWarnAndGiveTheSmallerHandle)
{
    dd_addTerminals(2);
    const cdd_handle_t t0 = dd_extraTerminal(0), t1 = dd_extraTerminal(1);
    CaptureStderr();
    const cdd_handle_t r = dd_apply(t0, t1, CDD_AND);
    EXPECT_EQ(GetCapturedStderr(), "Diagram is wrong: 'and' between extra terminal nodes.\n");
    EXPECT_EQ(r, std::min(t0, t1));
    // With a clock node, the terminal acts as one edge: each interval's child meets it.
    const cdd_t iv = cdd_t::fromNode(dd_upperBound(0, dbm::boundLE(4)));
    const cdd_t leaf = cdd_t::fromNode(dd_andTerminal(iv.handle(), 1));
    const cdd_edge_t* e = dd_edges(dd_node(leaf.handle()));
    EXPECT_EQ(e[0].child ^ (leaf.handle() & 1), t1);
    EXPECT_EQ(e[1].child ^ (leaf.handle() & 1), FALSE);
}

TEST_F(Apply, ResultsWiderThanMaxEdgesGiveTheNullHandle)
{
    start(4, 100, 8);
    dd_addClocks(3);
    // Two comb diagrams on one pair whose merge needs more than four edges.
    auto comb = [](int offset) {
        const cdd_edge_t e[] = {{FALSE, dbm::boundLE(offset), 0},
                                {TRUE, dbm::boundLE(offset + 4), 0},
                                {FALSE, CDD_INFINITY, 0}};
        return cdd_t::fromNode(dd_makeNode(0, e, 3));
    };
    const cdd_t a = comb(0), b = comb(2);
    CaptureStderr();
    const cdd_handle_t r = dd_apply(a.handle(), b.handle(), CDD_XOR);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -21\n");
    // Nothing held by the failed operation is leaked: both operands still count one.
    EXPECT_EQ(dd_refCount(a.handle()), 1);
    EXPECT_EQ(dd_refCount(b.handle()), 1);
    CaptureStderr();
    EXPECT_EQ(dd_apply(r, a.handle(), CDD_AND), 0u);
    EXPECT_EQ(dd_reduce(r), 0u);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -18\nCDD Error: -18\n");
}

TEST_F(Apply, NullFromADeepStepComesOutOfCompositeOperations)
{
    start(4, 100, 8);
    dd_addClocks(3);
    // x1 in (0, 1] or x2 in (2, 3]: renamed onto clock 1 it needs five edges on one pair.
    const cdd_t a = cdd_t::fromNode(dd_pairInterval(1, 0, dbm::boundLE(0), dbm::boundLE(1)));
    const cdd_t b = cdd_t::fromNode(dd_pairInterval(2, 0, dbm::boundLE(2), dbm::boundLE(3)));
    const cdd_t h = cdd_t::fromNode(dd_apply(a.handle() ^ 1, b.handle() ^ 1, CDD_AND) ^ 1);
    ASSERT_FALSE(h.isNull());
    std::vector<std::int32_t> levelMap(static_cast<std::size_t>(dd_levelCount()));
    for (std::size_t k = 0; k < levelMap.size(); ++k)
        levelMap[k] = static_cast<std::int32_t>(k);
    const std::vector<std::int32_t> clockMap = {0, 1, 1};
    // b, and two edges of h's node (x1 <= 0 and x1 > 1).
    const std::int32_t below = dd_refCount(b.handle());
    CaptureStderr();
    EXPECT_EQ(dd_replace(h.handle(), levelMap.data(), clockMap.data()), 0u);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -21\n");
    // Nothing held by the failed steps is left counted.
    EXPECT_EQ(dd_refCount(h.handle()), 1);
    EXPECT_EQ(dd_refCount(b.handle()), below);
    EXPECT_EQ(below, 3);
}

TEST_F(Apply, ScratchAreaGrowsForWideAndDeepOperands)
{
    start(64, 100, 1);  // a scratch area of a single entry to begin with
    dd_addClocks(6);
    // Combs of 21 edges on five levels, and-ed together level by level; the exclusive or
    // of two of them holds about 40 edges per node at every depth.
    auto comb = [](int level, int offset) {
        std::vector<cdd_edge_t> e;
        for (int k = 0; k < 20; ++k)
            e.push_back({k % 2 ? TRUE : FALSE, dbm::boundLE(offset + 2 * k), 0});
        e.push_back({FALSE, CDD_INFINITY, 0});
        return cdd_t::fromNode(dd_makeNode(level, e.data(), static_cast<int>(e.size())));
    };
    cdd_t a = cdd_t::fromNode(TRUE), b = cdd_t::fromNode(TRUE);
    for (int level = dd_levelCount() - 1; level >= 10; --level) {
        a = cdd_t::fromNode(dd_apply(a.handle(), comb(level, 0).handle(), CDD_AND));
        b = cdd_t::fromNode(dd_apply(b.handle(), comb(level, 1).handle(), CDD_AND));
    }
    const cdd_t x = cdd_t::fromNode(dd_apply(a.handle(), b.handle(), CDD_XOR));
    ASSERT_FALSE(x.isNull());
    EXPECT_GT(dd_nodeCount(x.handle()), 5);
}

using Constructors = PackageTest;

TEST_F(Constructors, IntervalsAndPairBoundsOnBothOrders)
{
    dd_addClocks(3);
    const int pair = dd_pairLevel(2, 1);
    const cdd_t iv = cdd_t::fromNode(dd_interval(pair, dbm::boundLE(-1), dbm::boundLT(3)));
    const cdd_t same = cdd_t::fromNode(dd_pairInterval(2, 1, dbm::boundLE(-1), dbm::boundLT(3)));
    const cdd_t swapped = cdd_t::fromNode(dd_pairInterval(1, 2, dbm::boundLE(-3), dbm::boundLT(1)));
    EXPECT_EQ(iv.handle(), same.handle());
    const cdd_t up = cdd_t::fromNode(dd_pairUpperBound(1, 2, dbm::boundLE(2)));  // x1 - x2 <= 2
    for (const auto& p : grid(3, 4)) {
        const auto d = p.doubledClocks[2] - p.doubledClocks[1];
        ASSERT_EQ(evaluate(iv.handle(), p), d > -2 && d < 6);
        ASSERT_EQ(evaluate(swapped.handle(), p), -d > -6 && -d < 2);  // -3 < x1 - x2 < 1
        ASSERT_EQ(evaluate(up.handle(), p), -d <= 4);
    }
    EXPECT_EQ(dd_upperBound(pair, CDD_INFINITY), TRUE);
    EXPECT_EQ(dd_upperBound(pair, CDD_MINUS_INFINITY), FALSE);
    EXPECT_EQ(dd_interval(pair, CDD_MINUS_INFINITY, CDD_INFINITY), TRUE);
    EXPECT_EQ(dd_interval(pair, dbm::boundLE(3), dbm::boundLE(3)), FALSE);
    EXPECT_EQ(dd_interval(pair, dbm::boundLE(3), dbm::boundLT(3)), FALSE);
    EXPECT_EQ(dd_interval(pair, CDD_MINUS_INFINITY, CDD_MINUS_INFINITY), FALSE);
    EXPECT_EQ(dd_pairInterval(1, 2, CDD_INFINITY, CDD_INFINITY), FALSE);
}

// The nodes the constructors build, as a caller walking them sees them: the handle's
// negation and the node's edges {child, bound} in order.
TEST_F(Constructors, NodeLayoutsOfIntervalsAndBounds)
{
    dd_addClocks(3);
    const int p10 = dd_pairLevel(1, 0);
    ASSERT_EQ(p10, 0);
    struct row_t
    {
        const char* what;
        cdd_handle_t (*build)();
        bool negated;
        std::vector<std::pair<bool, dbm::raw_t>> edges;  // child is TRUE?, bound
    };
    const row_t rows[] = {
        {"(<=1, <=3]", [] { return dd_interval(0, dbm::boundLE(1), dbm::boundLE(3)); }, false,
         {{false, dbm::boundLE(1)}, {true, dbm::boundLE(3)}, {false, CDD_INFINITY}}},
        {"(<=1, inf)", [] { return dd_interval(0, dbm::boundLE(1), CDD_INFINITY); }, false,
         {{false, dbm::boundLE(1)}, {true, CDD_INFINITY}}},
        {"(-inf, <=3]", [] { return dd_interval(0, CDD_MINUS_INFINITY, dbm::boundLE(3)); }, true,
         {{false, dbm::boundLE(3)}, {true, CDD_INFINITY}}},
        {"upper <2", [] { return dd_upperBound(0, dbm::boundLT(2)); }, true,
         {{false, dbm::boundLT(2)}, {true, CDD_INFINITY}}},
        // x0 - x1 <= 2 is x1 - x0 >= -2: FALSE below -2, TRUE from there on.
        {"pair upper (0,1) <=2", [] { return dd_pairUpperBound(0, 1, dbm::boundLE(2)); }, false,
         {{false, dbm::boundLT(-2)}, {true, CDD_INFINITY}}},
        // -1 < x0 - x1 < 3 is -3 < x1 - x0 < 1 on the pair (1, 0).
        {"pair interval (0,1)", [] { return dd_pairInterval(0, 1, dbm::boundLE(-1), dbm::boundLT(3)); }, false,
         {{false, dbm::boundLE(-3)}, {true, dbm::boundLT(1)}, {false, CDD_INFINITY}}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        const cdd_t h = cdd_t::fromNode(row.build());
        ASSERT_EQ(dd_level(h.handle()), p10);
        EXPECT_EQ(dd_isNegated(h.handle()), row.negated);
        const cdd_node_t* n = dd_node(h.handle());
        ASSERT_EQ(dd_nodeEdgeCount(n), static_cast<std::int32_t>(row.edges.size()));
        for (std::size_t k = 0; k < row.edges.size(); ++k) {
            EXPECT_EQ(dd_edges(n)[k].child, row.edges[k].first ? TRUE : FALSE) << k;
            EXPECT_EQ(dd_edges(n)[k].bound, row.edges[k].second) << k;
            EXPECT_EQ(dd_edges(n)[k].reserved, 0u) << k;
        }
    }
}

using Counting = PackageTest;

TEST_F(Counting, NodesAndEdgesAreCountedOnceAndMarksCleared)
{
    dd_addClocks(3);
    const int b = dd_addBoolLevels(1);
    const cdd_t x = cdd_t::fromNode(dd_interval(0, dbm::boundLE(1), dbm::boundLE(3)));
    const cdd_t y = cdd_t::fromNode(dd_upperBound(2, dbm::boundLE(0)));
    const cdd_t both = cdd_t::fromNode(dd_apply(x.handle(), y.handle(), CDD_AND));
    const cdd_t top = cdd_t::fromNode(dd_makeBoolNode(b, both.handle(), y.handle()));
    // Order is not respected here (boolean level last), but counting does not care.
    EXPECT_EQ(dd_nodeCount(top.handle()), 3);
    EXPECT_EQ(dd_nodeCount(top.handle()), 3);
    EXPECT_EQ(dd_edgeCount(top.handle()), 2 + 3 + 2);
    EXPECT_EQ(dd_nodeCount(TRUE), 0);
    dd_mark(top.handle());
    dd_clearMarks(top.handle());
    EXPECT_EQ(dd_nodeCount(top.handle()), 3);
}

TEST_F(Counting, NodeListingShowsReferencedNodesByLevel)
{
    dd_addClocks(2);
    const int b = dd_addBoolLevels(1);
    const cdd_t lit = cdd_t::fromNode(dd_boolLiteral(b));
    const cdd_t iv = cdd_t::fromNode(dd_upperBound(0, dbm::boundLE(2)));
    char expected[256];
    std::snprintf(expected, sizeof expected, "\"%p\" [true]\n\"%p\" [level 0 : 1-0]\n\"%p\" [level 1]\n",
                  static_cast<void*>(dd_node(TRUE)), static_cast<void*>(dd_node(iv.handle())),
                  static_cast<void*>(dd_node(lit.handle())));
    CaptureStdout();
    dd_printNodes();
    EXPECT_EQ(GetCapturedStdout(), expected);
}

TEST_F(Counting, MarkClockLevelsFlagsEveryPairOfTheClock)
{
    dd_addClocks(4);
    std::vector<std::int32_t> flags(static_cast<std::size_t>(dd_levelCount()), 0);
    dd_markClockLevels(flags.data(), 2);
    for (int level = 0; level < dd_levelCount(); ++level) {
        const cdd_level_t info = dd_levelInfo(level);
        EXPECT_EQ(flags[static_cast<std::size_t>(level)], info.i == 2 || info.j == 2 ? 1 : 0) << level;
    }
}

}  // namespace
