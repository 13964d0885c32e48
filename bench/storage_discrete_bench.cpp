// Discrete storage: filing the integer vectors and location vectors of distinct states with
// the copying and the compressing encoders, and the bytes a stored value takes (its entry
// plus its buffer when it does not fit in place).
//
// The states imitate a network of 12 processes of 6 locations each and 24 small integer
// variables that change a few at a time, as successive states of a search do.

#include "storage/byte_string.h"
#include "storage/hashing.h"
#include "storage/int_vector_storage.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr std::uint32_t processes = 12;
constexpr std::uint32_t integers = 24;
constexpr std::size_t stateCount = 200000;

struct States
{
    std::vector<std::vector<std::uint32_t>> locations;
    std::vector<std::vector<std::int32_t>> values;
    std::vector<std::uint32_t> locationHashes;
    std::vector<std::uint32_t> valueHashes;
};

const States& states()
{
    static const States generated = [] {
        States s;
        std::mt19937 rng(9);
        std::vector<std::uint32_t> l(processes, 0);
        std::vector<std::int32_t> v(integers, 0);
        for (std::size_t k = 0; k < stateCount; ++k) {
            l[rng() % processes] = rng() % 6;
            v[rng() % integers] += static_cast<std::int32_t>(rng() % 5) - 2;
            v[rng() % integers] = static_cast<std::int32_t>(rng() % 40);
            s.locations.push_back(l);
            s.values.push_back(v);
            s.locationHashes.push_back(storage::hashBytes(l.data(), 4 * l.size()));
            s.valueHashes.push_back(storage::hashBytes(v.data(), 4 * v.size()));
        }
        return s;
    }();
    return generated;
}

template <typename Encoder>
void BM_StoreStates(benchmark::State& state)
{
    const States& input = states();
    const storage::DiscreteLayout layout{std::vector<std::uint32_t>(processes, 6), integers, 0};
    double bytes = 0;
    double stored = 0;
    for (auto _ : state) {
        storage::IntVectorStorage<Encoder> store(layout);
        for (std::size_t k = 0; k < stateCount; ++k) {
            const auto& l = input.locations[k];
            const auto& v = input.values[k];
            const auto locations = store.storeLocations([&](std::uint64_t p) { return l[p]; }, input.locationHashes[k], false);
            const auto variables = store.storeVariables(v.data(), input.valueHashes[k], false);
            for (auto [handle, found] : {locations, variables})
                if (!found) {
                    const auto length = store.valueStore().value(handle).length();
                    bytes += 32.0 + (length > storage::ByteString::inlineCapacity ? length : 0);
                    stored += 1;
                }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stateCount));
    state.counters["bytes/value"] = bytes / stored;
}
BENCHMARK(BM_StoreStates<storage::CopyEncoder>);
BENCHMARK(BM_StoreStates<storage::AlignedEncoder>);

}  // namespace
