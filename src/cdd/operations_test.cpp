// Apply, if-then-else, constructors, counting and the node listing, checked against the
// pointwise meaning of the diagrams.

#include "cdd/cdd.h"
#include "cdd/package.h"
#include "cdd/test_support.h"
#include "dbm/dbm.h"

#include <gtest/gtest.h>

#include <functional>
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

// --- What a caller must release ----------------------------------------------------------

// Counts of every node in every unique table, summed.
std::int64_t countsInTables()
{
    using namespace cdd_detail;
    std::int64_t sum = 0;
    auto add = [&sum](const cdd_manager_t* m) {
        if (m == nullptr)
            return;
        for (const cdd_table_t* t : m->tables) {
            if (t == nullptr)
                continue;
            for (std::int32_t b = 0; b < t->bucketCount; ++b)
                for (const cdd_node_t* n = t->buckets[b]; n != m->sentinel; n = reinterpret_cast<const cdd_node_t*>(n->link))
                    sum += dd_refCount(reinterpret_cast<cdd_handle_t>(n));
        }
    };
    add(state.boolManager);
    for (const cdd_manager_t* m : state.managers)
        add(m);
    return sum;
}

// Every operation hands its result out without a reference (a new node counts 0), and
// once the caller's handles are gone no node keeps a count: nothing an operation holds
// on the way is left behind.
TEST_F(Constructors, ResultsCarryNoReferenceAndNothingIsLeftCounted)
{
    dd_addClocks(3);
    const int b = dd_addBoolLevels(1);
    dd_addTerminals(1);
    const int p10 = dd_pairLevel(1, 0), p20 = dd_pairLevel(2, 0), p21 = dd_pairLevel(2, 1);
    std::vector<std::int32_t> levelMap(static_cast<std::size_t>(dd_levelCount()));
    for (std::size_t k = 0; k < levelMap.size(); ++k)
        levelMap[k] = static_cast<std::int32_t>(k);
    const std::vector<std::int32_t> clockMap = {0, 2, 1};
    std::vector<std::int32_t> boolFlags(levelMap.size(), 0);
    const std::vector<std::int32_t> clockFlags = {0, 0, 1};
    std::vector<dbm::raw_t> zone(9);
    bm_makeInitial(zone.data(), 3);
    bm_addConstraint(zone.data(), 3, 1, 0, dbm::boundLE(4));
    bm_addConstraint(zone.data(), 3, 2, 1, dbm::boundLT(1));

    struct operands_t
    {
        cdd_t x, y, z;
    };
    // x: x1 <= 2; y: x2 - x1 in (0, 3]; z: an unreduced path (x1 <= 2, then x2 - x1 > 5
    // and x2 <= 3 on it).
    const auto operands = [&] {
        operands_t o;
        o.x = cdd_t::fromNode(dd_upperBound(p10, dbm::boundLE(2)));
        o.y = cdd_t::fromNode(dd_interval(p21, dbm::boundLE(0), dbm::boundLE(3)));
        const cdd_t low = cdd_t::fromNode(dd_upperBound(p21, dbm::boundLE(5)) ^ 1);
        const cdd_t mid = cdd_t::fromNode(dd_apply(low.handle(), dd_upperBound(p20, dbm::boundLE(3)), CDD_AND));
        o.z = cdd_t::fromNode(dd_apply(o.x.handle() ^ 1, mid.handle() ^ 1, CDD_AND) ^ 1);
        return o;
    };
    struct row_t
    {
        const char* what;
        std::function<cdd_handle_t(const operands_t&)> run;
    };
    const row_t rows[] = {
        {"and", [](const operands_t& o) { return dd_apply(o.x.handle(), o.y.handle(), CDD_AND); }},
        {"xor", [](const operands_t& o) { return dd_apply(o.x.handle(), o.y.handle(), CDD_XOR); }},
        {"ite", [&](const operands_t& o) { return dd_ite(dd_boolLiteral(b), o.x.handle(), o.y.handle()); }},
        {"interval", [&](const operands_t&) { return dd_interval(p20, dbm::boundLE(1), dbm::boundLE(2)); }},
        {"pair bound", [](const operands_t&) { return dd_pairUpperBound(0, 2, dbm::boundLT(-3)); }},
        {"and terminal", [](const operands_t& o) { return dd_andTerminal(o.y.handle(), 0); }},
        {"from zone", [&](const operands_t&) { return dd_fromZone(zone.data(), 3); }},
        {"extract zone",
         [](const operands_t& o) {
             std::vector<dbm::raw_t> out(9);
             return dd_extractZone(o.z.handle(), out.data(), 3);
         }},
        {"reduce", [](const operands_t& o) { return dd_reduce(o.z.handle()); }},
        {"reduced and", [](const operands_t& o) { return dd_reduceApply(o.z.handle(), o.y.handle(), CDD_AND); }},
        {"reduced xor", [](const operands_t& o) { return dd_reduceApply(o.z.handle(), o.y.handle(), CDD_XOR); }},
        {"merge", [](const operands_t& o) { return dd_merge(o.z.handle()); }},
        {"exists", [&](const operands_t& o) { return dd_exists(o.z.handle(), boolFlags.data(), clockFlags.data()); }},
        {"replace", [&](const operands_t& o) { return dd_replace(o.y.handle(), levelMap.data(), clockMap.data()); }},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        {
            const operands_t o = operands();
            const cdd_handle_t r = row.run(o);
            ASSERT_NE(r, 0u);
            if (!dd_isTerminal(r) && r != o.x.handle() && r != o.y.handle() && r != o.z.handle()) {
                EXPECT_EQ(dd_refCount(r), 0);
            }
            const cdd_t held = cdd_t::fromNode(r);
            dd_collectAll();
        }
        EXPECT_EQ(countsInTables(), 0);
    }
}

