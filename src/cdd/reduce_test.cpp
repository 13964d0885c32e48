// The constraint graph, reduction, reduced apply, merging, quantification and renaming.

#include "cdd/cdd.h"
#include "cdd/test_support.h"
#include "dbm/dbm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using cdd_test::evaluate;
using cdd_test::evaluateScaled;
using cdd_test::grid;
using cdd_test::PackageTest;

namespace {

// --- Constraint graph --------------------------------------------------------------------

class Graph
{
public:
    explicit Graph(std::uint32_t n) : storage(cdd_cgraph_t::storageWords(n)) { g.init(n, storage.data()); }
    cdd_cgraph_t* operator->() { return &g; }

private:
    std::vector<std::uint32_t> storage;
    cdd_cgraph_t g;
};

TEST(ConstraintGraph, ContradictionIsFoundAndTheGraphStaysUsable)
{
    Graph g(3);
    g->push(1, 0, dbm::boundLE(2));
    EXPECT_TRUE(g->check());
    g->push(0, 1, dbm::boundLT(-2));  // x1 > 2
    EXPECT_FALSE(g->check());
    g->pop(0);
    EXPECT_TRUE(g->check());
    g->pop(1);
    EXPECT_TRUE(g->check());
    // Usable again: a new consistent set, then a new contradiction.
    g->push(0, 1, dbm::boundLE(-2));  // x1 >= 2
    g->push(2, 1, dbm::boundLE(1));   // x2 - x1 <= 1
    EXPECT_TRUE(g->check());
    g->push(0, 2, dbm::boundLT(-3));  // x2 > 3: still consistent (x1 = 2.5, x2 = 3.5)
    EXPECT_TRUE(g->check());
    g->push(1, 0, dbm::boundLE(2));  // x1 <= 2 now contradicts
    EXPECT_FALSE(g->check());
    g->pop(1);
    EXPECT_TRUE(g->check());
}

TEST(ConstraintGraph, StrictnessDecidesAZeroCycle)
{
    Graph g(2);
    g->push(1, 0, dbm::boundLE(2));
    g->push(0, 1, dbm::boundLE(-2));  // x1 = 2
    EXPECT_TRUE(g->check());
    g->pop(0);
    g->push(0, 1, dbm::boundLT(-2));
    EXPECT_FALSE(g->check());
}

TEST(ConstraintGraph, AgreesWithABruteForceOnRandomSets)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> clock(0, 3), constant(-4, 4), strict(0, 1);
    for (int round = 0; round < 300; ++round) {
        Graph g(4);
        std::vector<std::vector<dbm::raw_t>> m(4, std::vector<dbm::raw_t>(4, dbm::BOUND_INFINITY));
        for (int k = 0; k < 4; ++k)
            m[k][k] = dbm::BOUND_LE_ZERO;
        std::vector<std::pair<int, int>> pushed;
        for (int step = 0; step < 6; ++step) {
            const int a = clock(rng), b = clock(rng);
            if (a == b || std::count_if(pushed.begin(), pushed.end(), [a](auto p) { return p.first == a; }) >= 3)
                continue;
            const dbm::raw_t bound = dbm::makeBound(constant(rng), strict(rng) != 0);
            g->push(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), bound);
            pushed.push_back({a, b});
            m[a][b] = std::min(m[a][b], bound);
            // Floyd-Warshall on a copy decides consistency.
            auto c = m;
            bool consistent = true;
            for (int p = 0; p < 4; ++p)
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        c[i][j] = std::min(c[i][j], dbm::addBounds(c[i][p], c[p][j]));
            for (int i = 0; i < 4; ++i)
                consistent = consistent && c[i][i] >= dbm::BOUND_LE_ZERO;
            const bool checked = g->check();
            ASSERT_EQ(checked, consistent) << "round " << round << " step " << step;
            if (!consistent)
                break;
        }
    }
}

// --- Reduction ---------------------------------------------------------------------------

class Reduce : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        dd_addClocks(3);
    }
    static cdd_t node(int level, std::initializer_list<cdd_edge_t> edges)
    {
        return cdd_t::fromNode(dd_makeNode(level, edges.begin(), static_cast<int>(edges.size())));
    }
};

