/*
 * Exercises the vector storage and the value store beneath it, mostly once per encoder through a
 * typed fixture. The tests follow handles through storing, sharing, releasing and reuse, and check
 * the exact numbers handed out. Hashes are passed in by the tests themselves, which lets them
 * force unequal values into one chain. Each test gets a fresh store, so handles begin at 1.
 */
#include "storage/int_vector_storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Values = std::vector<std::int32_t>;
using Indices = std::vector<std::uint32_t>;

template <typename Encoder>
class IntVectors : public ::testing::Test
{
protected:
    // Three processes of 2, 5 and 40 locations, three integer and three meta variables.
    storage::IntVectorStorage<Encoder> store{storage::DiscreteLayout{{2, 5, 40}, 3, 3}};

    auto storeLocations(const Indices& indices, std::uint32_t hash, bool lookupOnly = false)
    {
        return store.storeLocations([&](std::uint64_t p) { return indices[p]; }, hash, lookupOnly);
    }
    Indices locations(storage::DiscreteHandle h)
    {
        // An index the decoder does not report stays 99, which none of the three processes can
        // have.
        Indices indices(3, 99);
        store.decodeLocations(h, [&](std::uint64_t p, std::uint32_t i) { indices[p] = i; });
        return indices;
    }
    Values variables(storage::DiscreteHandle h)
    {
        Values values(3, 99);
        store.decodeVariables(h, values.data());
        return values;
    }
};

using Encoders = ::testing::Types<storage::CopyEncoder, storage::AlignedEncoder>;
// Each typed test becomes a class template derived from the fixture, so the bodies must reach its
// members through this->.
TYPED_TEST_SUITE(IntVectors, Encoders);

}  // namespace

TYPED_TEST(IntVectors, EqualValuesShareOneEntryCountedPerStore)
{
    const Values v = {5, 6, 300};
    const auto first = this->store.storeVariables(v.data(), 1, false);
    EXPECT_EQ(first, std::make_pair(storage::DiscreteHandle{1}, false));
    // The second store finds the entry and raises its count to 2, so two releases are needed
    // before the handle is free.
    EXPECT_EQ(this->store.storeVariables(v.data(), 1, false), std::make_pair(first.first, true));
    EXPECT_FALSE(this->store.isUnique(first.first));
    EXPECT_TRUE(this->store.equalVariables(v.data(), first.first));
    // Differs from the first vector in its last value only.
    const Values other = {5, 6, 301};
    EXPECT_FALSE(this->store.equalVariables(other.data(), first.first));
    EXPECT_EQ(this->variables(first.first), v);

    // A second value keeps the store from clearing itself while the first goes.
    const auto kept = this->store.storeVariables(other.data(), 2, false);
    this->store.releaseVariables(first.first);
    EXPECT_TRUE(this->store.isUnique(first.first));
    const Values third = {1, 2, 3};
    // The first release left handle 1 with one reference, and handle 2 holds the other vector, so
    // a new value must get 3.
    EXPECT_EQ(this->store.storeVariables(third.data(), 3, false).first, 3u) << "still referenced once";
    this->store.releaseVariables(first.first);
    const Values fourth = {4, 4, 4};
    // The last release put handle 1 on the free list, and that list is used before a new handle 4
    // would be made.
    EXPECT_EQ(this->store.storeVariables(fourth.data(), 4, false).first, first.first) << "handed out again";
    EXPECT_EQ(this->variables(kept.first), other);
}

TYPED_TEST(IntVectors, LookupOnlyNeitherFilesNorCounts)
{
    const Values v = {0, 1, 1};
    EXPECT_FALSE(this->store.storeVariables(v.data(), 7, true).second);
    EXPECT_EQ(this->store.valueStore().handedOut(), 0u);
    const auto filed = this->store.storeVariables(v.data(), 7, false);
    // The hit answers the handle but adds no reference, so the count is still 1 until retain
    // raises it to 2.
    EXPECT_EQ(this->store.storeVariables(v.data(), 7, true), std::make_pair(filed.first, true));
    EXPECT_TRUE(this->store.isUnique(filed.first));
    EXPECT_EQ(this->store.retain(filed.first), filed.first);
    EXPECT_FALSE(this->store.isUnique(filed.first));
}

TYPED_TEST(IntVectors, IntegerAndMetaVectorsOfEqualValuesAreOneEntry)
{
    const Values v = {3, -1, 70000};
    const auto ints = this->store.storeVariables(v.data(), 9, false);
    const auto meta = this->store.storeMeta(v.data(), 9, false);
    // The meta store counts as a second reference to the integer entry. Releasing it therefore
    // leaves the value readable under the same handle.
    EXPECT_EQ(meta, std::make_pair(ints.first, true));
    this->store.releaseMeta(meta.first);
    EXPECT_EQ(this->variables(ints.first), v);
    Values decodedMeta(3);
    this->store.decodeMeta(ints.first, decodedMeta.data());
    EXPECT_EQ(decodedMeta, v);
}

