/*
 * Checks that a zone storage files equal zones once, counts their references, and answers decode,
 * relation and hull as the matrices it was given do. The fixture builds a fresh allocator and
 * storage for the kind in the test parameter, so a TEST_P body runs once per kind in the
 * instantiated list. Zones go in through `store` with a hash and are then reached by handle; the
 * randomised tests take their expected results from the source matrices and the bm_ functions.
 * Casts to AbstractZoneStorage and DBMStorage reach the entry, bucket and cache counters, which
 * the ZoneStorage interface does not offer.
 */
#include "storage/zone_storage.h"

#include "dbm/dbm.h"
#include "dbm/test_support.h"
#include "storage/hashing.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using dbm::boundLE;
using dbm::testing::Matrix;
using dbm::testing::makeZone;

namespace {

class ZoneStorageKinds : public ::testing::TestWithParam<unsigned>
{
protected:
    // Declared before `zones`, whose initialiser uses it: members are initialised in declaration
    // order.
    std::shared_ptr<base::DataAllocator> allocator = std::make_shared<base::DataAllocator>();
    // With growth shift 0 the table doubles only beyond 65535 entries, so no test on this fixture
    // makes it grow.
    std::shared_ptr<storage::ZoneStorage> zones = storage::createZoneStorage(allocator, 0, GetParam());

    storage::AbstractZoneStorage& table() { return dynamic_cast<storage::AbstractZoneStorage&>(*zones); }
    storage::ZoneStorage::Handle store(const dbm::zone_t& z) { return zones->store(z, storage::hashZone(z)); }
};

Matrix boundsOf(const dbm::zone_t& z)
{
    // Widening one factor first makes the product a size_t, so the n*n count is not computed in 32
    // bits.
    Matrix m(std::size_t{z.dimension()} * z.dimension());
    z.copyTo(m.data(), z.dimension());
    return m;
}

// x in [3, 7] with y - x <= 2, over two clocks.
dbm::zone_t sample() { return makeZone(3, {{1, 0, boundLE(7)}, {0, 1, boundLE(-3)}, {2, 1, boundLE(2)}}); }

}  // namespace

TEST_P(ZoneStorageKinds, TheZoneOfDimensionOneIsTheNullHandle)
{
    dbm::zone_t one = makeZone(1, {});
    EXPECT_EQ(store(one), nullptr);
    EXPECT_EQ(table().size(), 0u);

    // Starts with dimension 3, so decoding the null handle has to replace the body rather than
    // fill it.
    dbm::zone_t decoded = sample();
    EXPECT_EQ(zones->decode(decoded, nullptr), 1u);
    ASSERT_FALSE(decoded.isEmpty());
    EXPECT_EQ(decoded.dimension(), 1u);
    EXPECT_EQ(decoded.bound(0, 0), dbm::BOUND_LE_ZERO);
    // A zone of dimension 3 still gives Equal here, whereas `relationStored` puts the null handle
    // strictly below a filed zone.
    EXPECT_EQ(zones->relation(sample(), nullptr), dbm::Equal);
    EXPECT_EQ(zones->dimension(nullptr), 1u);

    dbm::zone_t unchanged = sample();
    zones->hull(unchanged, nullptr);
    EXPECT_TRUE(unchanged.equals(sample()));
    zones->release(nullptr);
}

TEST_P(ZoneStorageKinds, StoredZonesAreSharedAndFreedByTheirLastRelease)
{
    const dbm::zone_t z = sample();
    const auto h = store(z);
    ASSERT_NE(h, nullptr);
    // The second store adds a reference to the same entry, so the two releases below are both
    // needed to empty the table.
    EXPECT_EQ(store(z), h);
    EXPECT_EQ(table().size(), 1u);
    EXPECT_EQ(zones->dimension(h), 3u);

    dbm::zone_t decoded;
    EXPECT_EQ(zones->decode(decoded, h), 3u);
    EXPECT_TRUE(decoded.equals(z));
    EXPECT_EQ(decoded.refCount(), 1u) << "a decoded zone is never shared";

    zones->release(h);
    EXPECT_EQ(table().size(), 1u);
    zones->release(h);
    EXPECT_EQ(table().size(), 0u);
}

TEST_P(ZoneStorageKinds, ASaturatedEntryIsNeverFreed)
{
    const dbm::zone_t z = sample();
    const auto h = store(z);
    // With the store above this makes 65536 references, one more than the 16-bit count can hold.
    // The last store meets a count of 0xFFFF; adding one there would carry into the hash bits of
    // the control word.
    for (int i = 1; i < 65536; ++i)
        ASSERT_EQ(store(z), h);
    // More releases than there were stores: a count that still went down would reach zero and free
    // the entry.
    for (int i = 0; i < 70000; ++i)
        zones->release(h);
    EXPECT_EQ(table().size(), 1u);
    EXPECT_EQ(zones->relation(z, h), dbm::Equal);
}

