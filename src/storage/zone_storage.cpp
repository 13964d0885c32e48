/*
 * Stores each distinct zone once, as a compact mingraph encoding, and hands out a pointer to that
 * encoding as the handle. Storing looks for an equal zone in a chained hash table and either
 * raises its reference count or files a new block from the allocator; releasing takes one
 * reference back and frees the block at the last. Reads go through a cache of decoded matrices and
 * one shared scratch buffer, so even the reading methods change shared state. A null handle stands
 * for the zone of dimension 1, which takes no entry.
 */
#include "storage/zone_storage.h"

#include "base/hash_table.h"
#include "dbm/dbm.h"
#include "dbm/matrix_pulse.h"
#include "dbm/mingraph.h"

#include <cassert>
#include <cstddef>
#include <cstring>

namespace storage {

namespace {

constexpr std::uint32_t hashBitsMask = 0xFFFF0000;
constexpr std::uint32_t largestBucketMask = (std::uint32_t{1} << 26) - 1;

struct KindInfo
{
    bool minimal;
    bool int16;
    const char* name;
};

constexpr KindInfo kinds[] = {
    {false, false, "DBM copy without diagonal"},
    {false, true, "DBM copy on int16 without diagonal"},
    {true, false, "DBM minimal graph reduction"},
    {true, true, "DBM minimal graph reduction on int16"},
};
constexpr const char* unsupportedKindName = "Unsupported ZoneStorage chosen";
// An unknown kind gets the int16 copy without diagonal, although zoneStorageName reports the same
// number as unsupported.
constexpr unsigned fallbackKind = 1;

}  // namespace

const char* zoneStorageName(unsigned kind)
{
    return kind < std::size(kinds) ? kinds[kind].name : unsupportedKindName;
}

std::shared_ptr<ZoneStorage> createZoneStorage(std::shared_ptr<base::DataAllocator> allocator,
                                               std::uint8_t growthShift, unsigned kind)
{
    const KindInfo& info = kinds[kind < std::size(kinds) ? kind : fallbackKind];
    if (info.minimal)
        return std::make_shared<MinDBMStorage>(std::move(allocator), growthShift, info.int16);
    return std::make_shared<DBMStorage>(std::move(allocator), growthShift, info.int16);
}

// --- The table ---------------------------------------------------------------------------

AbstractZoneStorage::AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, std::uint8_t growthShift)
    : allocator(std::move(allocator)), growthShift(growthShift), buckets(newBucketArray<Entry>(std::uint64_t{bucketMask} + 1))
{
    assert(this->allocator);
}

// Frees the bucket array only; blocks still filed are not given back to the allocator here.
AbstractZoneStorage::~AbstractZoneStorage()
{
    deleteBucketArray(buckets);
}

// A handle points at the encoding, headerWords past the start of its block; stepping back gives
// the entry.
AbstractZoneStorage::Entry* AbstractZoneStorage::entryOf(Handle h) noexcept
{
    return reinterpret_cast<Entry*>(const_cast<std::int32_t*>(h) - headerWords);
}

mingraph_allocator_t AbstractZoneStorage::entryAllocator() const noexcept
{
    return {allocator.get(), base::DataAllocator::allocateCallback, base::DataAllocator::deallocateCallback};
}

// previousLink holds the address of whichever pointer leads to the entry, the bucket head or the
// predecessor's next, so unlink needs neither the hash nor a walk along the chain.
void AbstractZoneStorage::link(Entry* entry, std::uint32_t hash)
{
    Entry*& head = bucketOf(hash);
    entry->next = head;
    entry->previousLink = &head;
    if (head != nullptr)
        head->previousLink = &entry->next;
    head = entry;
    ++entryCount;
    // With 2^16 buckets and a growthShift of 1 the limit is 65535 >> 1 = 32767, so the 32768th
    // entry doubles the table. The reference head must not be used after growing.
    if (growable && entryCount > (bucketMask >> growthShift))
        grow();
}