TYPED_TEST(IntVectors, DifferentValuesUnderOneHashAreBothKept)
{
    // The vectors differ only in process 0 and are filed under the same hash, so only their bytes
    // tell them apart.
    const Indices a = {1, 4, 39}, b = {0, 4, 39};
    const auto ha = this->storeLocations(a, 5);
    const auto hb = this->storeLocations(b, 5);
    EXPECT_FALSE(hb.second);
    EXPECT_NE(ha.first, hb.first);
    // The later vector heads the chain, so finding this one means walking past an unequal entry.
    EXPECT_EQ(this->storeLocations(a, 5), std::make_pair(ha.first, true));
    EXPECT_EQ(this->storeLocations(b, 5), std::make_pair(hb.first, true));
    EXPECT_EQ(this->locations(ha.first), a);
    EXPECT_EQ(this->locations(hb.first), b);
    EXPECT_TRUE(this->store.equalLocations([&](std::uint64_t p) { return b[p]; }, hb.first));
    EXPECT_FALSE(this->store.equalLocations([&](std::uint64_t p) { return b[p]; }, ha.first));
}

TYPED_TEST(IntVectors, ReleasingEverythingStartsAgainFromHandleOne)
{
    const Values v = {1, 2, 3};
    const Indices l = {1, 2, 3};
    const auto hv = this->store.storeVariables(v.data(), 1, false);
    const auto hl = this->storeLocations(l, 2);
    EXPECT_EQ(hl.first, 2u);
    // The variable table still holds a value, so this release must not reset the store; the next
    // one empties both tables and does.
    this->store.releaseLocations(hl.first);
    this->store.releaseVariables(hv.first);
    EXPECT_EQ(this->store.valueStore().handedOut(), 0u);
    // Clearing gives back the chunks too, not just the handle numbers.
    EXPECT_EQ(this->store.valueStore().chunkCount(), 0u);
    EXPECT_EQ(this->storeLocations(l, 2).first, 1u);

    // A lookup miss files nothing: it leaves no hash behind that would keep the store from
    // clearing itself.
    EXPECT_FALSE(this->store.storeVariables(v.data(), 3, true).second);
    EXPECT_EQ(this->store.valueStore().hashCount(storage::DiscreteValueStore::Table::variables), 0u);
    this->store.releaseLocations(1);
    EXPECT_EQ(this->store.valueStore().handedOut(), 0u);
}

TYPED_TEST(IntVectors, RandomStatesRoundTripThroughManyChunks)
{
    std::mt19937 rng(5);
    std::vector<std::pair<Indices, Values>> states;
    std::vector<std::pair<storage::DiscreteHandle, storage::DiscreteHandle>> handles;
    for (std::uint32_t k = 0; k < 130000; ++k) {
        // Distinct integer vectors: over many chunks of entries.
        Values v = {static_cast<std::int32_t>(k), static_cast<std::int32_t>(rng() % 7) - 3,
                    static_cast<std::int32_t>(rng())};
        Indices l = {k % 2, k % 5, k % 40};
        const auto hl = this->storeLocations(l, k % 400);
        // With 1000 hashes for 130000 vectors, each chain grows to 130 entries, all of which
        // differ from the one being stored.
        const auto hv = this->store.storeVariables(v.data(), k % 1000, false);
        ASSERT_FALSE(hv.second);
        states.emplace_back(l, v);
        handles.emplace_back(hl.first, hv.first);
    }
    const auto handedOut = this->store.valueStore().handedOut();
    // The division rounds up: 130000 integer vectors and 400 location entries, one per location
    // hash, make 130400 handles and need 32 chunks of 4096. No chunk may be taken ahead of need.
    EXPECT_EQ(this->store.valueStore().chunkCount(),
              (handedOut + storage::DiscreteValueStore::chunkEntries - 1) / storage::DiscreteValueStore::chunkEntries);
    // Reading back only after all stores shows that growth left earlier entries intact. The step
    // of 997 samples 131 states spread over the whole run.
    for (std::size_t k = 0; k < states.size(); k += 997) {
        EXPECT_EQ(this->locations(handles[k].first), states[k].first);
        EXPECT_EQ(this->variables(handles[k].second), states[k].second);
    }
}

TEST(IntVectors, EmptyPartsAreHandleZero)
{
    storage::IntVectorStorage<storage::AlignedEncoder> store{storage::DiscreteLayout{}};
    const auto none = [](std::uint64_t) -> std::uint32_t { return 0; };
    // An empty part counts as found even on its first store, and the callback has no process to be
    // asked about.
    EXPECT_EQ(store.storeLocations(none, 1, false), std::make_pair(storage::DiscreteHandle{0}, true));
    EXPECT_EQ(store.storeVariables(nullptr, 1, false), std::make_pair(storage::DiscreteHandle{0}, true));
    EXPECT_EQ(store.storeMeta(nullptr, 1, true), std::make_pair(storage::DiscreteHandle{0}, true));
    EXPECT_TRUE(store.equalLocations(none, 0));
    EXPECT_TRUE(store.equalVariables(nullptr, 0));
    // With no integers in the layout there is nothing to write, so a null target is allowed.
    store.decodeVariables(0, nullptr);
    store.releaseLocations(0);
    EXPECT_EQ(store.retain(0), 0u);

    storage::IntVectorStorage<storage::CopyEncoder> withVariables{storage::DiscreteLayout{{}, 2, 0}};
    // The answer must come from the handle and the layout alone, since reading two values through
    // the null pointer would be invalid.
    EXPECT_FALSE(withVariables.equalVariables(nullptr, 0)) << "handle 0 is not a vector of two values";
}
