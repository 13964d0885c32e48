/*
 * Serves requests from three sources in turn: the free list of the exact size, the rest of the
 * newest pool, then a new pool. Pools form a chain from newest to oldest and only the newest is
 * bumped, so space in older ones comes back only through the free lists. Those lists are threaded
 * through the free blocks themselves, which is why release overwrites a block's first pair. The
 * constructor makes the first pool, and allocation and reset rely on at least one being there.
 */
#include "base/allocator.h"

#include "base/debug_output.h"
#include "base/file_stream_buffer.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

namespace base {

// A pool is one link word (the previously created pool) followed by poolPairs pairs.
struct DataAllocator::Pool
{
    Pool* previous;
};

namespace {

constexpr std::uint64_t pairBytes = 8;
constexpr std::uint64_t poolStorageBytes = DataAllocator::poolPairs * pairBytes;
constexpr std::uint64_t poolBytes = poolStorageBytes + pairBytes;
constexpr std::uint64_t freeListSlack = 8;

}  // namespace

static_assert(sizeof(void*) == pairBytes, "a pool link and a free-list link fill one pair");

void DataAllocator::PoolDeleter::operator()(Pool* pool) const noexcept { ::operator delete(pool); }

DataAllocator::PoolHandle DataAllocator::newPool(Pool* previous)
{
    // Asks for poolBytes, not sizeof(Pool): 8 bytes of link plus 4194304 * 8 of storage, 33554440
    // in all. The storage is left uninitialised.
    PoolHandle pool(static_cast<Pool*>(::operator new(poolBytes)));
    pool->previous = previous;
    return pool;
}

DataAllocator::Pair* DataAllocator::storageOf(Pool* pool) noexcept
{
    return reinterpret_cast<Pair*>(reinterpret_cast<char*>(pool) + pairBytes);
}

DataAllocator::DataAllocator()
    : freeLists(std::make_unique<Pair*[]>(initialFreeListCount)), freeListCount(initialFreeListCount)
{
    pools = newPool(nullptr).release();
    next = storageOf(pools);
    end = next + poolPairs;
}

DataAllocator::~DataAllocator()
{
    // The exchange moves the head to the older pool before the temporary handle frees the old
    // head, so the link is read while its pool still exists.
    while (pools != nullptr)
        PoolHandle(std::exchange(pools, pools->previous));
}

std::int32_t* DataAllocator::allocate(std::uint32_t words)
{
    if (words == 0)
        return nullptr;
    const std::uint64_t pairs = pairsFor(words);
    // 5 words take 3 pairs; 8388608 words fill a pool exactly, and one word more is refused here.
    if (pairs > poolPairs)
        throw std::bad_alloc();

    // Only an exact size matches; larger free blocks are not split. The bound check comes first
    // because the table may be shorter than the size asked for.
    if (pairs < freeListCount && freeLists[pairs] != nullptr) {
        Pair* block = freeLists[pairs];
        freeLists[pairs] = block->nextFree;
        return block->words;
    }
    if (pairs <= pairsLeftInPool()) {
        Pair* block = next;
        next += pairs;
        return block->words;
    }

    // The newest pool cannot hold the block: its tail becomes a free block and a new pool
    // starts. Everything that can fail comes first, so a failure leaves the state as it was.
    PoolHandle pool = newPool(pools);
    const std::uint64_t tail = pairsLeftInPool();
    // With 10 pairs left and 12 asked for, the 10 go to list 10. This must happen before next
    // moves to the new pool, or the tail would be lost.
    if (tail > 0) {
        ensureFreeList(tail);
        pushFree(next, tail);
    }
    pools = pool.release();
    Pair* block = storageOf(pools);
    next = block + pairs;
    end = block + poolPairs;
    return block->words;
}

void DataAllocator::deallocate(std::int32_t* words, std::uint32_t count)
{
    if (count == 0)
        return;
    const std::uint64_t pairs = pairsFor(count);
    Pair* block = reinterpret_cast<Pair*>(words);
    // Blocks released in reverse order of allocation rewind one after another. A block at the end
    // of an older pool cannot match, since the newest pool's link word lies before its storage.
    if (block + pairs == next) {
        next = block;
        return;
    }
    ensureFreeList(pairs);
    pushFree(block, pairs);
}

void DataAllocator::ensureFreeList(std::uint64_t pairs)
{
    if (pairs < freeListCount)
        return;
    // Releasing 145 pairs with the initial table gives 153 entries. The new table starts out all
    // null, and the old one stays in place until the copy is done.
    const std::uint64_t grown = pairs + freeListSlack;
    std::unique_ptr<Pair*[]> table = std::make_unique<Pair*[]>(grown);
    std::copy_n(freeLists.get(), freeListCount, table.get());
    freeLists = std::move(table);
    freeListCount = grown;
}

void DataAllocator::pushFree(Pair* block, std::uint64_t pairs) noexcept
{
    block->nextFree = freeLists[pairs];
    freeLists[pairs] = block;
}

void DataAllocator::reset() noexcept
{
    // Unlinks and frees the second-newest pool each round, so the newest survives and end stays
    // valid.
    while (pools->previous != nullptr)
        PoolHandle(std::exchange(pools->previous, pools->previous->previous));
    next = storageOf(pools);
    // The lists may point into the pools just freed, so they are cleared; the table keeps its
    // grown size.
    std::fill_n(freeLists.get(), freeListCount, nullptr);
}

bool DataAllocator::isAllocated(const std::int32_t* words, std::uint64_t pairs) const noexcept
{
    const Pair* block = reinterpret_cast<const Pair*>(words);
    bool inHandedOutPart = false;
    for (Pool* pool = pools; pool != nullptr && !inHandedOutPart; pool = pool->previous) {
        const Pair* start = storageOf(pool);
        // Older pools count in full, because their unused tails went to a free list when they were
        // replaced.
        const Pair* limit = pool == pools ? next : start + poolPairs;
        // The std::less forms give a total order even for pointers into different pools, where the
        // built-in operators promise none.
        inHandedOutPart = std::less_equal<>()(start, block) && std::less<>()(block, limit);
    }
    if (!inHandedOutPart)
        return false;
    if (pairs < freeListCount)
        for (const Pair* free = freeLists[pairs]; free != nullptr; free = free->nextFree)
            if (free == block)
                return false;
    return true;
}

std::uint64_t DataAllocator::poolCount() const noexcept
{
    std::uint64_t count = 0;
    for (const Pool* pool = pools; pool != nullptr; pool = pool->previous)
        ++count;
    return count;
}

// Indexes the table unchecked, so pairs must be below freeListCount.
std::uint64_t DataAllocator::freeBlocksOf(std::uint64_t pairs) const noexcept
{
    std::uint64_t count = 0;
    for (const Pair* free = freeLists[pairs]; free != nullptr; free = free->nextFree)
        ++count;
    return count;
}

namespace {

void printMemoryLine(std::ostream& out, const char* label, std::uint64_t bytes)
{
    out << label << ": " << bytes << 'B';
    if (bytes > 1024) {
        out << "\t= ";
        printSize(out, bytes);
    }
    out << '\n';
}

}  // namespace

std::ostream& DataAllocator::printStats(std::ostream& out) const
{
    const std::uint64_t poolTotal = poolCount();
    std::uint64_t freePairs = 0;
    for (std::uint64_t k = 0; k < freeListCount; ++k)
        freePairs += k * freeBlocksOf(k);

    const std::uint64_t total = poolTotal * poolStorageBytes;
    const std::uint64_t available = pairBytes * pairsLeftInPool();
    const std::uint64_t deallocated = pairBytes * freePairs;

    out << "DataAllocator stats: " << poolTotal << " pools allocated\n";
    printMemoryLine(out, "Total memory             ", total);
    // Derived, not tracked: with one pool, 10 pairs bumped and 3 of them on a list, 33554432 -
    // 33554352 - 24 leaves 56 bytes, 7 pairs.
    printMemoryLine(out, "Memory allocated         ", total - available - deallocated);
    printMemoryLine(out, "Available in current pool", available);
    printMemoryLine(out, "Deallocated available    ", deallocated);
    out << "Details of deallocated memory:";
    for (std::uint64_t k = 0; k < freeListCount; ++k) {
        const std::uint64_t blocks = freeBlocksOf(k);
        if (blocks != 0) {
            out << " [" << k << "]=";
            printSize(out, pairBytes * k * blocks);
        }
    }
    return out << '\n';
}

void DataAllocator::printStats(std::FILE* file) const
{
    io::FileStreamBuffer buffer(file);
    std::ostream out(&buffer);
    printStats(out);
}

std::int32_t* DataAllocator::allocateCallback(std::uint32_t words, void* allocator)
{
    // The cast is unchecked, so the pointer must have been a DataAllocator* when it became void*.
    return static_cast<DataAllocator*>(allocator)->allocate(words);
}

void DataAllocator::deallocateCallback(std::int32_t* block, std::uint32_t words, void* allocator)
{
    static_cast<DataAllocator*>(allocator)->deallocate(block, words);
}

}  // namespace base
