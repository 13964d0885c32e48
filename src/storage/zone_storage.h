#ifndef VASKEL_STORAGE_ZONE_STORAGE_H
#define VASKEL_STORAGE_ZONE_STORAGE_H

// storage::ZoneStorage keeps one shared, reference-counted, encoded copy of every distinct
// zone the symbolic stores keep, and answers how a zone relates to a stored one.
//
// A stored zone is named by its handle: the address of its encoding (dbm/mingraph.h)
// inside an entry taken from the shared base::DataAllocator. The null handle stands for the
// zone of dimension 1 (only the reference clock, bound "<= 0"), which is never filed.
// Handles stay valid until their last reference is released.
//
// The storage does not hash: callers pass a 32-bit hash of the zone's bounds (the same for
// equal zones, storage::hashZone); equal hashes are told apart by comparing encodings.
// A decoded-zone cache of 1021 slots keeps recently stored or decoded bounds by handle, so
// repeated relation tests against the zones of one discrete state decode nothing. (Searches
// that keep hundreds of zones per discrete state, such as liveness searches under maximal-
// constant extrapolation, thrashed a cache of a few hundred slots; each slot costs at most
// one matrix of the system's dimension.) A zone being stored is cached at once only when its
// matrix is small (`storeCacheDimension`): a larger one is cached when it is first decoded,
// so that a search whose zones are never compared again (every successor in a discrete state
// of its own, as on a large model with many clocks) does not keep a matrix per stored zone.
// The slots hold at most `cacheBudget` bytes together and a matrix of more than an eighth of
// it is never cached: on thousands of clocks a matrix takes hundreds of megabytes, which a
// slot per decoded zone multiplied into gigabytes (and copied at every decoding).
//
// Kinds (createZoneStorage): 0 plain copy without the diagonal, 1 the same on 16-bit bounds
// where they fit, 2 minimal-graph reduction, 3 minimal graph on 16-bit bounds; any other
// kind makes kind 1 (named "Unsupported ZoneStorage chosen").
//
// Preconditions (asserted, not checked): zones given to `store` and `relation` are not
// empty; zones given to `relation` and `hull` have the stored zone's dimension. Single-threaded.

#include "base/allocator.h"
#include "dbm/constraints.h"
#include "dbm/zone.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace storage {

class ZoneStorage : public std::enable_shared_from_this<ZoneStorage>
{
public:
    using Handle = const std::int32_t*;

    virtual ~ZoneStorage() = default;

    // z becomes an unshared copy of the stored zone (what it held before is released);
    // returns the dimension.
    virtual std::uint32_t decode(dbm::zone_t& z, Handle h) = 0;
    // The handle of the stored zone equal to z with one more reference, or z filed anew
    // with one reference; null for a zone of dimension 1.
    virtual Handle store(const dbm::zone_t& z, std::uint32_t hash) = 0;
    // Drops one reference; the last one frees the entry. Entries referenced 65535 times or
    // more are never freed. Null does nothing.
    virtual void release(Handle h) = 0;
    // The relation code (dbm::Different, Superset, Subset, Equal) of z to the stored zone.
    virtual dbm::relation_t relation(const dbm::zone_t& z, Handle h) = 0;
    // The relation code of stored zone a to stored zone b.
    virtual dbm::relation_t relationStored(Handle a, Handle b) = 0;
    // z (made unshared) becomes the convex hull of itself and the stored zone; an empty z
    // becomes the stored zone.
    virtual void hull(dbm::zone_t& z, Handle h) = 0;
    virtual std::uint32_t dimension(Handle h) = 0;
};

// The display name of a zone storage kind.
const char* zoneStorageName(unsigned kind);

// A new storage of the kind, taking its entries from `allocator`. The table starts with
// 65536 buckets and doubles when it holds more entries than (bucket count - 1) >> growthShift,
// up to 2^26 buckets.
std::shared_ptr<ZoneStorage> createZoneStorage(std::shared_ptr<base::DataAllocator> allocator,
                                               std::uint8_t growthShift, unsigned kind);

// The hash table of stored zones and the allocator; implements nothing itself.
class AbstractZoneStorage : public ZoneStorage
{
public:
    ~AbstractZoneStorage() override;

    std::uint64_t size() const noexcept { return entryCount; }
    std::uint64_t bucketCount() const noexcept { return std::uint64_t{bucketMask} + 1; }

protected:
    // One filed zone: the chain links, the control word (bits 16-31: bits 16-31 of the
    // hash; bits 0-15: the reference count), then the encoding. Five words ahead of the
    // encoding; the handle is the address of `encoding`.
    struct Entry
    {
        Entry* next;
        Entry** previousLink;
        std::uint32_t hash;
        std::int32_t encoding[];
    };
    static constexpr std::uint32_t headerWords = 5;
    static_assert(offsetof(Entry, encoding) == headerWords * sizeof(std::int32_t));
    static constexpr std::uint32_t countMask = 0xFFFF;
    static constexpr std::uint32_t saturatedCount = 0xFFFF;

    AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, std::uint8_t growthShift);

    static Entry* entryOf(Handle h) noexcept;
    Entry*& bucketOf(std::uint32_t hash) noexcept { return buckets[hash & bucketMask]; }
    // Links a new entry at the head of the bucket of the caller's hash (the control word keeps
    // only its upper half), counts it and grows the table when due.
    void link(Entry* entry, std::uint32_t hash);
    void unlink(Entry* entry) noexcept;
    mingraph_allocator_t entryAllocator() const noexcept;

    std::shared_ptr<base::DataAllocator> allocator;

private:
    void grow();

    std::uint64_t entryCount = 0;
    std::uint32_t bucketMask = 0xFFFF;
    std::uint8_t growthShift;
    bool growable = true;
    Entry** buckets;
};

// Stores a copy of the DBM without its diagonal, on 16-bit bounds when asked and they fit.
class DBMStorage : public AbstractZoneStorage
{
public:
    DBMStorage(std::shared_ptr<base::DataAllocator> allocator, std::uint8_t growthShift, bool int16);

    std::uint32_t decode(dbm::zone_t& z, Handle h) override;
    Handle store(const dbm::zone_t& z, std::uint32_t hash) override;
    void release(Handle h) override;
    dbm::relation_t relation(const dbm::zone_t& z, Handle h) override;
    dbm::relation_t relationStored(Handle a, Handle b) override;
    void hull(dbm::zone_t& z, Handle h) override;
    std::uint32_t dimension(Handle h) override;

    bool usesInt16() const noexcept { return int16; }

    // Lookups of the decoded-zone cache (decode, relation, hull) and how many found the zone.
    std::uint64_t cacheLookups() const noexcept { return lookups; }
    std::uint64_t cacheHits() const noexcept { return hits; }

protected:
    // The entry of z's twin (same hash bits, equal zone), or null. `equal` decides equality.
    template <typename Equal>
    Entry* find(std::uint32_t hash, Equal equal) const;
    // One more reference to a found entry (unless saturated); caches z under it.
    Handle share(Entry* entry, const dbm::zone_t& z);
    // Files an encoded block (from mingraph_write...) under the hash; caches z under it.
    Handle file(std::int32_t* block, std::uint32_t hash, const dbm::zone_t& z);

    bool int16;

private:
    struct CacheSlot
    {
        Handle key = nullptr;
        std::uint32_t dimension = 0;
        std::unique_ptr<dbm::raw_t[]> bounds;
    };
    static constexpr std::size_t cacheSlots = 1021;
    // The largest dimension whose zones are cached when stored: 4 KiB of bounds, so that the
    // slots filled on the chance of a later comparison hold at most about 4 MiB.
    static constexpr std::uint32_t storeCacheDimension = 32;
    // The most bytes of bounds the slots hold together (a matrix of dimension 2048 is an
    // eighth of it).
    static constexpr std::size_t cacheBudget = std::size_t{128} << 20;

    // The cached bounds of h, or null.
    const dbm::raw_t* cached(Handle h) const noexcept;
    // Caches n*n bounds under h (a slot already holding h is left alone).
    void cache(Handle h, const dbm::raw_t* bounds, std::uint32_t n);
    // Caches the zone just stored under h, when it is small enough (see above).
    void cacheStored(Handle h, const dbm::zone_t& z);
    void forget(Handle h) noexcept;
    CacheSlot& slotOf(Handle h) noexcept { return cacheTable[reinterpret_cast<std::uintptr_t>(h) % cacheSlots]; }
    const CacheSlot& slotOf(Handle h) const noexcept
    {
        return cacheTable[reinterpret_cast<std::uintptr_t>(h) % cacheSlots];
    }
    // The scratch, large enough for dimension n, with its first bound set to 0 so that a
    // complete decoding into it can be told from a partial one.
    dbm::raw_t* scratchFor(std::uint32_t n);
    // Relation of DBM `bounds` to the encoded zone h through the scratch; caches h when it
    // was decoded completely.
    dbm::relation_t relationThroughScratch(const dbm::raw_t* bounds, std::uint32_t n, Handle h);
    // The bounds of z made unshared (a shared body is copied), of dimension n; a fresh body,
    // bounds unset, when z is empty or of another dimension.
    static dbm::raw_t* writableBounds(dbm::zone_t& z, std::uint32_t n);

    mutable std::uint64_t lookups = 0;
    mutable std::uint64_t hits = 0;
    std::uint32_t scratchCapacity = 13;
    std::vector<dbm::raw_t> scratch;
    std::unique_ptr<CacheSlot[]> cacheTable;
    std::size_t cachedBytes = 0;
};

// Stores the minimal-graph reduction of the DBM; everything but `store` as DBMStorage.
class MinDBMStorage : public DBMStorage
{
public:
    MinDBMStorage(std::shared_ptr<base::DataAllocator> allocator, std::uint8_t growthShift, bool int16);

    Handle store(const dbm::zone_t& z, std::uint32_t hash) override;

private:
    std::vector<std::uint32_t> bits;  // a copy of the zone's minimal graph
};

}  // namespace storage

#endif