void AbstractZoneStorage::unlink(Entry* entry) noexcept
{
    *entry->previousLink = entry->next;
    if (entry->next != nullptr)
        entry->next->previousLink = entry->previousLink;
    --entryCount;
}

void AbstractZoneStorage::grow()
{
    // The split bit of every doubling is at least bit 16 (the table starts at 2^16
    // buckets), so the hash bits kept in the control word are the ones it needs.
    rehashDoublyLinked(&buckets, &bucketMask);
    // At 2^26 buckets growth stops for good, and further entries only lengthen the chains.
    if (bucketMask >= largestBucketMask)
        growable = false;
}

// --- DBMStorage: filing --------------------------------------------------------------------

DBMStorage::DBMStorage(std::shared_ptr<base::DataAllocator> allocator, std::uint8_t growthShift, bool int16)
    : AbstractZoneStorage(std::move(allocator), growthShift), int16(int16),
      scratch(std::size_t{scratchCapacity} * scratchCapacity, 0), cacheTable(new CacheSlot[cacheSlots])
{
}

// Compares the stored hash bits first, so that the equality test on the encoding runs only for
// entries that agree in them.
template <typename Equal>
AbstractZoneStorage::Entry* DBMStorage::find(std::uint32_t hash, Equal equal) const
{
    const std::uint32_t hashBits = hash & hashBitsMask;
    for (Entry* entry = const_cast<DBMStorage*>(this)->bucketOf(hash); entry != nullptr; entry = entry->next)
        if ((entry->hash & hashBitsMask) == hashBits && equal(entry->encoding))
            return entry;
    return nullptr;
}

ZoneStorage::Handle DBMStorage::share(Entry* entry, const dbm::zone_t& z)
{
    // A count that reaches saturatedCount stays there, so it cannot run on into the hash bits of
    // the same word; release then never frees such an entry.
    if ((entry->hash & countMask) != saturatedCount)
        ++entry->hash;
    cacheStored(entry->encoding, z);
    return entry->encoding;
}

ZoneStorage::Handle DBMStorage::file(std::int32_t* block, std::uint32_t hash, const dbm::zone_t& z)
{
    Entry* entry = reinterpret_cast<Entry*>(block);
    // A hash of 0xABCD1234 gives 0xABCD0001: the upper hash bits and one reference. It is written
    // before link, because link may grow the table, which needs these bits.
    entry->hash = (hash & hashBitsMask) | 1;
    link(entry, hash);
    cacheStored(entry->encoding, z);
    return entry->encoding;
}

ZoneStorage::Handle DBMStorage::store(const dbm::zone_t& z, std::uint32_t hash)
{
    assert(!z.isEmpty());
    const std::uint32_t n = z.dimension();
    if (n == 1)
        return nullptr;
    const dbm::raw_t* bounds = z.bounds();
    if (Entry* twin = find(hash, [&](mingraph_t encoding) { return mingraph_equals(bounds, n, encoding); }))
        return share(twin, z);
    return file(mingraph_write(bounds, n, false, int16, headerWords, entryAllocator()), hash, z);
}

ZoneStorage::Handle MinDBMStorage::store(const dbm::zone_t& z, std::uint32_t hash)
{
    assert(!z.isEmpty());
    const std::uint32_t n = z.dimension();
    if (n == 1)
        return nullptr;
    // The analysis is computed once and kept in the zone's body; the library calls may
    // change the copy they are given.
    std::uint32_t count;
    const std::uint32_t* analysed = z.minGraph(&count);
    // Rounded up to whole words: dimension 6 has 36 bits, and (36 + 31) / 32 = 2 words.
    bits.assign(analysed, analysed + (std::size_t{n} * n + 31) / 32);
    const dbm::raw_t* bounds = z.bounds();
    if (Entry* twin = find(hash, [&](mingraph_t encoding) {
            return mingraph_equalsWithBuffer(bounds, n, bits.data(), &count, encoding);
        }))
        return share(twin, z);
    return file(mingraph_writeAnalysed(bounds, n, bits.data(), &count, int16, headerWords, entryAllocator()), hash, z);
}