TEST_F(Reduce, TerminalsAndConsistentNodesStayAsTheyAre)
{
    dd_addTerminals(1);
    EXPECT_EQ(dd_reduce(TRUE), TRUE);
    EXPECT_EQ(dd_reduce(FALSE), FALSE);
    EXPECT_EQ(dd_reduce(dd_extraTerminal(0)), dd_extraTerminal(0));
    // x1 - x0 < 0 is FALSE, the rest TRUE: nothing on the path excludes either interval.
    const cdd_t h = node(dd_pairLevel(1, 0), {{FALSE, dbm::boundLT(0), 0}, {TRUE, CDD_INFINITY, 0}});
    EXPECT_EQ(dd_reduce(h.handle()), h.handle());
}

TEST_F(Reduce, IntervalsThePathExcludesAreDropped)
{
    // x1 <= 2 then x2 > 5: on (2, 1), x2 - x1 <= 1 cannot hold.
    const int p10 = dd_pairLevel(1, 0), p20 = dd_pairLevel(2, 0), p21 = dd_pairLevel(2, 1);
    const cdd_t bottom = node(p21, {{TRUE, dbm::boundLE(1), 0}, {FALSE, dbm::boundLE(4), 0}, {TRUE, CDD_INFINITY, 0}});
    const cdd_t middle = node(p20, {{FALSE, dbm::boundLE(5), 0}, {bottom.handle(), CDD_INFINITY, 0}});
    const cdd_t top = node(p10, {{middle.handle(), dbm::boundLE(2), 0}, {FALSE, CDD_INFINITY, 0}});
    const cdd_t r = cdd_t::fromNode(dd_reduce(top.handle()));
    // The (2, 1) node keeps (1, 4] -> FALSE and (4, inf) -> TRUE: x2 - x1 <= 4 false.
    const cdd_t expectedBottom = cdd_t::fromNode(dd_upperBound(p21, dbm::boundLE(4)) ^ 1);
    const cdd_t expectedMiddle = node(p20, {{FALSE, dbm::boundLE(5), 0}, {expectedBottom.handle(), CDD_INFINITY, 0}});
    const cdd_t expected = node(p10, {{expectedMiddle.handle(), dbm::boundLE(2), 0}, {FALSE, CDD_INFINITY, 0}});
    EXPECT_EQ(r.handle(), expected.handle());
    EXPECT_EQ(dd_reduce(r.handle()), r.handle());  // reduced stays reduced
    for (const auto& p : grid(3, 8))
        ASSERT_EQ(evaluate(r.handle(), p), evaluate(top.handle(), p));
}

TEST_F(Reduce, NodeWhoseOnlyConsistentIntervalIsTheLastDisappears)
{
    const int p10 = dd_pairLevel(1, 0), p20 = dd_pairLevel(2, 0), p21 = dd_pairLevel(2, 1);
    const cdd_t last = cdd_t::fromNode(dd_upperBound(p21, dbm::boundLE(7)));  // already reduced
    // x1 = 3 and x2 >= 9 force x2 - x1 >= 6, so x2 - x1 < 5 is excluded and the (2, 1)
    // node below them stands for its last child.
    const cdd_t bottom = node(p21, {{TRUE, dbm::boundLT(5), 0}, {last.handle(), CDD_INFINITY, 0}});
    const cdd_t middle = node(p20, {{FALSE, dbm::boundLT(9), 0}, {bottom.handle(), CDD_INFINITY, 0}});
    const cdd_t top = node(p10, {{FALSE, dbm::boundLT(3), 0}, {middle.handle(), dbm::boundLE(3), 0},
                                 {FALSE, CDD_INFINITY, 0}});
    const cdd_t r = cdd_t::fromNode(dd_reduce(top.handle()));
    const cdd_t expectedMiddle = node(p20, {{FALSE, dbm::boundLT(9), 0}, {last.handle(), CDD_INFINITY, 0}});
    const cdd_t expected = node(p10, {{FALSE, dbm::boundLT(3), 0}, {expectedMiddle.handle(), dbm::boundLE(3), 0},
                                      {FALSE, CDD_INFINITY, 0}});
    EXPECT_EQ(r.handle(), expected.handle());
}

