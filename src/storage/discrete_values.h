#ifndef VASKEL_STORAGE_DISCRETE_VALUES_H
#define VASKEL_STORAGE_DISCRETE_VALUES_H

// storage::DiscreteValueStore: the shared, reference-counted values behind the discrete
// storage. Each distinct encoded value (a location vector, an integer or a meta vector, as a
// storage::ByteString) is kept once, filed under the 32-bit hash its caller computed, and
// named by a 64-bit handle.
//
// Handle 0 names no value (an empty part); handle h > 0 names entry h - 1 of the entry pool.
// Entries lie in chunks of 4,096 (128 KiB) that never move, taken as the store grows, so a
// small search holds little: an entry is made when its handle is first handed out, so a chunk's
// pages are touched only as far as the handles reach. The hash tables start small too. Released entries are handed
// out again (most recently released first) before new ones. Two tables map a hash to the chain of
// entries filed under it: one for locations, one for integer and meta vectors (which thus
// share equal values). When the last value of both tables is released the store clears
// itself, so the next handle handed out is 1 again.
//
// Equal values must come with equal hashes; unequal values may share one, and are told
// apart by their bytes. Handles given to any operation must be live. Single-threaded.

#include "storage/byte_string.h"
#include "storage/node_pool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace storage {

using DiscreteHandle = std::uint64_t;

class DiscreteValueStore
{
public:
    enum class Table
    {
        locations,
        variables,
    };

    static constexpr std::uint64_t chunkEntries = 4096;

    DiscreteValueStore();
    DiscreteValueStore(const DiscreteValueStore&) = delete;
    DiscreteValueStore& operator=(const DiscreteValueStore&) = delete;
    ~DiscreteValueStore();

    // The stored value equal to `key` ({handle, true}; its count grows by one unless
    // `lookupOnly`), or the key filed anew with count 1 ({handle, false}). With `lookupOnly`
    // nothing is filed (not even the hash) and no count changes, so a lookup never
    // allocates; a miss answers {0, false}.
    std::pair<DiscreteHandle, bool> store(Table table, const ByteString& key, std::uint32_t hash, bool lookupOnly);

    const ByteString& value(DiscreteHandle handle) const noexcept { return entry(handle).value; }
    bool equal(DiscreteHandle handle, const ByteString& key) const noexcept { return entry(handle).value == key; }
    // One more reference; handle 0 is returned unchanged.
    DiscreteHandle retain(DiscreteHandle handle) noexcept;
    // Whether the count is 1. Handle 0 is not allowed.
    bool isUnique(DiscreteHandle handle) const noexcept { return entry(handle).references == 1; }
    // Drops one reference; the last one unfiles the entry from `table` (where its hash is
    // filed). Handle 0 does nothing.
    void release(DiscreteHandle handle, Table table);
    // Forgets every value: the next handle handed out is 1.
    void clear() noexcept;

    std::uint64_t handedOut() const noexcept { return handleCount; }
    std::size_t chunkCount() const noexcept { return chunks.size(); }
    std::size_t hashCount(Table table) const noexcept { return mapOf(table).size(); }

private:
    struct Entry
    {
        ByteString value;
        DiscreteHandle next = 0;  // next entry of the hash's chain, or of the free list
        std::uint32_t hash = 0;
        std::int32_t references = 0;
    };
    using Map = std::unordered_map<std::uint32_t, DiscreteHandle, std::hash<std::uint32_t>,
                                   std::equal_to<std::uint32_t>,
                                   NodePoolAllocator<std::pair<const std::uint32_t, DiscreteHandle>>>;

    Entry& entry(DiscreteHandle handle) noexcept;
    const Entry& entry(DiscreteHandle handle) const noexcept;
    Map& mapOf(Table table) noexcept { return table == Table::locations ? locationMap : variableMap; }
    const Map& mapOf(Table table) const noexcept { return table == Table::locations ? locationMap : variableMap; }
    DiscreteHandle takeHandle();

    // Room for `chunkEntries` entries, made one at a time by `takeHandle`.
    struct ChunkRelease
    {
        void operator()(Entry* chunk) const noexcept { ::operator delete(chunk); }
    };
    using Chunk = std::unique_ptr<Entry, ChunkRelease>;
    static_assert(std::is_trivially_destructible_v<Entry>, "chunks are released without destroying entries");

    std::vector<Chunk> chunks;
    Map locationMap;
    Map variableMap;
    std::uint64_t handleCount = 0;
    DiscreteHandle freeList = 0;
};

}  // namespace storage

#endif
