// Zone storage: the cost of filing distinct zones and of relation tests against stored
// zones, per kind (0 copy, 1 copy on int16, 2 minimal graph, 3 minimal graph on int16), with
// the bytes a stored zone takes (its encoding plus the five header words, in the
// allocator's pairs of words).
//
// The relation benchmarks compare each new zone with a window of stored zones of one
// "discrete state": a small window stays in the decoded-zone cache, a large one does not.

#include "dbm/constraints.h"
#include "dbm/mingraph.h"
#include "dbm/test_support.h"
#include "storage/hashing.h"
#include "storage/zone_storage.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr dbm::cindex_t dimension = 8;

std::vector<dbm::zone_t> randomZones(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<dbm::zone_t> zones;
    zones.reserve(count);
    while (zones.size() < count) {
        const auto m = dbm::testing::randomZone(rng, dimension, 10, 60);
        zones.emplace_back(m.data(), dimension);
    }
    return zones;
}

void BM_StoreDistinctZones(benchmark::State& state)
{
    const auto kind = static_cast<unsigned>(state.range(0));
    const auto zones = randomZones(4096, 1);
    std::vector<std::uint32_t> hashes;
    for (const auto& z : zones)
        hashes.push_back(storage::hashZone(z));
    // One allocator for the whole run: the blocks released after each round are reused, so
    // the rounds do not measure the first touch of fresh pool pages.
    const auto allocator = std::make_shared<base::DataAllocator>();
    double bytes = 0;
    std::size_t filed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto storage = storage::createZoneStorage(allocator, 0, kind);
        std::vector<storage::ZoneStorage::Handle> handles;
        handles.reserve(zones.size());
        state.ResumeTiming();
        for (std::size_t i = 0; i < zones.size(); ++i)
            handles.push_back(storage->store(zones[i], hashes[i]));
        state.PauseTiming();
        for (auto h : handles) {
            bytes += 8.0 * ((mingraph_sizeInWords(h) + 5 + 1) / 2);
            ++filed;
        }
        for (auto h : handles)
            storage->release(h);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * zones.size()));
    state.counters["bytes/zone"] = bytes / static_cast<double>(filed);
}
BENCHMARK(BM_StoreDistinctZones)->DenseRange(0, 3);

void BM_RelationAgainstStored(benchmark::State& state)
{
    const auto kind = static_cast<unsigned>(state.range(0));
    const auto window = static_cast<std::size_t>(state.range(1));
    auto storage = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, kind);
    const auto stored = randomZones(window, 2);
    std::vector<storage::ZoneStorage::Handle> handles;
    for (const auto& z : stored)
        handles.push_back(storage->store(z, storage::hashZone(z)));
    const auto probes = randomZones(256, 3);
    std::size_t p = 0;
    for (auto _ : state) {
        const dbm::zone_t& probe = probes[p++ % probes.size()];
        for (auto h : handles)
            benchmark::DoNotOptimize(storage->relation(probe, h));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * handles.size()));
    const auto& cache = dynamic_cast<const storage::DBMStorage&>(*storage);
    state.counters["cacheHitRate"] =
        cache.cacheLookups() == 0 ? 0.0
                                  : static_cast<double>(cache.cacheHits()) / static_cast<double>(cache.cacheLookups());
}
BENCHMARK(BM_RelationAgainstStored)->ArgsProduct({{0, 1, 2, 3}, {16, 4096}});

}  // namespace