// Whether every path of h that ends at TRUE holds some valuation (clocks over all reals).
bool everyTruePathIsConsistent(cdd_handle_t h, std::vector<dbm::raw_t> zone, std::uint32_t n)
{
    if (dd_isTerminal(h))
        return true;
    const cdd_node_t* node = dd_node(h);
    const cdd_level_t info = dd_levelInfo(dd_level(h));
    const auto i = static_cast<dbm::cindex_t>(info.i), j = static_cast<dbm::cindex_t>(info.j);
    dbm::raw_t lower = CDD_MINUS_INFINITY;
    for (int k = 0; k < dd_nodeEdgeCount(node); ++k) {
        const cdd_edge_t& e = dd_edges(node)[k];
        const cdd_handle_t child = e.child ^ (h & 1);
        std::vector<dbm::raw_t> part = zone;
        const dbm::raw_t from = lower == CDD_MINUS_INFINITY ? CDD_INFINITY : 1 - lower;
        const dbm::diff_constraint_t interval[] = {{j, i, from}, {i, j, e.bound}};
        if (child != FALSE &&
            !(bm_addConstraints(part.data(), n, interval, 2) && everyTruePathIsConsistent(child, part, n)))
            return false;
        lower = e.bound;
    }
    return true;
}

TEST_F(Reduce, ReducedUnionsKeepTheirMeaningAndOnlyConsistentPaths)
{
    dd_addClocks(1);  // four clocks, six pairs
    std::mt19937 rng(17);
    const auto points = grid(4, 4);
    std::vector<dbm::raw_t> whole(16, CDD_INFINITY);
    for (int k = 0; k < 4; ++k)
        whole[static_cast<std::size_t>(5 * k)] = dbm::BOUND_LE_ZERO;
    for (int round = 0; round < 40; ++round) {
        const cdd_t h = cdd_test::randomUnion(rng, 6, -3, 5, 4, 3);
        const cdd_t r = cdd_t::fromNode(dd_reduce(h.handle()));
        EXPECT_EQ(dd_reduce(r.handle()), r.handle());
        EXPECT_TRUE(everyTruePathIsConsistent(r.handle(), whole, 4)) << "round " << round;
        for (const auto& p : points)
            ASSERT_EQ(evaluate(r.handle(), p), evaluate(h.handle(), p)) << "round " << round;
    }
}

TEST_F(Reduce, ReducedApplyMatchesApplyThenReduce)
{
    std::mt19937 rng(5);
    auto randomUnion = [&rng] { return cdd_test::randomUnion(rng, 3, -4, 6, 3, 3); };
    const auto points = grid(3, 6);
    for (int round = 0; round < 20; ++round) {
        const cdd_t a = randomUnion(), b = randomUnion();
        for (int op : {CDD_AND, CDD_XOR}) {
            dd_clearCaches();
            const cdd_t fused = cdd_t::fromNode(dd_reduceApply(a.handle(), b.handle(), op));
            const cdd_t plain = cdd_t::fromNode(dd_apply(a.handle(), b.handle(), op));
            const cdd_t reduced = cdd_t::fromNode(dd_reduce(plain.handle()));
            // With the plain result in the cache, the fused operation reduces it.
            const cdd_t cached = cdd_t::fromNode(dd_reduceApply(a.handle(), b.handle(), op));
            for (const auto& p : points) {
                const bool expected = evaluate(plain.handle(), p);
                ASSERT_EQ(evaluate(fused.handle(), p), expected);
                ASSERT_EQ(evaluate(cached.handle(), p), expected);
                ASSERT_EQ(evaluate(reduced.handle(), p), expected);
            }
            EXPECT_EQ(dd_reduce(fused.handle()), fused.handle());
            EXPECT_EQ(dd_reduce(reduced.handle()), reduced.handle());
        }
    }
}

