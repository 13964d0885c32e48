/*
 * Checks through block addresses, the chunk count and the pool's exposed state how blocks are cut
 * from chunks, taken back and reused, and what happens where a chunk ends. Each test makes its own
 * pool, so the expected addresses follow from the calls made in that test.
 */
#include "storage/state_store/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::size_t chunk = pdalloc::state_t::chunkBytes;

char* address(void* p) { return static_cast<char*>(p); }

}  // namespace

TEST(BlockPool, BlocksAreCutFromOneChunkInOrderAndGivenBackBlocksComeFirst)
{
    pdalloc::pool pool;
    void* a = pool.allocate(64);
    void* b = pool.allocate(64);
    void* c = pool.allocate(56);
    EXPECT_EQ(address(b), address(a) + 64);
    EXPECT_EQ(address(c), address(b) + 64);
    EXPECT_EQ(pool.chunkCount(), 1u);

    pool.deallocate(a, 64);
    EXPECT_EQ(pool.allocate(56), address(c) + 56) << "a free block serves its own size only";
    EXPECT_EQ(pool.allocate(64), a);
}

TEST(BlockPool, AChunkFilledExactlyLeavesNoTail)
{
    pdalloc::pool pool;
    void* first = pool.allocate(256);
    // The first block is already taken, so the loop adds 4095 more: 4096 * 256 = 0x100000 bytes,
    // the whole chunk.
    for (std::size_t used = 256; used < chunk; used += 256)
        pool.allocate(256);
    EXPECT_EQ(pool.chunkCount(), 1u);
    EXPECT_EQ(pool.getState().cursor, std::uint64_t{1} << 20) << "the next chunk index, offset 0";

    void* next = pool.allocate(256);
    EXPECT_EQ(pool.chunkCount(), 2u);
    // The right-hand side is the last block of the full chunk, which still has an owner.
    EXPECT_NE(address(next), address(first) + chunk - 256);
    for (void* list : pool.getState().freeLists)
        EXPECT_EQ(list, nullptr);
}

TEST(BlockPool, TheTailOfAChunkThatCannotHoldTheNextBlockGoesToTheFreeListOfItsSize)
{
    pdalloc::pool pool;
    // 4095 blocks of 256 bytes leave 256 bytes; one block of 200 leaves a tail of 56.
    for (std::size_t k = 0; k < chunk / 256 - 1; ++k)
        pool.allocate(256);
    void* last = pool.allocate(200);
    void* spilled = pool.allocate(100);
    EXPECT_EQ(pool.chunkCount(), 2u);
    EXPECT_EQ(pool.getState().freeLists[56 - 8], address(last) + 200);
    EXPECT_EQ(pool.allocate(56), address(last) + 200);
    // The 56 bytes came from a free list, so cutting resumes right behind `spilled`.
    EXPECT_EQ(pool.allocate(100), address(spilled) + 100);
}
