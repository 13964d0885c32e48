#ifndef VASKEL_CDD_TEST_SUPPORT_H
#define VASKEL_CDD_TEST_SUPPORT_H

// Helpers shared by the diagram tests: a fixture that starts and ends the package around
// each test, and evaluation of a diagram at a point.

#include "cdd/cdd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace cdd_test {

// Starts the package silently for each test and stops it afterwards, so tests share no
// nodes, levels or statistics.
class PackageTest : public ::testing::Test
{
protected:
    void SetUp() override { start(64, 1000, 100); }
    void TearDown() override { dd_done(); }

    static void start(std::int32_t maxEdges, std::int32_t cacheSize, std::int32_t stackEntries)
    {
        dd_done();
        ASSERT_EQ(dd_init(maxEdges, cacheSize, stackEntries), 0);
        dd_setGcReportHook(nullptr);
        dd_setRehashReportHook(nullptr);
    }
};

// A point: clock values doubled (so that strict bounds can be tested on integers, clock 0
// is 0) and one value per boolean level (indexed by level).
struct point_t
{
    std::vector<std::int64_t> doubledClocks;
    std::vector<bool> bools;
};

// Whether the encoded bound admits the difference whose `scale` multiple is d.
inline bool admits(dbm::raw_t bound, std::int64_t d, std::int64_t scale = 2)
{
    if (bound == CDD_INFINITY)
        return true;
    const std::int64_t c = scale * static_cast<std::int64_t>(bound >> 1);
    return (bound & 1) ? d <= c : d < c;
}

// The value of h where the clocks are `scaledClocks` divided by `scale` (TRUE/FALSE only:
// extra terminals count as true unless negated).
inline bool evaluateScaled(cdd_handle_t h, const std::vector<std::int64_t>& scaledClocks, std::int64_t scale,
                           const std::vector<bool>& bools)
{
    while (!dd_isTerminal(h)) {
        const cdd_node_t* n = dd_node(h);
        const cdd_handle_t s = h & 1;
        const cdd_level_t info = dd_levelInfo(dd_level(h));
        if (info.kind == CDD_BOOL_LEVEL) {
            h = (bools.at(static_cast<std::size_t>(dd_level(h))) ? dd_high(n) : dd_low(n)) ^ s;
            continue;
        }
        const std::int64_t d = scaledClocks.at(static_cast<std::size_t>(info.i)) -
                               scaledClocks.at(static_cast<std::size_t>(info.j));
        const cdd_edge_t* e = dd_edges(n);
        std::int32_t k = 0;
        while (!admits(e[k].bound, d, scale))
            ++k;
        h = e[k].child ^ s;
    }
    return dd_isTrueTerminal(h);
}

// The value of h at the point.
inline bool evaluate(cdd_handle_t h, const point_t& p) { return evaluateScaled(h, p.doubledClocks, 2, p.bools); }

// Every point with clocks 1..clocks-1 in 0, 0.5, ..., limit (doubled 0..2*limit) and the
// given boolean values.
inline std::vector<point_t> grid(std::int32_t clocks, std::int32_t limit, std::size_t boolLevels = 0)
{
    std::vector<point_t> points;
    std::vector<std::int64_t> v(static_cast<std::size_t>(clocks), 0);
    const std::size_t combos = std::size_t{1} << boolLevels;
    for (;;) {
        for (std::size_t b = 0; b < combos; ++b) {
            point_t p{v, std::vector<bool>(boolLevels)};
            for (std::size_t k = 0; k < boolLevels; ++k)
                p.bools[k] = (b >> k) & 1;
            points.push_back(p);
        }
        std::int32_t c = 1;
        while (c < clocks && v[static_cast<std::size_t>(c)] == 2 * limit)
            v[static_cast<std::size_t>(c++)] = 0;
        if (c >= clocks)
            break;
        v[static_cast<std::size_t>(c)] += 1;
    }
    return points;
}

// An or of `terms` random boxes, each the and of `sides` intervals (lo, hi] with integer
// ends from [lowest, highest] on levels from [0, levels).
inline cdd_t randomUnion(std::mt19937& rng, int levels, int lowest, int highest, int terms, int sides)
{
    std::uniform_int_distribution<int> bound(lowest, highest), level(0, levels - 1);
    cdd_t acc = cdd_t::fromNode(FALSE);
    for (int t = 0; t < terms; ++t) {
        cdd_t box = cdd_t::fromNode(TRUE);
        for (int c = 0; c < sides; ++c) {
            int lo = bound(rng), hi = bound(rng);
            if (lo > hi)
                std::swap(lo, hi);
            const cdd_t iv = cdd_t::fromNode(dd_interval(level(rng), dbm::boundLT(lo), dbm::boundLE(hi)));
            box = cdd_t::fromNode(dd_apply(box.handle(), iv.handle(), CDD_AND));
        }
        acc = cdd_t::fromNode(dd_apply(acc.handle() ^ 1, box.handle() ^ 1, CDD_AND) ^ 1);
    }
    return acc;
}

}  // namespace cdd_test

#endif