TEST_F(Reduce, MergeKeepsTheSetAndJoinsRedundantSplits)
{
    const int p10 = dd_pairLevel(1, 0), p20 = dd_pairLevel(2, 0), p21 = dd_pairLevel(2, 1);
    // x1 <= 2 with x2 - x1 <= 1, and x1 > 2 with x2 - x1 <= 1: the split on x1 is idle
    // apart from x1 >= 0 being all the same for the pair below.
    const cdd_t below = cdd_t::fromNode(dd_upperBound(p21, dbm::boundLE(1)));
    const cdd_t alsoX2 = cdd_t::fromNode(dd_upperBound(p20, dbm::boundLE(9)));
    const cdd_t right = cdd_t::fromNode(dd_apply(below.handle(), alsoX2.handle(), CDD_AND));
    const cdd_t split = node(p10, {{below.handle(), dbm::boundLE(2), 0}, {right.handle(), CDD_INFINITY, 0}});
    const cdd_t merged = cdd_t::fromNode(dd_merge(split.handle()));
    for (const auto& p : grid(3, 8))
        ASSERT_EQ(evaluate(merged.handle(), p), evaluate(split.handle(), p));
    const cdd_t same = node(p10, {{below.handle(), dbm::boundLE(2), 0}, {FALSE, dbm::boundLE(4), 0},
                                  {below.handle(), CDD_INFINITY, 0}});
    const cdd_t joined = cdd_t::fromNode(dd_merge(same.handle()));
    for (const auto& p : grid(3, 8))
        ASSERT_EQ(evaluate(joined.handle(), p), evaluate(same.handle(), p));

    std::mt19937 rng(23);
    const auto points = grid(3, 6);
    for (int round = 0; round < 20; ++round) {
        const cdd_t h = cdd_test::randomUnion(rng, 3, -2, 5, 3, 2);
        const cdd_t m = cdd_t::fromNode(dd_merge(h.handle()));
        ASSERT_FALSE(m.isNull());
        for (const auto& p : points)
            ASSERT_EQ(evaluate(m.handle(), p), evaluate(h.handle(), p)) << "round " << round;
    }
}

TEST_F(Reduce, ExistsEliminatesAClockThroughItsDifferences)
{
    const int p20 = dd_pairLevel(2, 0), p21 = dd_pairLevel(2, 1);
    // x2 >= 5 and x2 - x1 <= 1: some x2 exists exactly when x1 >= 4.
    const cdd_t x2Low = cdd_t::fromNode(dd_interval(p20, dbm::boundLT(5), CDD_INFINITY));
    const cdd_t diff = cdd_t::fromNode(dd_upperBound(p21, dbm::boundLE(1)));
    const cdd_t h = cdd_t::fromNode(dd_apply(x2Low.handle(), diff.handle(), CDD_AND));
    std::vector<std::int32_t> boolFlags(static_cast<std::size_t>(dd_levelCount()), 0);
    const std::vector<std::int32_t> clockFlags = {0, 0, 1};
    const cdd_t r = cdd_t::fromNode(dd_exists(h.handle(), boolFlags.data(), clockFlags.data()));
    ASSERT_FALSE(r.isNull());
    for (const auto& p : grid(3, 8)) {
        const bool expected = p.doubledClocks[1] >= 8;
        ASSERT_EQ(evaluate(r.handle(), p), expected) << p.doubledClocks[1] << " " << p.doubledClocks[2];
    }
}

// Whether h holds somewhere when the flagged clock takes any value: the other clocks are
// integers at p (doubled, clock 0 is 0), so the values the flagged clock may take form
// an interval with integer ends and, when not empty, hold a multiple of 1/2.
// Whether h holds for some values of the flagged clocks, the other clocks being integers
// (`fixed`, clock 0 is 0). On each side of a difference constraint with integer bound
// lies a point whose free clocks are multiples of 1/(free clocks + 1), so searching that
// grid over [-8, 10] is exact for the diagrams below.
bool holdsForSomeValues(cdd_handle_t h, const std::vector<std::int64_t>& fixed, const std::vector<std::size_t>& free)
{
    const std::int64_t scale = static_cast<std::int64_t>(free.size()) + 1;
    std::vector<std::int64_t> v(fixed.size());
    for (std::size_t k = 0; k < fixed.size(); ++k)
        v[k] = fixed[k] * scale;
    for (std::size_t f : free)
        v[f] = -8 * scale;
    for (;;) {
        if (evaluateScaled(h, v, scale, {}))
            return true;
        std::size_t k = 0;
        while (k < free.size() && v[free[k]] == 10 * scale)
            v[free[k++]] = -8 * scale;
        if (k == free.size())
            return false;
        v[free[k]] += 1;
    }
}

