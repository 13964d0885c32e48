// Throughput of the pool allocator for stored zones: bump allocation, release of the most
// recent block, and free-list reuse under a mixed workload of zone-sized blocks.

#include "base/allocator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Allocates a batch of equal blocks, then gives them back oldest first (free-list pushes),
// so the next batch is served from the free list.
void BM_AllocateFreeBatch(benchmark::State& state)
{
    const auto words = static_cast<std::uint32_t>(state.range(0));
    constexpr std::size_t batch = 1024;
    base::DataAllocator allocator;
    std::vector<std::int32_t*> blocks(batch);
    for (auto _ : state) {
        for (auto& block : blocks)
            block = allocator.allocate(words);
        for (auto* block : blocks)
            allocator.deallocate(block, words);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch * 2));
}
BENCHMARK(BM_AllocateFreeBatch)->Arg(5)->Arg(18)->Arg(100);

// Allocate and immediately give back: the bump pointer moves forth and back.
void BM_AllocateFreeLast(benchmark::State& state)
{
    base::DataAllocator allocator;
    for (auto _ : state) {
        std::int32_t* block = allocator.allocate(18);
        benchmark::DoNotOptimize(block);
        allocator.deallocate(block, 18);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2));
}
BENCHMARK(BM_AllocateFreeLast);

// Blocks of varying sizes kept in a ring: each step frees the oldest and allocates a new one.
void BM_MixedSizesRing(benchmark::State& state)
{
    constexpr std::size_t ring = 4096;
    base::DataAllocator allocator;
    std::vector<std::pair<std::int32_t*, std::uint32_t>> live(ring, {nullptr, 0});
    std::uint32_t size = 1;
    std::size_t slot = 0;
    for (auto _ : state) {
        auto& [block, words] = live[slot];
        allocator.deallocate(block, words);
        size = size * 1103515245u + 12345u;
        words = 3 + (size >> 16) % 60;
        block = allocator.allocate(words);
        benchmark::DoNotOptimize(block);
        slot = (slot + 1) % ring;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2));
}
BENCHMARK(BM_MixedSizesRing);

}  // namespace
