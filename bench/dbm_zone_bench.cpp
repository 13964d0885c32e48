// Shared zones and federations: heap allocations of zone operations in steady state, body
// copies made by operations that change nothing on a shared zone, and the cost of copying a
// federation (one body and one node per zone, never a zone) against its zone count.
//
// Allocations are counted by replacing the global operator new of this executable; the
// counters are reported per million operations.

#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/test_support.h"
#include "dbm/zone.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

namespace {
std::size_t allocations = 0;

// Out of line, so that the compiler does not pair the replaced operators with malloc/free.
__attribute__((noinline)) void* countedAllocate(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void countedFree(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) { return countedAllocate(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }

namespace {

using dbm::cindex_t;
using dbm::zone_t;

// 0 <= x_i <= 10 + i for every clock, x_i - x_1 <= 3: closed, bounded and with finite
// differences, so delay, constraints and resets all change it.
zone_t boundedZone(cindex_t n)
{
    dbm::testing::Matrix m = dbm::testing::initial(n);
    for (cindex_t i = 1; i < n; ++i) {
        m[i * n] = dbm::boundLE(10 + static_cast<int32_t>(i));
        if (i > 1) m[i * n + 1] = dbm::boundLE(3);
    }
    bm_close(m.data(), n);
    return zone_t(m.data(), n);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {5, 10, 20}) b->Arg(n);
}

// The successor step of an exploration: a state's zone is shared with its stored copy, then
// guarded, reset, delayed and invariant-bounded; the old copy is dropped. Bodies come back
// through the pool, so after the first rounds nothing reaches the allocator.
void BM_ZoneOperationsSteadyState(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    const zone_t origin = boundedZone(n);
    zone_t current = origin;
    for (int warm = 0; warm < 100; ++warm) {
        zone_t copy = current;
        copy.addConstraint(1, 0, dbm::boundLE(8));
    }
    const std::size_t before = allocations;
    std::size_t operations = 0;
    for (auto _ : state) {
        zone_t stored = current;  // shares the body
        current.addConstraint(0, 1, dbm::boundLE(-1));
        current.assignValue(n - 1, 0);
        current.delay();
        current.addConstraint(1, 0, dbm::boundLE(12));
        operations += 4;
        if (current.isEmpty()) current = origin;
        benchmark::DoNotOptimize(stored.handleWord());
    }
    state.counters["allocs_per_million_ops"] =
        operations == 0 ? 0.0 : 1e6 * static_cast<double>(allocations - before) / static_cast<double>(operations);
}
BENCHMARK(BM_ZoneOperationsSteadyState)->Apply(sizes);

// Operations that change nothing, applied to a zone whose body is shared: none may copy.
void BM_NoOpOperationsOnSharedZone(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    zone_t zone = boundedZone(n);
    zone.delay();
    const zone_t holder = zone;
    std::size_t copies = 0, operations = 0;
    const uintptr_t word = zone.handleWord();
    const dbm::diff_constraint_t looser[] = {{0, 1, dbm::BOUND_LE_ZERO}, {2, 1, dbm::boundLE(3)}};
    for (auto _ : state) {
        zone.addConstraint(1, 0, dbm::BOUND_INFINITY);
        zone.addConstraints(looser, 2);
        zone.delay();
        zone.past();
        zone.weakenAll();
        zone.assignClock(1, 1);
        zone.swapClocks(1, 1);
        zone.intersect(holder);
        operations += 8;
        if (zone.handleWord() != word) {
            ++copies;
            zone = holder;
        }
    }
    state.counters["copies"] = static_cast<double>(copies);
    state.counters["ops"] = static_cast<double>(operations);
}
BENCHMARK(BM_NoOpOperationsOnSharedZone)->Apply(sizes);

// Copying a federation and making the copy unique: one body and one node per zone taken
// from the pools; the zones are shared, so the time grows with the zone count only and not
// with the dimension.
void BM_FederationCopy(benchmark::State& state)
{
    const cindex_t n = 10;
    const auto zones = static_cast<int>(state.range(0));
    std::mt19937 rng(3);
    dbm::fed_t fed(n);
    for (int k = 0; k < zones; ++k) {
        const dbm::testing::Matrix m = dbm::testing::randomZone(rng, n, 6, 20);
        dbm::fed_t one(zone_t(m.data(), n));
        fed.appendAll(one);
    }
    const std::size_t before = allocations;
    for (auto _ : state) {
        dbm::fed_t copy = fed;
        copy.makeUnique();
        benchmark::DoNotOptimize(copy.getBody());
    }
    state.counters["zones"] = static_cast<double>(fed.size());
    state.counters["allocs_per_copy"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
    state.SetComplexityN(zones);
}
BENCHMARK(BM_FederationCopy)->RangeMultiplier(4)->Range(1, 1024)->Complexity(benchmark::oN);

}  // namespace
