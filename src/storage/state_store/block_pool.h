#ifndef VASKEL_STORAGE_STATE_STORE_BLOCK_POOL_H
#define VASKEL_STORAGE_STATE_STORE_BLOCK_POOL_H

// pdalloc::pool: the allocator of the nodes of the hashed symbolic-state store. Blocks of
// 8 to 263 bytes are cut from chunks of 1 MiB taken with malloc; a block given back goes on
// the free list of its exact size and is handed out again first. There is no per-block
// header and no malloc per block: the owner passes the block's size again when it gives the
// block back. Memory returns to the system only when the last handle of the pool goes.
//
// `pool` is a handle sharing one `state_t`; copies of a handle serve the same blocks.
// Single-threaded. Under the address sanitizer a free block is poisoned beyond its link
// word, so that reading a node that was given back is reported.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pdalloc {

struct state_t
{
    static constexpr std::size_t chunkBytes = 0x100000;
    static constexpr std::size_t smallestBlock = 8;
    static constexpr std::size_t listCount = 256;
    static constexpr std::size_t largestBlock = smallestBlock + listCount - 1;

    state_t() = default;
    state_t(const state_t&) = delete;
    state_t& operator=(const state_t&) = delete;
    ~state_t();

    // A block of `bytes` (8 to 263) bytes; throws std::bad_alloc when no chunk can be had.
    void* allocate(std::size_t bytes);
    // Gives back a block that `allocate(bytes)` returned.
    void deallocate(void* block, std::size_t bytes) noexcept;

    std::vector<void*> chunks;
    std::array<void*, listCount> freeLists{};
    // Bits 20 and up: index of the current chunk; bits 0-19: offset of its next free byte.
    std::uint64_t cursor = 0;

private:
    void* newChunk();
};

class pool
{
public:
    pool() : state(std::make_shared<state_t>()) {}

    void* allocate(std::size_t bytes) { return state->allocate(bytes); }
    void deallocate(void* block, std::size_t bytes) noexcept { state->deallocate(block, bytes); }

    std::size_t chunkCount() const noexcept { return state->chunks.size(); }
    const state_t& getState() const noexcept { return *state; }

private:
    std::shared_ptr<state_t> state;
};

}  // namespace pdalloc

#endif
