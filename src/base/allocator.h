#ifndef VASKEL_BASE_ALLOCATOR_H
#define VASKEL_BASE_ALLOCATOR_H

// base::DataAllocator: a pool allocator of small blocks of 32-bit words, for the encoded
// zones of the state stores.
//
// Blocks are counted in pairs of words (8 bytes): a request for n words takes (n + 1) / 2
// pairs and starts on a pair boundary. They are bumped from 32 MiB pools; given-back blocks
// go to free lists by exact pair count and are reused first, and giving back the most recent
// block simply moves the bump pointer back. No block carries a header: the owner passes the
// size again on release. Memory returns to the system only at `reset` or destruction; blocks
// never move.
//
// Owners share one allocator through std::shared_ptr (it derives from
// enable_shared_from_this). Single-threaded. Giving back a block with another size than it
// was allocated with, or twice, is outside the contract and not detected.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>

namespace base {

class DataAllocator : public std::enable_shared_from_this<DataAllocator>
{
public:
    // Pairs of storage in one pool; the largest block a request may ask for.
    static constexpr std::uint64_t poolPairs = std::uint64_t{1} << 22;
    static constexpr std::uint64_t initialFreeListCount = 145;

    // One empty pool and an empty free-list table.
    DataAllocator();
    DataAllocator(const DataAllocator&) = delete;
    DataAllocator& operator=(const DataAllocator&) = delete;
    virtual ~DataAllocator();

    // A block of at least `words` words, null for 0. A request larger than one pool
    // (more than 2 * poolPairs words) cannot be served and throws std::bad_alloc, as does an
    // exhausted heap; the allocator then keeps its previous state.
    std::int32_t* allocate(std::uint32_t words);
    // Gives back a block that `allocate(words)` returned; nothing for 0 words. May throw
    // std::bad_alloc when the free-list table must grow and the heap is exhausted.
    void deallocate(std::int32_t* block, std::uint32_t words);

    // Forgets every block: the newest pool stays as the only one, empty; free lists empty.
    void reset() noexcept;

    // Whether a block of `pairs` pairs lies in the handed-out part of a pool and is not on the
    // free list of that size.
    bool isAllocated(const std::int32_t* block, std::uint64_t pairs) const noexcept;

    // The statistics report: pools, memory totals and the free memory by block size.
    std::ostream& printStats(std::ostream& out) const;
    void printStats(std::FILE* out) const;

    // Adapters for the encoded-zone writers' allocator record; `allocator` is the
    // DataAllocator.
    static std::int32_t* allocateCallback(std::uint32_t words, void* allocator);
    static void deallocateCallback(std::int32_t* block, std::uint32_t words, void* allocator);

private:
    // The allocation unit: two words, or the link of a free block.
    union Pair
    {
        Pair* nextFree;
        std::int32_t words[2];
    };
    struct Pool;
    struct PoolDeleter
    {
        void operator()(Pool* pool) const noexcept;
    };
    using PoolHandle = std::unique_ptr<Pool, PoolDeleter>;

    static PoolHandle newPool(Pool* previous);
    static Pair* storageOf(Pool* pool) noexcept;
    static std::uint64_t pairsFor(std::uint32_t words) noexcept { return (std::uint64_t{words} + 1) / 2; }

    // Makes free list `pairs` exist, growing the table to pairs + 8 entries when needed.
    void ensureFreeList(std::uint64_t pairs);
    void pushFree(Pair* block, std::uint64_t pairs) noexcept;
    std::uint64_t poolCount() const noexcept;
    std::uint64_t freeBlocksOf(std::uint64_t pairs) const noexcept;
    std::uint64_t pairsLeftInPool() const noexcept { return static_cast<std::uint64_t>(end - next); }

    std::unique_ptr<Pair*[]> freeLists;
    std::uint64_t freeListCount = 0;
    Pool* pools = nullptr;  // the newest pool; older ones hang off its link
    Pair* next = nullptr;   // bump pointer in the newest pool
    Pair* end = nullptr;    // end of the newest pool
};

}  // namespace base

#endif