TEST_P(ZoneStorageKinds, RelationsOfStoredZonesAgreeWithTheMatricesAndMirrorWhenSwapped)
{
    // Many zones, so that the decoded-zone cache loses most of them and every path (both,
    // one or none cached) is taken; the original matrices are the oracle.
    std::mt19937 rng(7);
    std::vector<Matrix> matrices;
    std::vector<storage::ZoneStorage::Handle> handles;
    for (int i = 0; i < 1500; ++i) {
        matrices.push_back(dbm::testing::randomZone(rng, 4, 4, 6));
        dbm::zone_t z(matrices.back().data(), 4);
        handles.push_back(store(z));
    }
    std::uniform_int_distribution<std::size_t> pick(0, matrices.size() - 1);
    // Counts strict inclusions only, so the pairs forced to be equal below cannot satisfy the
    // final check.
    int related = 0;
    for (int k = 0; k < 4000; ++k) {
        const std::size_t a = pick(rng);
        // Every third round compares a zone with itself, since two independent picks among 1500
        // would seldom give Equal.
        const std::size_t b = k % 3 == 0 ? a : pick(rng);
        const dbm::relation_t expected = bm_relation(matrices[a].data(), matrices[b].data(), 4);
        ASSERT_EQ(zones->relationStored(handles[a], handles[b]), expected) << a << " " << b;
        const dbm::relation_t swapped = zones->relationStored(handles[b], handles[a]);
        ASSERT_EQ(swapped, bm_relation(matrices[b].data(), matrices[a].data(), 4));
        dbm::zone_t z(matrices[a].data(), 4);
        ASSERT_EQ(zones->relation(z, handles[b]), expected);
        related += expected == dbm::Superset || expected == dbm::Subset;
    }
    EXPECT_GT(related, 100) << "the sample must contain strict inclusions";

    // Handles of different dimensions may be compared when one is null: null lies strictly inside
    // the filed zone, and swapping the arguments mirrors the code.
    EXPECT_EQ(zones->relationStored(nullptr, nullptr), dbm::Equal);
    EXPECT_EQ(zones->relationStored(nullptr, handles[0]), dbm::Subset);
    EXPECT_EQ(zones->relationStored(handles[0], nullptr), dbm::Superset);
}

TEST_P(ZoneStorageKinds, DecodeAndHullAgreeWithTheMatrices)
{
    std::mt19937 rng(11);
    for (int k = 0; k < 300; ++k) {
        const Matrix a = dbm::testing::randomZone(rng, 5, 6, 8);
        const Matrix b = dbm::testing::randomZone(rng, 5, 6, 8);
        const auto h = store(dbm::zone_t(b.data(), 5));

        // The target has the wrong dimension and a shared body, so decoding must give it a new
        // body and leave the old one to `sharer`.
        dbm::zone_t decoded = makeZone(2, {});
        const dbm::zone_t sharer = decoded;
        zones->decode(decoded, h);
        ASSERT_EQ(boundsOf(decoded), b);
        ASSERT_EQ(sharer.dimension(), 2u) << "the zone that shared the old body keeps it";

        Matrix hull = a;
        bm_hullWith(hull.data(), b.data(), 5);
        dbm::zone_t widened(a.data(), 5);
        // Shares the body of `widened`, so the hull must copy the bounds before it writes them;
        // otherwise this zone would widen too.
        const dbm::zone_t original = widened;
        zones->hull(widened, h);
        ASSERT_EQ(boundsOf(widened), hull);
        ASSERT_EQ(boundsOf(original), a);
    }
    dbm::zone_t empty = dbm::zone_t::empty(3);
    const auto h = store(sample());
    zones->hull(empty, h);
    EXPECT_TRUE(empty.equals(sample())) << "the hull of nothing and a stored zone is the stored zone";
}

TEST_P(ZoneStorageKinds, AFreedHandleReusedForAnotherZoneAnswersForTheNewZone)
{
    const dbm::zone_t first = makeZone(3, {{1, 0, boundLE(4)}});
    const dbm::zone_t second = makeZone(3, {{2, 0, boundLE(9)}});
    const auto h = store(first);
    // This drops the only reference and must also clear the cache slot. The slot is keyed by
    // address and left alone when it already holds the key, so a stale one would keep answering
    // with the bounds of `first` once the block is reused.
    zones->release(h);
    const auto reused = store(second);
    ASSERT_EQ(reused, h) << "the allocator hands the block out again (premise of this test)";
    EXPECT_EQ(zones->relation(second, reused), dbm::Equal);
    // x <= 4 and y <= 9 each admit points the other excludes, so neither zone contains the other.
    EXPECT_EQ(zones->relation(first, reused), dbm::Different);
    dbm::zone_t decoded;
    zones->decode(decoded, reused);
    EXPECT_TRUE(decoded.equals(second));
}

