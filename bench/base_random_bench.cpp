// Draws per second of the random generator for each kind of draw.

#include "base/random.h"

#include <benchmark/benchmark.h>

namespace {

// Each benchmark passes a lambda that makes one draw, and this shared loop times it on a local
// generator, seeded with the same constant on every call so that all kinds of draw start from the
// same state.
template <typename Draw>
void runDraws(benchmark::State& state, Draw&& draw)
{
    RandomGenerator generator;
    generator.seed(5489);
    // Without DoNotOptimize the compiler could drop a draw whose result is unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(draw(generator));
    // One item per iteration, so items per second reads as draws per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_Uniform01(benchmark::State& state)
{
    runDraws(state, [](RandomGenerator& g) { return g.uniform01(); });
}
BENCHMARK(BM_Uniform01);

void BM_Exponential(benchmark::State& state)
{
    runDraws(state, [](RandomGenerator& g) { return g.exponential(2.0); });
}
BENCHMARK(BM_Exponential);

void BM_Normal(benchmark::State& state)
{
    runDraws(state, [](RandomGenerator& g) { return g.normal(0.0, 1.0); });
}
BENCHMARK(BM_Normal);

void BM_IntRangeSmall(benchmark::State& state)
{
    runDraws(state, [](RandomGenerator& g) { return g.intRange(0, 6); });
}
BENCHMARK(BM_IntRangeSmall);

void BM_IntRangeFull(benchmark::State& state)
{
    // The bounds span all 32-bit unsigned values: upper - lower + 1 is 2^32, which wraps to 0 in
    // 32 bits.
    runDraws(state, [](RandomGenerator& g) { return g.intRange(0, 0xffffffffu); });
}
BENCHMARK(BM_IntRangeFull);

}  // namespace