// A node too wide for maxEdges deep inside a composite operation: the null handle comes
// out, the error is written once, and nothing the failed operation held stays counted.
TEST_F(Constructors, TooWideNodeInsideCompositeOperationsLeavesNothingCounted)
{
    start(4, 100, 8);
    dd_addClocks(3);
    const int b = dd_addBoolLevels(1);
    auto comb = [](int offset) {
        const cdd_edge_t e[] = {{FALSE, dbm::boundLE(offset), 0},
                                {TRUE, dbm::boundLE(offset + 4), 0},
                                {FALSE, CDD_INFINITY, 0}};
        return cdd_t::fromNode(dd_makeNode(0, e, 3));
    };
    struct row_t
    {
        const char* what;
        std::function<cdd_handle_t(cdd_handle_t, cdd_handle_t)> run;
    };
    const row_t rows[] = {
        {"xor", [](cdd_handle_t x, cdd_handle_t y) { return dd_apply(x, y, CDD_XOR); }},
        {"ite", [](cdd_handle_t x, cdd_handle_t y) { return dd_ite(x, y, y ^ 1); }},
        // Five pieces on the pair: not lit, TRUE, lit, FALSE, not lit.
        {"ite on a literal",
         [&](cdd_handle_t x, cdd_handle_t y) {
             const cdd_t lit = cdd_t::fromNode(dd_boolLiteral(b));
             return dd_ite(lit.handle(), x, y ^ 1);
         }},
        {"reduced xor", [](cdd_handle_t x, cdd_handle_t y) { return dd_reduceApply(x, y, CDD_XOR); }},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        {
            const cdd_t x = comb(0), y = comb(2);
            CaptureStderr();
            const cdd_t r = cdd_t::fromNode(row.run(x.handle(), y.handle()));
            const std::string written = GetCapturedStderr();
            EXPECT_TRUE(r.isNull());
            EXPECT_EQ(written, "CDD Error: -21\n");
            EXPECT_EQ(dd_refCount(x.handle()), 1);
            EXPECT_EQ(dd_refCount(y.handle()), 1);
        }
        dd_collectAll();
        EXPECT_EQ(countsInTables(), 0);
    }
}

// x_i - x_i is 0: a pair of one clock gives TRUE when 0 lies in the interval (or under
// the bound), else FALSE, and touches no level.
TEST_F(Constructors, PairOfOneClockIsDecidedByZero)
{
    dd_addClocks(3);
    struct row_t
    {
        dbm::raw_t lower, upper;
        bool holds;
    };
    const row_t rows[] = {
        {CDD_MINUS_INFINITY, CDD_INFINITY, true},       {CDD_MINUS_INFINITY, dbm::boundLE(0), true},
        {CDD_MINUS_INFINITY, dbm::boundLT(0), false},   {dbm::boundLT(0), dbm::boundLE(0), true},
        {dbm::boundLE(0), CDD_INFINITY, false},         {dbm::boundLE(-1), dbm::boundLE(2), true},
        {dbm::boundLE(1), dbm::boundLE(2), false},      {dbm::boundLE(-3), dbm::boundLT(-1), false},
    };
    for (std::int32_t c = 0; c < 3; ++c) {
        for (const row_t& row : rows) {
            SCOPED_TRACE(testing::Message() << c << " (" << row.lower << ", " << row.upper << "]");
            EXPECT_EQ(dd_pairInterval(c, c, row.lower, row.upper), row.holds ? TRUE : FALSE);
            if (row.lower == CDD_MINUS_INFINITY) {
                EXPECT_EQ(dd_pairUpperBound(c, c, row.upper), row.holds ? TRUE : FALSE);
            }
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