class Exists : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        dd_addClocks(4);
    }

    // dd_exists of random unions with the clocks `flagged(round)` checked on every integer
    // point of the others in [-2, 5].
    template <class Flagged>
    static void checkRandomUnions(int rounds, Flagged flagged)
    {
        std::mt19937 rng(31);
        const std::vector<std::int32_t> boolFlags(static_cast<std::size_t>(dd_levelCount()), 0);
        for (int round = 0; round < rounds; ++round) {
            const std::vector<std::size_t> free = flagged(round);
            std::vector<std::int32_t> clockFlags(4, 0);
            for (std::size_t f : free)
                clockFlags[f] = 1;
            // Boxes over every pair: paths cross the flagged pairs in many intervals.
            const cdd_t h = cdd_test::randomUnion(rng, 6, -3, 5, std::uniform_int_distribution<int>(2, 4)(rng), 3);
            const cdd_t r = cdd_t::fromNode(dd_exists(h.handle(), boolFlags.data(), clockFlags.data()));
            ASSERT_FALSE(r.isNull());
            std::vector<std::int64_t> point(4, 0);
            for (std::size_t k = 1; k < 4; ++k)
                point[k] = clockFlags[k] ? 0 : -2;
            for (;;) {
                ASSERT_EQ(evaluateScaled(r.handle(), point, 1, {}), holdsForSomeValues(h.handle(), point, free))
                    << "round " << round << " at " << point[1] << " " << point[2] << " " << point[3];
                std::size_t k = 1;
                while (k < 4 && (clockFlags[k] || point[k] == 5)) {
                    if (!clockFlags[k])
                        point[k] = -2;
                    ++k;
                }
                if (k == 4)
                    break;
                point[k] += 1;
            }
        }
    }
};

TEST_F(Exists, OneClockIsProjectedAway)
{
    checkRandomUnions(150, [](int round) { return std::vector<std::size_t>{1 + static_cast<std::size_t>(round % 3)}; });
}

TEST_F(Exists, TwoClocksAreProjectedAway)
{
    // Eliminated pair by pair, these inputs made ever tighter constraints without end.
    checkRandomUnions(40, [](int round) {
        const std::size_t kept = 1 + static_cast<std::size_t>(round % 3);
        std::vector<std::size_t> free;
        for (std::size_t k = 1; k < 4; ++k)
            if (k != kept)
                free.push_back(k);
        return free;
    });
}

TEST_F(Exists, ReferenceClockCanBeProjectedAway)
{
    // x1 - x0 in (1, 3] and x2 - x0 <= 0: without x0, x2 - x1 < -1 is all that is left.
    const cdd_t a = cdd_t::fromNode(dd_pairInterval(1, 0, dbm::boundLE(1), dbm::boundLE(3)));
    const cdd_t b = cdd_t::fromNode(dd_pairUpperBound(2, 0, dbm::boundLE(0)));
    const cdd_t h = cdd_t::fromNode(dd_apply(a.handle(), b.handle(), CDD_AND));
    const std::vector<std::int32_t> boolFlags(static_cast<std::size_t>(dd_levelCount()), 0);
    const std::vector<std::int32_t> clockFlags = {1, 0, 0, 0};
    const cdd_t r = cdd_t::fromNode(dd_exists(h.handle(), boolFlags.data(), clockFlags.data()));
    EXPECT_EQ(r.handle(), dd_pairUpperBound(2, 1, dbm::boundLT(-1)));
}

TEST_F(Reduce, ExistsOverABooleanLevelIsTheOrOfBothBranches)
{
    const int b = dd_addBoolLevels(1);
    const cdd_t lit = cdd_t::fromNode(dd_boolLiteral(b));
    const cdd_t x1 = cdd_t::fromNode(dd_upperBound(0, dbm::boundLE(3)));
    const cdd_t h = cdd_t::fromNode(dd_apply(lit.handle(), x1.handle(), CDD_AND));
    std::vector<std::int32_t> boolFlags(static_cast<std::size_t>(dd_levelCount()), 0);
    boolFlags[static_cast<std::size_t>(b)] = 1;
    const std::vector<std::int32_t> clockFlags = {0, 0, 0};
    EXPECT_EQ(dd_exists(h.handle(), boolFlags.data(), clockFlags.data()), x1.handle());
}

TEST_F(Reduce, ReplaceRenamesClocks)
{
    const cdd_t h = cdd_t::fromNode(dd_pairInterval(1, 0, dbm::boundLT(1), dbm::boundLE(3)));
    std::vector<std::int32_t> levelMap(static_cast<std::size_t>(dd_levelCount()));
    for (std::size_t k = 0; k < levelMap.size(); ++k)
        levelMap[k] = static_cast<std::int32_t>(k);
    const std::vector<std::int32_t> clockMap = {0, 2, 1};
    const cdd_t r = cdd_t::fromNode(dd_replace(h.handle(), levelMap.data(), clockMap.data()));
    EXPECT_EQ(r.handle(), dd_pairInterval(2, 0, dbm::boundLT(1), dbm::boundLE(3)));
}

}  // namespace
