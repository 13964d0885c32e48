// Clock difference diagrams: node creation rate, collection pause, apply with and without
// its cache, and reduction of unions of k zones.

#include "cdd/cdd.h"
#include "dbm/dbm.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Starts the package for one benchmark and stops it at the end.
struct Package
{
    Package(std::int32_t cacheSize, std::int32_t clocks)
    {
        dd_done();
        dd_init(64, cacheSize, 10000);
        dd_setGcReportHook(nullptr);
        dd_setRehashReportHook(nullptr);
        dd_addClocks(clocks);
    }
    ~Package() { dd_done(); }
};

// A random closed non-empty zone of dimension n.
std::vector<dbm::raw_t> randomZone(std::mt19937& rng, std::uint32_t n)
{
    std::uniform_int_distribution<int> clock(0, static_cast<int>(n) - 1), constant(0, 20), strict(0, 1);
    for (;;) {
        std::vector<dbm::raw_t> z(static_cast<std::size_t>(n) * n);
        bm_makeInitial(z.data(), n);
        bool ok = true;
        for (int k = 0; k < 6 && ok; ++k) {
            const auto i = static_cast<std::uint32_t>(clock(rng)), j = static_cast<std::uint32_t>(clock(rng));
            if (i == j)
                continue;
            const int c = j == 0 ? constant(rng) : (i == 0 ? -constant(rng) : constant(rng) - 10);
            ok = bm_addConstraint(z.data(), n, i, j, dbm::makeBound(c, strict(rng) != 0));
        }
        if (ok)
            return z;
    }
}

// The union of k random zones, not reduced.
cdd_t randomUnion(std::mt19937& rng, std::uint32_t n, int k)
{
    cdd_t u = cdd_t::fromNode(FALSE);
    for (int z = 0; z < k; ++z) {
        const auto zone = randomZone(rng, n);
        const cdd_t d = cdd_t::fromZone(zone.data(), n);
        u = cdd_t::fromNode(dd_apply(u.handle() ^ 1, d.handle() ^ 1, CDD_AND) ^ 1);
    }
    return u;
}

void BM_NodesCreated(benchmark::State& state)
{
    Package package(1 << 16, 2);
    const int top = dd_addBoolLevels(1);
    std::int64_t made = 0;
    for (auto _ : state) {
        std::vector<cdd_t> held;
        held.reserve(4096);
        for (int k = 0; k < 4096; ++k) {
            const cdd_t child = cdd_t::fromNode(dd_upperBound(dd_pairLevel(1, 0), dbm::boundLE(k)));
            held.push_back(cdd_t::fromNode(dd_makeBoolNode(top, FALSE, child.handle())));
        }
        made += 2 * 4096;
        benchmark::DoNotOptimize(held.data());
    }
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NodesCreated);

// The pause of the collection that an allocation runs when a manager's pages are full and
// all but its literals dead: range(0) full pages of 32-byte nodes.
void BM_CollectionPause(benchmark::State& state)
{
    const int pages = static_cast<int>(state.range(0));
    const int wanted = 2047 * pages - 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto package = std::make_unique<Package>(1 << 10, 0);
        // Distinct nodes on one level over literals of the levels below it.
        const int literals = 140;
        const int top = dd_addBoolLevels(literals + 1);
        std::vector<cdd_t> lits, held;
        for (int k = 1; k <= literals; ++k)
            lits.push_back(cdd_t::fromNode(dd_boolLiteral(top + k)));
        for (int a = 0; a < literals && static_cast<int>(lits.size() + held.size()) < wanted; ++a)
            for (int b = 0; b < 2 * literals && static_cast<int>(lits.size() + held.size()) < wanted; ++b)
                if (a != b % literals)
                    held.push_back(cdd_t::fromNode(dd_makeBoolNode(top, lits[a].handle(), lits[b % literals].handle() ^ (b / literals))));
        held.clear();  // all dead: the next allocation collects them
        state.ResumeTiming();
        const cdd_handle_t fresh = dd_makeBoolNode(top, lits[0].handle(), lits[0].handle() ^ 1);
        benchmark::DoNotOptimize(fresh);
        state.PauseTiming();
        lits.clear();
        package.reset();
        state.ResumeTiming();
    }
    state.counters["dead nodes"] = wanted - 140;
}
BENCHMARK(BM_CollectionPause)->Arg(1)->Arg(16);

void applyBenchmark(benchmark::State& state, std::int32_t cacheSize)
{
    Package package(cacheSize, 5);
    std::mt19937 rng(3);
    const cdd_t a = randomUnion(rng, 5, static_cast<int>(state.range(0)));
    const cdd_t b = randomUnion(rng, 5, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        dd_clearCaches();  // every pair is computed afresh, within one apply only
        state.ResumeTiming();
        const cdd_t r = cdd_t::fromNode(dd_apply(a.handle(), b.handle(), CDD_AND));
        benchmark::DoNotOptimize(r.handle());
    }
}

void BM_ApplyWithCache(benchmark::State& state) { applyBenchmark(state, 1 << 16); }
void BM_ApplyWithoutCache(benchmark::State& state) { applyBenchmark(state, 1); }
BENCHMARK(BM_ApplyWithCache)->Arg(4)->Arg(16);
BENCHMARK(BM_ApplyWithoutCache)->Arg(4)->Arg(16);

void BM_ReduceUnionOfZones(benchmark::State& state)
{
    Package package(1 << 16, 4);
    std::mt19937 rng(5);
    const cdd_t u = randomUnion(rng, 4, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const cdd_t r = cdd_t::fromNode(dd_reduce(u.handle()));
        benchmark::DoNotOptimize(r.handle());
    }
    state.counters["nodes"] = dd_nodeCount(u.handle());
}
BENCHMARK(BM_ReduceUnionOfZones)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

}  // namespace
