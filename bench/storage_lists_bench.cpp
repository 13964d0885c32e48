// Passed/waiting lists: a breadth-first reachability loop over a scalable hand-built system
// (storage/passed_waiting/toy_search.h, 9^N discrete states for N processes) under the four
// state representations (0 exact zones, 1 compact zones, 2 bit-state hashing, 3 convex
// hull), with the hit rate of the decoded-zone cache, and what a stored state costs: its node (pool blocks cut from 1 MiB chunks, no
// malloc per node), its share of the encoded zones and of the discrete values, for both
// discrete storage kinds (copy, compressed) and both zone encodings of the store.

#include "dbm/mingraph.h"
#include "storage/discrete_storage.h"
#include "storage/passed_waiting/bit_state_list.h"
#include "storage/passed_waiting/css_passed_waiting_list.h"
#include "storage/passed_waiting/toy_search.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <set>

namespace {

using storage::testing::makeStore;
using storage::testing::search;
using storage::testing::ToyModel;

std::unique_ptr<PassedWaitingList> makeList(int representation)
{
    switch (representation) {
    case 2: {
        auto list = std::make_unique<CSSBitStateHashingPassedWaitingList>();
        const std::uint32_t exponent = 22;
        list->setProperty(pipeline::key::PASSEDSIZE, &exponent);
        return list;
    }
    case 3: return std::make_unique<CHPassedWaitingList>();
    default: return std::make_unique<CSSPassedWaitingList>();
    }
}

double peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);
}

// Arguments: representation, processes.
void BM_Search(benchmark::State& state)
{
    const auto representation = static_cast<int>(state.range(0));
    ToyModel model(static_cast<int>(state.range(1)));
    std::int64_t explored = 0;
    std::int64_t stored = 0;
    double lookups = 0;
    double hits = 0;
    for (auto _ : state) {
        auto list = makeList(representation);
        const auto outcome = search(model, *list, makeStore(model, representation == 1, 1), false);
        explored += outcome.explored;
        stored = outcome.stored;
        const auto& zones = dynamic_cast<const storage::DBMStorage&>(outcome.store->zoneStorage());
        lookups += static_cast<double>(zones.cacheLookups());
        hits += static_cast<double>(zones.cacheHits());
    }
    state.counters["decodeCacheHitRate"] = lookups == 0 ? 0.0 : hits / lookups;
    state.counters["states/s"] = benchmark::Counter(static_cast<double>(explored), benchmark::Counter::kIsRate);
    state.counters["stored"] = static_cast<double>(stored);
    state.counters["peakRSS_KiB"] = peakResidentKiB();
}
BENCHMARK(BM_Search)->ArgsProduct({{0, 1, 2, 3}, {3, 4, 5}})->Unit(benchmark::kMillisecond);

template <typename Encoder>
double discreteValueBytes(storage::DiscreteStorage& discrete, const std::set<storage::DiscreteHandle>& handles)
{
    auto* typed = dynamic_cast<storage::SimpleIntStorage<Encoder>*>(&discrete);
    if (typed == nullptr)
        return -1;
    double bytes = 0;
    for (storage::DiscreteHandle h : handles)
        bytes += typed->intVectors().valueStore().value(h).length();
    return bytes;
}

// Arguments: discrete storage kind (0 copy, 1 compressed), compact zones (0 or 1).
void BM_BytesPerStoredState(benchmark::State& state)
{
    const auto discreteKind = static_cast<int>(state.range(0));
    const bool reduce = state.range(1) != 0;
    ToyModel model(5);
    double nodeBytes = 0;
    double zoneBytes = 0;
    double discreteBytes = 0;
    double stored = 0;
    for (auto _ : state) {
        CSSPassedWaitingList list;
        const auto outcome = search(model, list, makeStore(model, reduce, discreteKind), false);
        state.PauseTiming();
        CSS& store = *outcome.store;
        std::set<storage::ZoneStorage::Handle> zones;
        std::set<storage::DiscreteHandle> values;
        const CSS::ColorSet every;
        for (CSS::iterator_t it = store.enumerate(every); it.node != nullptr; store.enumerateNext(it)) {
            zones.insert(it.node->zone);
            values.insert(it.node->locations);
            values.insert(it.node->variables);
        }
        values.erase(0);
        const std::uint64_t cursor = store.nodePool().getState().cursor;
        nodeBytes = static_cast<double>((cursor >> 20) * pdalloc::state_t::chunkBytes + (cursor & 0xFFFFF));
        zoneBytes = 0;
        for (storage::ZoneStorage::Handle h : zones)
            if (h != nullptr)
                zoneBytes += 4.0 * (mingraph_sizeInWords(h) + 5);
        discreteBytes = discreteKind == 0 ? discreteValueBytes<storage::CopyEncoder>(store.discreteStorage(), values)
                                          : discreteValueBytes<storage::AlignedEncoder>(store.discreteStorage(), values);
        stored = static_cast<double>(store.size());
        state.ResumeTiming();
    }
    state.counters["stored"] = stored;
    state.counters["nodeB/state"] = nodeBytes / stored;
    state.counters["zoneB/state"] = zoneBytes / stored;
    state.counters["discreteB/state"] = discreteBytes / stored;
    state.counters["B/state"] = (nodeBytes + zoneBytes + discreteBytes) / stored;
}
BENCHMARK(BM_BytesPerStoredState)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
