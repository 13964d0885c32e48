// Raw DBM operations: closure, pair closure and constraints for 5 to 100 clocks, the
// vectorised closure against a scalar loop, and encoded zones (size and relation).
//
// No benchmark allocates inside its timed loop: matrices, scratch and the encoding arena
// are prepared up front. Benchmarks that must restore a matrix before each operation copy
// it from a prepared original; BM_CopyBaseline measures that copy alone.

#include "dbm/dbm.h"
#include "dbm/mingraph.h"
#include "dbm/test_support.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using dbm::cindex_t;
using dbm::raw_t;
using Matrix = std::vector<raw_t>;

// A dense closed zone: every clock in [i, 100 + i], every x_i - x_1 <= 5, so that every
// entry is finite and a tighter upper bound on x_1 propagates into every row.
Matrix denseZone(cindex_t n)
{
    Matrix m = dbm::testing::initial(n);
    for (cindex_t i = 1; i < n; ++i) {
        m[i * n] = dbm::boundLE(100 + static_cast<int32_t>(i));
        m[i] = dbm::boundLE(-static_cast<int32_t>(i % 7));
        if (i > 1) m[i * n + 1] = dbm::boundLE(5);
    }
    bm_close(m.data(), n);
    return m;
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {5, 10, 20, 50, 100}) b->Arg(n);
}

// The closure as a plain scalar loop, kept from vectorising: the baseline of the speed-up.
__attribute__((optimize("no-tree-vectorize"))) bool scalarClose(raw_t* d, cindex_t n)
{
    for (cindex_t k = 0; k < n; ++k) {
        for (cindex_t i = 0; i < n; ++i) {
            if (i == k) continue;
            const raw_t base = d[i * n + k];
            if (base != dbm::BOUND_INFINITY) {
                for (cindex_t j = 0; j < n; ++j) {
                    const raw_t p = d[k * n + j];
                    if (p == dbm::BOUND_INFINITY) continue;
                    const raw_t sum = dbm::addFiniteBounds(base, p);
                    if (sum < d[i * n + j]) d[i * n + j] = sum;
                }
            }
            if (d[i * n + i] <= 0) {
                d[0] = -1;
                return false;
            }
        }
    }
    return true;
}

// A closed matrix runs through every pivot and row exactly like any other non-empty one.
void BM_Close(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix m = denseZone(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bm_close(m.data(), n));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Close)->Apply(sizes);

void BM_CloseScalarLoop(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix m = denseZone(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scalarClose(m.data(), n));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CloseScalarLoop)->Apply(sizes);

