/*
 * Keeps distinct byte strings in a pool of entries, found again through chains that start in a
 * hash map. A store walks the chain of its hash and either counts a hit or files a new entry at
 * the head; the last release unlinks the entry and puts it on the free list. The next field serves
 * both lists, so an entry is on just one at a time.
 */
#include "storage/discrete_values.h"

#include "base/exceptions.h"

#include <cassert>
#include <new>

namespace storage {

DiscreteValueStore::DiscreteValueStore()
{
    for (Map* map : {&locationMap, &variableMap})
        map->max_load_factor(1.0f);
}

DiscreteValueStore::~DiscreteValueStore()
{
    // Entries have no destructor that frees their bytes, so clear must do it before the chunks go.
    clear();
}

DiscreteValueStore::Entry& DiscreteValueStore::entry(DiscreteHandle handle) noexcept
{
    assert(handle > 0 && handle <= handleCount);
    // Handle 4097 gives index 4096, which is slot 0 of the second chunk.
    const std::uint64_t index = handle - 1;
    return chunks[index / chunkEntries].get()[index % chunkEntries];
}

const DiscreteValueStore::Entry& DiscreteValueStore::entry(DiscreteHandle handle) const noexcept
{
    return const_cast<DiscreteValueStore*>(this)->entry(handle);
}

std::pair<DiscreteHandle, bool> DiscreteValueStore::store(Table table, const ByteString& key, std::uint32_t hash,
                                                          bool lookupOnly)
{
    if (lookupOnly) {
        // A lookup files nothing, not even the hash, so it never allocates.
        const Map& map = mapOf(table);
        const auto filed = map.find(hash);
        if (filed != map.end())
            for (DiscreteHandle h = filed->second; h != 0; h = entry(h).next)
                if (entry(h).value == key)
                    return {h, true};
        return {0, false};
    }
    // A new hash starts with chain 0, the end mark. The reference stays valid below, as takeHandle
    // does not touch the maps.
    DiscreteHandle& chain = mapOf(table).try_emplace(hash, 0).first->second;
    for (DiscreteHandle h = chain; h != 0; h = entry(h).next) {
        Entry& candidate = entry(h);
        if (candidate.value == key) {
            ++candidate.references;
            return {h, true};
        }
    }
    const DiscreteHandle h = takeHandle();
    Entry& filed = entry(h);
    filed.value = ByteString::copyOwned(key);
    filed.references = 1;
    filed.hash = hash;
    // The new entry becomes the head: if hash 5 leads to handle 1, filing handle 2 gives 5 -> 2 ->
    // 1.
    filed.next = chain;
    chain = h;
    return {h, false};
}

DiscreteHandle DiscreteValueStore::takeHandle()
{
    if (freeList != 0) {
        const DiscreteHandle h = freeList;
        freeList = entry(h).next;
        return h;
    }
    // True for an empty store (0 == 0) and whenever the last chunk is full. The memory is raw
    // until an entry is built in it.
    if (handleCount == chunks.size() * chunkEntries)
        chunks.emplace_back(static_cast<Entry*>(::operator new(chunkEntries * sizeof(Entry))));
    // The entry is built before the count grows, so every counted handle has a constructed entry;
    // clear depends on that.
    new (&chunks.back().get()[handleCount % chunkEntries]) Entry();
    return ++handleCount;
}

DiscreteHandle DiscreteValueStore::retain(DiscreteHandle handle) noexcept
{
    if (handle != 0)
        ++entry(handle).references;
    return handle;
}

void DiscreteValueStore::release(DiscreteHandle handle, Table table)
{
    if (handle == 0)
        return;
    Entry& gone = entry(handle);
    assert(gone.references > 0);
    if (gone.references > 1) {
        --gone.references;
        return;
    }
    Map& map = mapOf(table);
    const auto filed = map.find(gone.hash);
    if (filed == map.end())
        throw Bug("Released discrete value is not filed in its table");
    // The link points at the map's head or at an entry's next field, so both are unlinked alike.
    // Releasing 2 from 3 -> 2 -> 1 makes entry 3 point to 1.
    DiscreteHandle* link = &filed->second;
    while (*link != handle) {
        if (*link == 0)
            throw Bug("Released discrete value is not filed in its table");
        link = &entry(*link).next;
    }
    *link = gone.next;
    // Empty chains must leave the map, because empty maps are the sign below that no value is
    // live.
    if (filed->second == 0)
        map.erase(filed);

    gone.value.freeOwned();
    gone.references = 0;
    gone.next = freeList;
    freeList = handle;
    if (locationMap.empty() && variableMap.empty())
        clear();
}

void DiscreteValueStore::clear() noexcept
{
    locationMap.clear();
    variableMap.clear();
    // This must run while the chunks still exist. It also visits released entries, so freeOwned
    // has to tolerate a second call.
    for (std::uint64_t h = 1; h <= handleCount; ++h)
        entry(h).value.freeOwned();
    chunks.clear();
    handleCount = 0;
    freeList = 0;
}

}  // namespace storage