TEST_P(ZoneStorageKinds, EqualHashesAreToldApartByTheEncodings)
{
    const dbm::zone_t a = makeZone(3, {{1, 0, boundLE(4)}});
    const dbm::zone_t b = makeZone(3, {{1, 0, boundLE(5)}});
    // The same hash gives both zones one bucket and identical hash bits in the control word,
    // leaving only the encodings to tell them apart.
    const auto ha = zones->store(a, 42);
    const auto hb = zones->store(b, 42);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(zones->store(b, 42), hb);
    // New entries go to the head of the chain, so `b` stands before `a` and this lookup has to
    // walk past it.
    EXPECT_EQ(zones->store(a, 42), ha);
    EXPECT_EQ(table().size(), 2u);
}

TEST_P(ZoneStorageKinds, BoundsTooLargeFor16BitsAreStoredOn32)
{
    // Both constants lie outside the signed 16-bit range, so the int16 kinds must fall back to
    // 32-bit bounds and still find the twin on the second store.
    const dbm::zone_t big = makeZone(3, {{1, 0, boundLE(100000)}, {0, 2, boundLE(-70000)}});
    const auto h = store(big);
    EXPECT_EQ(store(big), h);
    dbm::zone_t decoded;
    zones->decode(decoded, h);
    EXPECT_TRUE(decoded.equals(big));
    EXPECT_EQ(zones->relation(big, h), dbm::Equal);
}

// Kind 9 is not a defined kind and makes kind 1, so the fallback passes through the same tests.
INSTANTIATE_TEST_SUITE_P(AllKinds, ZoneStorageKinds, ::testing::Values(0u, 1u, 2u, 3u, 9u));

TEST(ZoneStorage, FactoryKindsAndNames)
{
    struct Case
    {
        unsigned kind;
        bool minimal;
        bool int16;
        const char* name;
    };
    const Case cases[] = {
        {0, false, false, "DBM copy without diagonal"},
        {1, false, true, "DBM copy on int16 without diagonal"},
        {2, true, false, "DBM minimal graph reduction"},
        {3, true, true, "DBM minimal graph reduction on int16"},
        {9, false, true, "Unsupported ZoneStorage chosen"},
    };
    auto allocator = std::make_shared<base::DataAllocator>();
    for (const Case& c : cases) {
        auto zones = storage::createZoneStorage(allocator, 0, c.kind);
        // MinDBMStorage derives from DBMStorage, so only the cast to the derived class separates
        // the kinds; the cast below succeeds for both classes.
        EXPECT_EQ(dynamic_cast<storage::MinDBMStorage*>(zones.get()) != nullptr, c.minimal) << c.kind;
        EXPECT_EQ(dynamic_cast<storage::DBMStorage&>(*zones).usesInt16(), c.int16) << c.kind;
        EXPECT_STREQ(storage::zoneStorageName(c.kind), c.name);
        EXPECT_EQ(dynamic_cast<storage::AbstractZoneStorage&>(*zones).bucketCount(), 65536u);
    }
}

TEST(ZoneStorage, TheTableDoublesByItsGrowthShiftAndKeepsFindingItsZones)
{
    auto zones = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 8, 1);
    auto& table = dynamic_cast<storage::AbstractZoneStorage&>(*zones);
    std::vector<dbm::zone_t> stored;
    std::vector<storage::ZoneStorage::Handle> handles;
    for (int c = 0; c < 300; ++c) {
        stored.push_back(makeZone(2, {{1, 0, boundLE(c)}}));
        handles.push_back(zones->store(stored.back(), storage::hashZone(stored.back())));
        // The limit is 65535 >> 8 = 255 entries, so the 256th store (c = 255) doubles the table.
        // The next limit is 131071 >> 8 = 511, which 300 zones do not reach.
        EXPECT_EQ(table.bucketCount(), c < 255 ? 65536u : 131072u) << c;
    }
    // After doubling, bit 16 of the hash also selects the bucket. An entry left in its old bucket
    // despite having that bit set would be missed here and filed again under another handle.
    for (std::size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ(zones->store(stored[i], storage::hashZone(stored[i])), handles[i]);
}