void BM_CopyBaseline(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    const Matrix original = denseZone(n);
    Matrix m(original.size());
    for (auto _ : state) {
        std::memcpy(m.data(), original.data(), original.size() * sizeof(raw_t));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyBaseline)->Apply(sizes);

// x_1 <= 1 tightens every row of the dense zone (copy included, see BM_CopyBaseline).
void BM_ClosePair(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    const Matrix original = denseZone(n);
    Matrix m(original.size());
    for (auto _ : state) {
        std::memcpy(m.data(), original.data(), original.size() * sizeof(raw_t));
        m[n] = dbm::boundLE(1);
        bm_closePair(m.data(), n, 1, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClosePair)->Apply(sizes);

void BM_AddConstraint(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    const Matrix original = denseZone(n);
    Matrix m(original.size());
    for (auto _ : state) {
        std::memcpy(m.data(), original.data(), original.size() * sizeof(raw_t));
        benchmark::DoNotOptimize(bm_addConstraint(m.data(), n, 1, 0, dbm::boundLE(1)));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AddConstraint)->Apply(sizes);

// Three tightenings closed once over the touched clocks.
void BM_AddConstraints(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    const Matrix original = denseZone(n);
    Matrix m(original.size());
    const dbm::diff_constraint_t constraints[] = {
        {1, 0, dbm::boundLE(1)}, {0, n - 1, dbm::boundLE(-2)}, {2, n - 1, dbm::boundLE(0)}};
    for (auto _ : state) {
        std::memcpy(m.data(), original.data(), original.size() * sizeof(raw_t));
        benchmark::DoNotOptimize(bm_addConstraints(m.data(), n, constraints, 3));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AddConstraints)->Apply(sizes);

// A constraint that does not tighten: the early exit of the hot path.
void BM_AddConstraintNoChange(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix m = denseZone(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bm_addConstraint(m.data(), n, 1, 0, dbm::boundLE(500)));
    }
}
BENCHMARK(BM_AddConstraintNoChange)->Apply(sizes);

// --- Encoded zones -------------------------------------------------------------------------

// A bump arena for the writers: no heap allocation per encoding.
class Arena
{
public:
    explicit Arena(std::size_t words) : memory(words) {}
    mingraph_allocator_t record() { return {this, &allocate, &deallocate}; }
    void reset() { used = 0; }

private:
    static int32_t* allocate(uint32_t words, void* context)
    {
        auto* self = static_cast<Arena*>(context);
        if (self->used + words > self->memory.size()) self->used = 0;
        int32_t* block = self->memory.data() + self->used;
        self->used += words;
        return block;
    }
    static void deallocate(int32_t*, uint32_t, void*) {}

    std::vector<int32_t> memory;
    std::size_t used = 0;
};

// Typical zones of a reachability search: a handful of constraints with small constants.
std::vector<Matrix> typicalZones(cindex_t n, int count)
{
    std::mt19937 rng(n);
    std::vector<Matrix> zones;
    for (int k = 0; k < count; ++k) zones.push_back(dbm::testing::randomZone(rng, n, n, 20));
    return zones;
}

// Bytes per encoded zone, per writer option (arg 1: 0 plain 32-bit, 1 plain 16-bit,
// 2 minimal graph 32-bit, 3 minimal graph 16-bit), and the time to write one.
void BM_EncodeTypicalZone(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    const bool minimal = state.range(1) >= 2;
    const bool int16 = state.range(1) % 2 == 1;
    const std::vector<Matrix> zones = typicalZones(n, 64);
    Arena arena(1 << 20);
    double words = 0;
    for (const Matrix& z : zones)
        words += mingraph_sizeInWords(mingraph_write(z.data(), n, minimal, int16, 0, arena.record()));
    std::size_t k = 0;
    for (auto _ : state) {
        const Matrix& z = zones[k++ % zones.size()];
        benchmark::DoNotOptimize(mingraph_write(z.data(), n, minimal, int16, 0, arena.record()));
    }
    state.counters["bytes_per_zone"] = 4 * words / static_cast<double>(zones.size());
    state.counters["bytes_matrix"] = 4.0 * n * n;
}
BENCHMARK(BM_EncodeTypicalZone)->ArgsProduct({{5, 10, 20, 50}, {0, 1, 2, 3}});

// Relation of a zone to an encoded zone. Arg 1: 0 direct from the encoding (no scratch,
// inclusion only), 1 exact (mingraph_relation with a scratch, decoding only when the direct
// walk leaves it open), 2 always decoding (mingraph_read and bm_relation).
void BM_RelationEncoded(benchmark::State& state)
{
    const cindex_t n = static_cast<cindex_t>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const std::vector<Matrix> zones = typicalZones(n, 64);
    Arena arena(1 << 22);
    std::vector<const int32_t*> encoded;
    for (const Matrix& z : zones) encoded.push_back(mingraph_write(z.data(), n, true, true, 0, arena.record()));
    Matrix scratch(n * n);
    std::size_t k = 0;
    for (auto _ : state) {
        const Matrix& z = zones[k % zones.size()];
        const int32_t* e = encoded[(k * 7 + 3) % encoded.size()];
        ++k;
        dbm::relation_t relation;
        if (mode == 0) relation = mingraph_relation(z.data(), n, e, nullptr);
        else if (mode == 1) relation = mingraph_relation(z.data(), n, e, scratch.data());
        else {
            mingraph_read(scratch.data(), e);
            relation = bm_relation(z.data(), scratch.data(), n);
        }
        benchmark::DoNotOptimize(relation);
    }
}
BENCHMARK(BM_RelationEncoded)->ArgsProduct({{5, 10, 20, 50}, {0, 1, 2}});

}  // namespace