MinDBMStorage::MinDBMStorage(std::shared_ptr<base::DataAllocator> allocator, std::uint8_t growthShift, bool int16)
    : DBMStorage(std::move(allocator), growthShift, int16)
{
}

void DBMStorage::release(Handle h)
{
    if (h == nullptr)
        return;
    Entry* entry = entryOf(h);
    const std::uint32_t count = entry->hash & countMask;
    if (count == saturatedCount)
        return;
    assert(count > 0);
    if (count > 1) {
        --entry->hash;
        return;
    }
    // The block is given back last: its size is read from the encoding, and the cache must forget
    // the address before it can be handed out again, or a new zone there would hit the old matrix.
    unlink(entry);
    forget(h);
    allocator->deallocate(reinterpret_cast<std::int32_t*>(entry), mingraph_sizeInWords(h) + headerWords);
}

// --- DBMStorage: reading ------------------------------------------------------------------

std::uint32_t DBMStorage::dimension(Handle h)
{
    return h == nullptr ? 1 : mingraph_dimension(h);
}

// Keeps the matrix when z already has dimension n, which hull relies on since it combines with the
// old bounds; decode overwrites whatever it gets.
dbm::raw_t* DBMStorage::writableBounds(dbm::zone_t& z, std::uint32_t n)
{
    if (!z.isEmpty() && z.dimension() == n)
        return z.mutableBounds();
    return z.freshBounds(n);
}

std::uint32_t DBMStorage::decode(dbm::zone_t& z, Handle h)
{
    if (h == nullptr) {
        *z.freshBounds(1) = dbm::BOUND_LE_ZERO;
        return 1;
    }
    const dbm::raw_t* hit = cached(h);
    const std::uint32_t n = hit != nullptr ? slotOf(h).dimension : mingraph_dimension(h);
    dbm::raw_t* out = writableBounds(z, n);
    if (hit != nullptr) {
        std::memcpy(out, hit, sizeof(dbm::raw_t) * n * n);
    } else {
        mingraph_read(out, h);
        cache(h, out, n);
    }
    return n;
}

dbm::relation_t DBMStorage::relation(const dbm::zone_t& z, Handle h)
{
    if (h == nullptr)
        return dbm::Equal;
    assert(!z.isEmpty() && z.dimension() == mingraph_dimension(h));
    const std::uint32_t n = z.dimension();
    if (const dbm::raw_t* hit = cached(h))
        return bm_relation(z.bounds(), hit, n);
    return relationThroughScratch(z.bounds(), n, h);
}

dbm::relation_t DBMStorage::relationStored(Handle a, Handle b)
{
    if (a == nullptr)
        return b == nullptr ? dbm::Equal : dbm::Subset;
    if (b == nullptr)
        return dbm::Superset;
    const std::uint32_t n = mingraph_dimension(a);
    const dbm::raw_t* cachedA = cached(a);
    const dbm::raw_t* cachedB = cached(b);
    if (cachedA != nullptr && cachedB != nullptr)
        return bm_relation(cachedA, cachedB, n);
    if (cachedA != nullptr)
        return relationThroughScratch(cachedA, n, b);
    // This compares b with a, so the answer is turned round: Subset becomes Superset.
    if (cachedB != nullptr)
        return dbm::converse(relationThroughScratch(cachedB, n, a));
    // Both zones must be decoded at once and there is a single scratch matrix, so one goes to a
    // local buffer. Should the handles share a cache slot, one may displace the other there, but
    // the comparison reads the buffers.
    std::vector<dbm::raw_t> first(std::size_t{n} * n);
    mingraph_read(first.data(), a);
    dbm::raw_t* second = scratchFor(n);
    mingraph_read(second, b);
    cache(a, first.data(), n);
    cache(b, second, n);
    return bm_relation(first.data(), second, n);
}

