/*
 * Exercises DataAllocator through its public calls, judging it by the addresses it returns and by
 * the text of printStats. Address checks work because blocks are carved one after another from a
 * pool, so pointer differences reveal the rounding to pairs of 32-bit words, the reuse of freed
 * blocks and the step to a new pool. Each test builds its own allocator, so nothing carries over
 * between tests. Inside a test the order of calls matters, since it decides which block was carved
 * last.
 */
#include "base/allocator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

using base::DataAllocator;

namespace {

std::string stats(const DataAllocator& allocator)
{
    std::ostringstream out;
    allocator.printStats(out);
    return out.str();
}

// Capacity of one pool in words, the unit that allocate takes, while isAllocated counts pairs.
constexpr std::uint32_t wordsPerPool = 2 * DataAllocator::poolPairs;

}  // namespace

TEST(DataAllocator, FreshStatisticsReport)
{
    const auto allocator = std::make_shared<DataAllocator>();
    const std::string expected =
        "DataAllocator stats: 1 pools allocated\n"
        "Total memory             : 33554432B\t= 32.0MB\n"
        "Memory allocated         : 0B\n"
        "Available in current pool: 33554432B\t= 32.0MB\n"
        "Deallocated available    : 0B\n"
        "Details of deallocated memory:\n";
    EXPECT_EQ(stats(*allocator), expected);

    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* file = open_memstream(&buffer, &length);
    allocator->printStats(file);
    // Closing brings buffer and length up to date, so it has to come before they are read.
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, length), expected);
    std::free(buffer);
}

TEST(DataAllocator, BlocksTakeWholePairs)
{
    DataAllocator allocator;
    EXPECT_EQ(allocator.allocate(0), nullptr);
    std::int32_t* one = allocator.allocate(1);
    std::int32_t* two = allocator.allocate(2);
    std::int32_t* three = allocator.allocate(3);
    std::int32_t* after = allocator.allocate(1);
    // Requests for 1 and 2 words take one pair each and 3 words take two, hence the steps of 2, 2
    // and 4 words.
    EXPECT_EQ(two, one + 2);
    EXPECT_EQ(three, two + 2);
    EXPECT_EQ(after, three + 4);
    EXPECT_TRUE(allocator.isAllocated(three, 2));
    allocator.deallocate(nullptr, 0);  // nothing
}

TEST(DataAllocator, ReleasingTheLastBlockMovesTheBumpPointerBack)
{
    DataAllocator allocator;
    allocator.allocate(4);
    std::int32_t* block = allocator.allocate(5);
    allocator.deallocate(block, 5);
    EXPECT_FALSE(allocator.isAllocated(block, 3));
    EXPECT_EQ(allocator.allocate(5), block);
    EXPECT_NE(stats(allocator).find("Deallocated available    : 0B\n"), std::string::npos);
}

TEST(DataAllocator, FreedBlocksAreReusedByExactSizeFirst)
{
    DataAllocator allocator;
    std::int32_t* first = allocator.allocate(6);
    std::int32_t* second = allocator.allocate(6);
    // Keeps second from being the last block carved; otherwise releasing it would move the bump
    // pointer back instead of filling a list.
    allocator.allocate(2);
    allocator.deallocate(first, 6);
    allocator.deallocate(second, 5);  // 5 words are 3 pairs as well
    EXPECT_FALSE(allocator.isAllocated(first, 3));
    EXPECT_TRUE(allocator.isAllocated(first, 2)) << "on another size's list only";

    const std::string report = stats(allocator);
    // Two blocks of 3 pairs at 8 bytes a pair: 2 * 3 * 8 = 48.
    EXPECT_NE(report.find("Deallocated available    : 48B\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Details of deallocated memory: [3]=48B\n"), std::string::npos) << report;

    EXPECT_EQ(allocator.allocate(6), second);  // the list is last in, first out
    EXPECT_EQ(allocator.allocate(5), first);
    std::int32_t* bumped = allocator.allocate(6);
    // 6 + 6 + 2 = 14 words were carved before, and the list for 3 pairs is empty again.
    EXPECT_EQ(bumped, first + 14);
}

