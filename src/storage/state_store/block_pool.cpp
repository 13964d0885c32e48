/*
 * Hands out blocks of a given byte size from malloc'ed chunks of 1 MiB. `allocate` first reuses a
 * freed block of the same size and otherwise cuts one at `cursor`, whose low 20 bits are the
 * offset and whose higher bits are the chunk's index. `deallocate` only puts the block on its
 * size's list; memory goes back to the system when the pool is destroyed, which ends the life of
 * every block.
 */
#include "storage/state_store/block_pool.h"

#include <cassert>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VASKEL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VASKEL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// Evaluating the arguments to void keeps them used in builds without the sanitizer.
#define VASKEL_POISON(address, size) ((void)(address), (void)(size))
#define VASKEL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace pdalloc {

namespace {

constexpr std::uint64_t offsetBits = 20;
constexpr std::uint64_t offsetMask = (std::uint64_t{1} << offsetBits) - 1;
static_assert(state_t::chunkBytes == std::uint64_t{1} << offsetBits);

// The link lies inside the freed block itself, so even the smallest block must have room for a
// pointer.
struct FreeBlock
{
    void* next;
};

}  // namespace

state_t::~state_t()
{
    for (void* chunk : chunks) {
        VASKEL_UNPOISON(chunk, chunkBytes);
        std::free(chunk);
    }
}

void* state_t::newChunk()
{
    void* chunk = std::malloc(chunkBytes);
    if (chunk == nullptr)
        throw std::bad_alloc();
    try {
        // If recording the chunk fails, nothing else would ever free it.
        chunks.push_back(chunk);
    } catch (...) {
        std::free(chunk);
        throw;
    }
    return chunk;
}

void* state_t::allocate(std::size_t bytes)
{
    assert(bytes >= smallestBlock && bytes <= largestBlock);
    // There is one list per byte size, so a block must be freed with the size it was allocated
    // with.
    void*& freeList = freeLists[bytes - smallestBlock];
    if (freeList != nullptr) {
        void* block = freeList;
        VASKEL_UNPOISON(block, bytes);
        freeList = static_cast<FreeBlock*>(block)->next;
        return block;
    }
    const std::uint64_t offset = cursor & offsetMask;
    // An exact fit is allowed: offset 1048512 plus 64 bytes moves the cursor to offset 0 of a
    // chunk not yet created, which the last branch handles.
    if (offset != 0 && offset + bytes <= chunkBytes) {
        void* block = static_cast<char*>(chunks[cursor >> offsetBits]) + offset;
        cursor += bytes;
        return block;
    }
    if (offset != 0) {
        // The current chunk cannot hold the block: its tail serves blocks of the tail's size.
        const std::uint64_t tail = chunkBytes - offset;
        // The chunk is fetched before anything changes, so a bad_alloc leaves the pool intact.
        void* block = newChunk();
        // The tail is smaller than the request and so below the upper limit. At offset 1048512 a
        // request for 100 bytes leaves a tail of 64, which joins that size's list.
        if (tail >= smallestBlock)
            deallocate(static_cast<char*>(chunks[cursor >> offsetBits]) + offset, tail);
        cursor = ((cursor >> offsetBits) + 1) << offsetBits;
        cursor += bytes;
        return block;
    }
    // Offset 0: the cursor names a chunk that does not exist yet.
    void* block = newChunk();
    assert(chunks.size() == (cursor >> offsetBits) + 1);
    cursor += bytes;
    return block;
}

void state_t::deallocate(void* block, std::size_t bytes) noexcept
{
    assert(bytes >= smallestBlock && bytes <= largestBlock);
    void*& freeList = freeLists[bytes - smallestBlock];
    static_cast<FreeBlock*>(block)->next = freeList;
    freeList = block;
    // The link stays readable for the pool, while the sanitizer reports access to the rest.
    VASKEL_POISON(static_cast<char*>(block) + sizeof(FreeBlock), bytes - sizeof(FreeBlock));
}

}  // namespace pdalloc
