// Federation algebra: pieces per subtraction against the subtrahend's minimal constraints,
// merge-reduce of 100 and 1,000 zones with and without skipping the reduced leading zones,
// and pastAvoiding as the bad set grows.

#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/test_support.h"
#include "dbm/zone.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using dbm::cindex_t;
using dbm::fed_t;
using dbm::zone_t;

// Lower and upper bound on each listed clock (a box), other clocks only non-negative.
zone_t box(cindex_t n, const std::vector<std::pair<int32_t, int32_t>>& ranges)
{
    dbm::testing::Matrix m = dbm::testing::initial(n);
    for (cindex_t i = 1; i <= ranges.size(); ++i) {
        bm_addConstraint(m.data(), n, 0, i, dbm::boundLE(-ranges[i - 1].first));
        bm_addConstraint(m.data(), n, i, 0, dbm::boundLE(ranges[i - 1].second));
    }
    return zone_t(m.data(), n);
}

// A 10-clock zone minus a box over the first k clocks: each bound of the box is one minimal
// constraint that cuts, and the subtraction makes one piece per cutting constraint.
void BM_SubtractionPieces(benchmark::State& state)
{
    const cindex_t n = 10;
    const auto k = static_cast<std::size_t>(state.range(0));
    const zone_t outer = box(n, std::vector<std::pair<int32_t, int32_t>>(n - 1, {0, 100}));
    const zone_t inner = box(n, std::vector<std::pair<int32_t, int32_t>>(k, {10, 20}));
    // The cached minimal graph also holds the implied lower bounds of the free clocks, which
    // never cut.
    uint32_t constraints = 0;
    inner.minGraph(&constraints);
    std::size_t pieces = 0;
    for (auto _ : state) {
        const fed_t difference = dbm::zoneMinusZone(outer, inner);
        pieces = difference.size();
        benchmark::DoNotOptimize(difference.getBody());
    }
    state.counters["min_constraints"] = constraints;
    state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_SubtractionPieces)->DenseRange(1, 9, 2);

// A reduced federation of separated boxes (gaps on x, so no pair merges) with one new box
// behind them that joins the last of them. With the skip only the new box is a candidate;
// without it every zone is checked against all earlier ones. The list is built backwards:
// making a copy of it unique reverses it into that order.
fed_t separatedBoxesPlusOne(int zones)
{
    const cindex_t n = 3;
    fed_t fed(n);
    for (int z = 0; z < zones; ++z) {
        fed_t one(box(n, {{3 * z, 3 * z + 1}, {0, 5}}));
        fed.prependAll(one);
    }
    fed_t joining(box(n, {{3 * zones - 2, 3 * zones - 1}, {0, 5}}));
    fed.prependAll(joining);
    return fed;
}

void mergeReduce(benchmark::State& state, bool skipReduced)
{
    const auto zones = static_cast<int>(state.range(0));
    const fed_t original = separatedBoxesPlusOne(zones);
    std::size_t result = 0;
    for (auto _ : state) {
        fed_t fed = original;
        fed.makeUnique();
        fed.mergeReduce(skipReduced ? static_cast<std::size_t>(zones) : 0, 0);
        result = fed.size();
    }
    state.counters["zones_after"] = static_cast<double>(result);
}
void BM_MergeReduceWithSkip(benchmark::State& state) { mergeReduce(state, true); }
void BM_MergeReduceWithoutSkip(benchmark::State& state) { mergeReduce(state, false); }
BENCHMARK(BM_MergeReduceWithSkip)->Arg(100)->Arg(1000);
BENCHMARK(BM_MergeReduceWithoutSkip)->Arg(100)->Arg(1000);

// The copy that the merge-reduce benchmarks make before each run, measured alone.
void BM_MergeReduceCopyBaseline(benchmark::State& state)
{
    const fed_t original = separatedBoxesPlusOne(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        fed_t fed = original;
        fed.makeUnique();
        benchmark::DoNotOptimize(fed.getBody());
    }
}
BENCHMARK(BM_MergeReduceCopyBaseline)->Arg(100)->Arg(1000);

// Goal 10 <= x, y <= 12 and a growing set of small bad boxes on the way to it.
void BM_PastAvoiding(benchmark::State& state)
{
    const cindex_t n = 3;
    const auto badZones = static_cast<int>(state.range(0));
    const fed_t goal(box(n, {{10, 12}, {10, 12}}));
    fed_t bad(n);
    for (int b = 0; b < badZones; ++b) {
        fed_t one(box(n, {{b % 9, b % 9 + 1}, {b % 7, b % 7 + 1}}));
        bad.appendAll(one);
    }
    std::size_t zones = 0;
    for (auto _ : state) {
        fed_t result = goal;
        result.pastAvoiding(bad);
        zones = result.size();
    }
    state.counters["bad_zones"] = static_cast<double>(bad.size());
    state.counters["result_zones"] = static_cast<double>(zones);
}
BENCHMARK(BM_PastAvoiding)->RangeMultiplier(2)->Range(1, 64);

}  // namespace
