// The game state set and the game waiting lists on a generated game.
//
// The game: 5 processes of 10 locations each, two integer variables and the clocks x and y.
// State k has the locations given by the decimal digits of k / 10 and the zone x - y = k % 10,
// so 10^6 states are 10^5 discrete states with 10 zones each, all distinct (the zones of one
// discrete state neither include nor meet each other, so every addState scans the entries of
// its discrete state and stores a new one).
//
// - BM_AddState: addState of N distinct states into a fresh set (items = states stored).
//   Counters: bytes/entry, the heap the set and its discrete storage hold per entry, zone
//   storage excluded (measured by storing the same zones in a zone storage of their own);
//   allocs/lookup, the heap allocations of findState for states whose discrete part was
//   never stored (expected 0) and for stored states.
// - BM_WaitingList: N forward items put into the automatic list while every fourth put takes
//   an entry whose item is already held out of the set (a quarter of the entries detached, as
//   absorption does), then every item taken out again with its forwardDone (items = puts +
//   gets). The clean-up of detached items is amortised when the time per item stays flat
//   from 10^3 to 10^6.

#include "allocation_counter.h"
#include "games_generated_game.h"

#include "base/allocator.h"
#include "games/properties.h"
#include "games/state_set/storage_state_set.h"
#include "games/waiting/waiting_list.h"
#include "pipeline/properties.h"
#include "pipeline/test_network.h"
#include "storage/discrete_storage.h"
#include "storage/hashing.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using games_bench::zonesPerDiscrete;

struct GeneratedGame : games_bench::GeneratedStates
{
    std::shared_ptr<molv::MolvStorageStateSet> newSet(std::shared_ptr<base::DataAllocator> allocator =
                                                          std::make_shared<base::DataAllocator>())
    {
        auto set = std::make_shared<molv::MolvStorageStateSet>(false);
        set->setProperty(pipeline::key::SYSTEM, net.system.get());
        set->prepareZoneStorage(std::move(allocator));
        set->setDiscreteStorage(storage::createDiscreteStorage(net.system, 0));
        return set;
    }
};

GeneratedGame& game()
{
    static GeneratedGame generated;
    return generated;
}

void BM_AddState(benchmark::State& state)
{
    GeneratedGame& g = game();
    const auto n = static_cast<std::uint64_t>(state.range(0));
    double bytesPerEntry = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = liveBytes.load();
        auto set = g.newSet();
        state.ResumeTiming();
        molv::MolvStateSet::entry_t* entry = nullptr;
        bool explore = false;
        for (std::uint64_t k = 0; k < n; ++k)
            if (!set->addState(g.state(k), &entry, &explore))
                state.SkipWithError("a generated state was covered");
        state.PauseTiming();
        const std::size_t withSet = liveBytes.load() - before;
        // The same zones in a zone storage of their own: what the set's zone storage holds.
        const std::size_t beforeZones = liveBytes.load();
        {
            auto zones = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, 1);
            for (std::uint64_t k = 0; k < n; ++k) {
                const dbm::zone_t& z = g.zones[k % zonesPerDiscrete];
                zones->store(z, storage::hashZone(z));
            }
            bytesPerEntry = static_cast<double>(withSet - (liveBytes.load() - beforeZones)) / static_cast<double>(n);
        }
        set.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["bytes/entry"] = bytesPerEntry;
}
BENCHMARK(BM_AddState)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FindState(benchmark::State& state)
{
    GeneratedGame& g = game();
    constexpr std::uint64_t n = 100000;
    auto set = g.newSet();
    molv::MolvStateSet::entry_t* entry = nullptr;
    bool explore = false;
    for (std::uint64_t k = 0; k < n; ++k)
        set->addState(g.state(k), &entry, &explore);
    const bool stored = state.range(0) != 0;
    // Warm-up: the decoded-zone cache and the scratch buffers take their memory once.
    for (std::uint64_t k = 0; k < n; ++k)
        set->findState(g.state(k, stored ? 0 : 1000000));
    std::size_t allocated = 0;
    std::uint64_t found = 0;
    std::uint64_t lookups = 0;
    for (auto _ : state) {
        // Counted around the lookups only: the benchmark framework allocates between runs.
        const std::size_t before = allocations.load();
        for (std::uint64_t k = 0; k < n; ++k)
            found += set->findState(g.state(k, stored ? 0 : 1000000)) != nullptr ? 1 : 0;
        allocated += allocations.load() - before;
        lookups += n;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(lookups));
    state.counters["allocs/lookup"] = static_cast<double>(allocated) / static_cast<double>(lookups);
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(lookups);
}
BENCHMARK(BM_FindState)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Re-exposes the removal of an entry from the table, which absorption performs.
class DetachingSet : public molv::MolvStorageStateSet
{
public:
    DetachingSet() : MolvStorageStateSet(false) {}
    using MolvStateSet::removeEntry;
};

void BM_WaitingList(benchmark::State& state)
{
    GeneratedGame& g = game();
    const auto n = static_cast<std::uint64_t>(state.range(0));
    const bool detach = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto set = std::make_shared<DetachingSet>();
        set->setProperty(pipeline::key::SYSTEM, g.net.system.get());
        set->prepareZoneStorage(std::make_shared<base::DataAllocator>());
        set->setDiscreteStorage(storage::createDiscreteStorage(g.net.system, 0));
        std::vector<molv::MolvStateSet::entry_t*> entries(n);
        bool explore = false;
        for (std::uint64_t k = 0; k < n; ++k)
            set->addState(g.state(k), &entries[k], &explore);
        auto list = molv::makeWaitingList(0);
        list->setProperty(molv::key::MOLVSTATESET, static_cast<molv::MolvStateSet*>(set.get()));
        state.ResumeTiming();

        molv::waitingkey_t key;
        for (std::uint64_t k = 0; k < n; ++k) {
            key.target = entries[k];
            list->put(&key);
            if (detach && k % 4 == 3)
                set->removeEntry(entries[k - 2]);
        }
        while (list->get(&key))
            set->forwardDone(molv::entryOf(key));

        state.PauseTiming();
        list.reset();
        set.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * n));
}
BENCHMARK(BM_WaitingList)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