void DBMStorage::hull(dbm::zone_t& z, Handle h)
{
    if (h == nullptr)
        return;
    if (z.isEmpty()) {
        decode(z, h);
        return;
    }
    const std::uint32_t n = z.dimension();
    assert(n == mingraph_dimension(h));
    dbm::raw_t* bounds = writableBounds(z, n);
    if (const dbm::raw_t* hit = cached(h))
        bm_hullWith(bounds, hit, n);
    else
        mingraph_hullInto(bounds, n, h, scratchFor(n));
}

dbm::relation_t DBMStorage::relationThroughScratch(const dbm::raw_t* bounds, std::uint32_t n, Handle h)
{
    dbm::raw_t* buffer = scratchFor(n);
    // The answer comes before caching, because bounds may itself point into the slot that caching
    // h overwrites.
    const dbm::relation_t answer = mingraph_relation(bounds, n, h, buffer);
    // scratchFor left a 0 in the first element; a diagonal bound there shows that the zone was
    // decoded into the buffer. Without it there is no matrix to keep.
    if (buffer[0] == dbm::BOUND_LE_ZERO)
        cache(h, buffer, n);
    return answer;
}

dbm::raw_t* DBMStorage::scratchFor(std::uint32_t n)
{
    if (n > scratchCapacity) {
        scratchCapacity = n + 2;
        // Zeroed a chunk at a time: on thousands of clocks the first touch of the fresh
        // matrix takes a second, through which the job keeps its clock.
        const std::size_t bounds = std::size_t{scratchCapacity} * scratchCapacity;
        // The old matrix goes first, so that both are never held together; the reserve keeps the
        // chunked resizes from reallocating.
        scratch = std::vector<dbm::raw_t>();
        scratch.reserve(bounds);
        dbm::inPulsedChunks(bounds, [this](std::size_t, std::size_t chunk) { scratch.resize(scratch.size() + chunk); });
    }
    scratch[0] = 0;
    return scratch.data();
}

// --- The decoded-zone cache ---------------------------------------------------------------

const dbm::raw_t* DBMStorage::cached(Handle h) const noexcept
{
    const CacheSlot& slot = slotOf(h);
    ++lookups;
    // An emptied slot has a null key, so callers must deal with the null handle before asking.
    if (slot.key != h)
        return nullptr;
    ++hits;
    return slot.bounds.get();
}

void DBMStorage::cache(Handle h, const dbm::raw_t* bounds, std::uint32_t n)
{
    CacheSlot& slot = slotOf(h);
    if (slot.key == h)
        return;
    if (slot.bounds == nullptr || slot.dimension != n) {
        const std::size_t bytes = sizeof(dbm::raw_t) * n * n;
        const std::size_t held = sizeof(dbm::raw_t) * slot.dimension * slot.dimension;
        // One zone may take at most an eighth of the budget. The slot's old matrix is already
        // counted, so replacing dimension 4 by 6 adds 36 - 16 = 20 bounds. On refusal the slot
        // keeps its old zone.
        if (bytes > cacheBudget / 8 || cachedBytes - held + bytes > cacheBudget)
            return;
        // Cleared before allocating: if new throws, the slot matches no stored handle, while its
        // buffer, dimension and byte count still agree.
        slot.key = nullptr;
        slot.bounds.reset(new dbm::raw_t[std::size_t{n} * n]);
        slot.dimension = n;
        cachedBytes = cachedBytes - held + bytes;
    }
    std::memcpy(slot.bounds.get(), bounds, sizeof(dbm::raw_t) * n * n);
    slot.key = h;
}

void DBMStorage::cacheStored(Handle h, const dbm::zone_t& z)
{
    if (z.dimension() <= storeCacheDimension)
        cache(h, z.bounds(), z.dimension());
}

void DBMStorage::forget(Handle h) noexcept
{
    CacheSlot& slot = slotOf(h);
    if (slot.key == h) {
        slot.key = nullptr;
        slot.bounds.reset();
        // Needs the slot's dimension, so it must come before the reset to 0.
        cachedBytes -= sizeof(dbm::raw_t) * slot.dimension * slot.dimension;
        slot.dimension = 0;
    }
}

}  // namespace storage