TEST(ZoneStorage, TheMinimalGraphKindsStoreFewerWords)
{
    // The initial zone of 8 clocks: 56 bounds as a copy, a header word as a minimal graph.
    const dbm::zone_t init = [] {
        dbm::zone_t z = makeZone(8, {});
        return z;
    }();
    auto copy = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, 1);
    auto minimal = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, 3);
    const auto hc = copy->store(init, storage::hashZone(init));
    const auto hm = minimal->store(init, storage::hashZone(init));
    // A handle is the address of the encoding itself, so the size can be read from it directly.
    EXPECT_LT(mingraph_sizeInWords(hm), mingraph_sizeInWords(hc));
    EXPECT_EQ(minimal->relation(init, hm), dbm::Equal);
}

TEST_P(ZoneStorageKinds, TheDecodeCacheCountsItsLookupsAndHits)
{
    auto& cache = dynamic_cast<storage::DBMStorage&>(*zones);
    const auto h = store(sample());
    // Storing fills the cache without counting as a lookup; only decode, relation and hull count.
    EXPECT_EQ(cache.cacheLookups(), 0u);
    EXPECT_EQ(zones->relation(sample(), h), dbm::Equal);
    EXPECT_EQ(cache.cacheLookups(), 1u);
    EXPECT_EQ(cache.cacheHits(), 1u) << "a stored zone is cached";
    zones->release(h);
    const auto again = store(sample());
    dbm::zone_t out;
    zones->decode(out, again);
    EXPECT_EQ(cache.cacheLookups(), 2u);
    EXPECT_EQ(boundsOf(out), boundsOf(sample()));
    zones->release(again);
}

TEST_P(ZoneStorageKinds, AZoneLargerThanAnEighthOfTheCacheIsNeverCached)
{
    // Dimension 2049: 16 MiB and a bit of bounds, more than an eighth of the 128 MiB the
    // slots may hold. Every decoding reads the encoding again, and nothing stays behind.
    auto& cache = dynamic_cast<storage::DBMStorage&>(*zones);
    // The first dimension over the limit: 2048 * 2048 bounds of 4 bytes are exactly 16 MiB, an
    // eighth of the budget, which is still allowed.
    const dbm::cindex_t n = 2049;
    const dbm::zone_t z = makeZone(n, {{n - 1, 0, boundLE(7)}, {0, n - 1, boundLE(-3)}});
    const std::uint64_t hits = cache.cacheHits();
    const auto h = store(z);
    // The second round is the telling one: had the first decoding cached the matrix, this one
    // would raise the hit count.
    for (int k = 0; k < 2; ++k) {
        dbm::zone_t out;
        EXPECT_EQ(zones->decode(out, h), n);
        EXPECT_EQ(out.bound(n - 1, 0), boundLE(7));
    }
    EXPECT_EQ(zones->relation(z, h), dbm::Equal);
    EXPECT_EQ(cache.cacheHits(), hits);
    zones->release(h);
}

TEST_P(ZoneStorageKinds, OnlySmallZonesAreCachedWhenStoredLargeOnesWhenFirstDecoded)
{
    struct Case
    {
        dbm::cindex_t dimension;
        bool cachedWhenStored;
    };
    // 32 is the largest dimension cached on storing and 33 the first beyond it; 2 and 84 lie well
    // to either side.
    for (const Case& c : {Case{2, true}, Case{32, true}, Case{33, false}, Case{84, false}}) {
        SCOPED_TRACE(c.dimension);
        auto& cache = dynamic_cast<storage::DBMStorage&>(*zones);
        // The last clock in [3, 7], the first at most 5 above it.
        const dbm::cindex_t last = c.dimension - 1;
        // In dimension 2 the last clock is also clock 1, so the third constraint falls on the
        // diagonal and reads x - x <= 5, which holds for every value.
        const dbm::zone_t z =
            makeZone(c.dimension, {{last, 0, boundLE(7)}, {0, last, boundLE(-3)}, {1, last, boundLE(5)}});
        // The cases share one storage whose counters are never reset, so each case measures
        // differences from here.
        const std::uint64_t lookups = cache.cacheLookups();
        const std::uint64_t hits = cache.cacheHits();
        const auto h = store(z);
        dbm::zone_t out;
        EXPECT_EQ(zones->decode(out, h), c.dimension);
        EXPECT_EQ(boundsOf(out), boundsOf(z));
        EXPECT_EQ(cache.cacheHits() - hits, c.cachedWhenStored ? 1u : 0u);
        // Either way the decoded zone is cached now.
        EXPECT_EQ(zones->relation(z, h), dbm::Equal);
        EXPECT_EQ(cache.cacheLookups() - lookups, 2u);
        // The relation hits in either case; the decoding before it adds a second hit only if
        // storing had already cached the zone.
        EXPECT_EQ(cache.cacheHits() - hits, c.cachedWhenStored ? 2u : 1u);
        zones->release(h);
    }
}