TEST(DataAllocator, FreeListTableGrowsForLargeBlocks)
{
    DataAllocator allocator;
    std::int32_t* big = allocator.allocate(300);  // 150 pairs, above the initial table
    allocator.allocate(1);
    allocator.deallocate(big, 300);
    EXPECT_FALSE(allocator.isAllocated(big, 150));
    // 150 pairs are 1200 bytes: one kB and a remainder of 176, which rounds to 2 tenths.
    EXPECT_NE(stats(allocator).find(" [150]=1.2kB\n"), std::string::npos) << stats(allocator);
    EXPECT_EQ(allocator.allocate(299), big);  // 150 pairs again, from the grown table
    // Entries added by the growth start empty: a 157-pair request is bumped.
    std::int32_t* bumped = allocator.allocate(314);
    EXPECT_TRUE(allocator.isAllocated(bumped, 157));
    EXPECT_GT(bumped, big + 300);
}

TEST(DataAllocator, PoolTailBecomesAFreeBlockWhenARequestDoesNotFit)
{
    DataAllocator allocator;
    std::int32_t* filler = allocator.allocate(wordsPerPool - 6);  // leaves 3 pairs
    std::int32_t* block = allocator.allocate(8);                  // 4 pairs: a new pool
    // 39 characters are exactly the first report line with its newline.
    EXPECT_EQ(stats(allocator).substr(0, 39), "DataAllocator stats: 2 pools allocated\n");
    EXPECT_TRUE(allocator.isAllocated(filler, DataAllocator::poolPairs - 3));
    EXPECT_TRUE(allocator.isAllocated(block, 4));

    std::int32_t* tail = allocator.allocate(6);  // exactly the tail's size
    EXPECT_EQ(tail, filler + wordsPerPool - 6);
    // The tail has been handed out, so this block follows the 4 pairs, or 8 words, already carved
    // from the new pool.
    EXPECT_EQ(allocator.allocate(6), block + 8) << "the next one is bumped in the new pool";

    const std::string report = stats(allocator);
    EXPECT_NE(report.find("Total memory             : 67108864B\t= 64.0MB\n"), std::string::npos) << report;
}

TEST(DataAllocator, ARequestFillingAWholePoolIsServed)
{
    DataAllocator allocator;
    // With one pair gone the first pool cannot hold the request, so it needs a second one, which
    // it fills to the last pair.
    allocator.allocate(1);
    std::int32_t* whole = allocator.allocate(wordsPerPool);
    EXPECT_TRUE(allocator.isAllocated(whole, DataAllocator::poolPairs));
    EXPECT_NE(stats(allocator).find("Available in current pool: 0B\n"), std::string::npos);
}

TEST(DataAllocator, RequestsLargerThanAPoolAreRefused)
{
    DataAllocator allocator;
    std::int32_t* before = allocator.allocate(2);
    const std::string reportBefore = stats(allocator);
    // One word too many already rounds up to a pair too many. The largest value guards the
    // rounding itself: adding 1 in 32 bits would wrap to 0 and look like an empty request.
    for (std::uint32_t words : {wordsPerPool + 1, wordsPerPool + 2, 0xffffffffu})
        EXPECT_THROW(allocator.allocate(words), std::bad_alloc) << words;
    EXPECT_EQ(stats(allocator), reportBefore) << "state unchanged";
    EXPECT_EQ(allocator.allocate(2), before + 2);
}

TEST(DataAllocator, ResetKeepsOnlyTheNewestPoolEmpty)
{
    DataAllocator allocator;
    // Leaves a single pair, so the next request opens the second pool and inNewest is that pool's
    // first block.
    allocator.allocate(wordsPerPool - 2);
    std::int32_t* inNewest = allocator.allocate(4);
    std::int32_t* freed = allocator.allocate(10);
    allocator.allocate(2);
    allocator.deallocate(freed, 10);
    allocator.reset();

    const std::string report = stats(allocator);
    EXPECT_EQ(report.substr(0, 39), "DataAllocator stats: 1 pools allocated\n");
    EXPECT_NE(report.find("Memory allocated         : 0B\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Details of deallocated memory:\n"), std::string::npos) << report;
    // If the free list had survived the reset, this 5-pair request would have returned freed
    // instead.
    EXPECT_EQ(allocator.allocate(10), inNewest) << "bumped from the start of the kept pool";
}

TEST(DataAllocator, CallbacksForwardToTheAllocator)
{
    const auto allocator = std::make_shared<DataAllocator>();
    std::int32_t* block = DataAllocator::allocateCallback(7, allocator.get());
    EXPECT_TRUE(allocator->isAllocated(block, 4));
    DataAllocator::deallocateCallback(block, 7, allocator.get());
    EXPECT_FALSE(allocator->isAllocated(block, 4));
    // Works because the allocator is owned by a shared_ptr; the callbacks themselves get just the
    // raw pointer.
    EXPECT_EQ(allocator->shared_from_this(), allocator);
}
