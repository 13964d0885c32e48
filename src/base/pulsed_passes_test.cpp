/*
 * Checks the chunked passes against the plain operations they stand for, on sizes at both sides of
 * the threshold. A Listener alive during a pass counts its pulses, which shows both that long
 * passes are cut into chunks and that short ones are not. The first two tests fix how
 * inPulsedChunks splits a range and stops early; the others build on that for copying, comparing,
 * zeroing and hashing.
 */
#include "base/pulsed_passes.h"

#include "base/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

using Listener = base::testing::ListeningPulseCounter;

// Cells of a state of three pulses' worth of words and a bit: the passes over them pulse three
// times; a state just below the pulsed size not at all.
constexpr std::size_t largeCells = 3 * base::pulseChunkWords + 1000;
constexpr std::size_t smallCells = base::pulsedPassWords - 1;

// Neighbouring cells differ, so a chunk copied to the wrong place or left out changes the result;
// -7 brings in negative values and a zero.
std::vector<std::int32_t> counting(std::size_t cells)
{
    std::vector<std::int32_t> values(cells);
    std::iota(values.begin(), values.end(), -7);
    return values;
}

// Expects one pulse fewer than steps, so pulses fall between chunks and none follows the last.
// Example: 8 * pulseChunkWords + 3 bytes make two chunks of 4 * pulseChunkWords bytes and one of
// 3, thus 3 steps and 2 pulses. An array of doubles has half as many elements to a chunk, so
// pulseChunkWords + 1 of them also take 3 steps. A total of 0 still calls the step once, with
// count 0.
TEST(InPulsedChunks, StepsCoverEveryElementOnceInOrderAndPulseWithinAfterEachChunk)
{
    struct Case
    {
        std::size_t elementBytes;
        std::size_t total;
        std::size_t steps;
        int pulses;
    };
    // Bytes, words and doubles: a chunk is a pulse's worth of words whatever the element.
    for (const Case& c : {Case{1, 4 * base::pulsedPassWords - 1, 1, 0}, Case{1, 4 * base::pulsedPassWords, 1, 0},
                          Case{1, 8 * base::pulseChunkWords + 3, 3, 2}, Case{4, largeCells, 4, 3},
                          Case{8, base::pulseChunkWords + 1, 3, 2}, Case{4, 0, 1, 0}}) {
        Listener listener;
        std::vector<std::pair<std::size_t, std::size_t>> steps;
        auto record = [&steps](std::size_t first, std::size_t count) { steps.emplace_back(first, count); };
        if (c.elementBytes == 1)
            base::inPulsedChunks<std::uint8_t>(c.total, record);
        else if (c.elementBytes == 4)
            base::inPulsedChunks(c.total, record);
        else
            base::inPulsedChunks<double>(c.total, record);
        ASSERT_EQ(steps.size(), c.steps) << c.elementBytes << " " << c.total;
        std::size_t next = 0;
        // Each step must begin where the last one ended; together with the final check of next
        // against the total this excludes gaps and overlaps.
        for (const auto& [first, count] : steps) {
            EXPECT_EQ(first, next);
            EXPECT_LE(count * c.elementBytes, 4 * base::pulseChunkWords);
            next = first + count;
        }
        EXPECT_EQ(next, c.total);
        EXPECT_EQ(listener.within, c.pulses) << c.elementBytes << " " << c.total;
        EXPECT_EQ(listener.safe, 0);
    }
}

TEST(InPulsedChunks, AStepThatAnswersFalseEndsThePass)
{
    Listener listener;
    int steps = 0;
    // The first step answers true and is followed by a pulse; the second answers false and ends
    // the pass at once, so 2 of the 4 possible steps and 1 of the 3 pulses happen.
    EXPECT_FALSE(base::inPulsedChunks(largeCells, [&steps](std::size_t, std::size_t) { return ++steps < 2; }));
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(listener.within, 1);
    EXPECT_TRUE(base::inPulsedChunks(largeCells, [](std::size_t, std::size_t) { return true; }));
    // A pass short enough for a single step hands back that step's answer too.
    EXPECT_FALSE(base::inPulsedChunks(smallCells, [](std::size_t, std::size_t) { return false; }));
}

TEST(PulsedPasses, CopiesCompareAndZeroesGiveThePlainResultsAndPulseOnLargeArraysOnly)
{
    // Both sides of the size from which the passes go a chunk at a time.
    for (const std::size_t cells : {std::size_t{0}, std::size_t{5}, smallCells, base::pulsedPassWords, largeCells}) {
        // Made anew for each size, so the count at the end covers just the passes of this round.
        Listener listener;
        const std::vector<std::int32_t> values = counting(cells);

        // Filled with 99, a value that differs from nearly every source cell, so cells the copy
        // misses show up.
        std::vector<std::int32_t> copy(cells, 99);
        base::copyPulsed(copy.data(), values.data(), cells * sizeof(std::int32_t));
        EXPECT_EQ(copy, values);
        EXPECT_TRUE(base::equalPulsed(copy, values));

        // For the large sizes both targets differ in size from the source and so take the path
        // that clears and appends: grown has to get new memory, while shrunk already has room for
        // every cell.
        std::vector<std::int32_t> grown{1, 2};
        base::assignPulsed(grown, values);
        EXPECT_EQ(grown, values);
        std::vector<std::int32_t> shrunk(cells + 10, 4);
        base::assignPulsed(shrunk, values);
        EXPECT_EQ(shrunk, values);

        const std::vector<std::int32_t> zeros = base::zeroedPulsed<std::int32_t>(cells);
        EXPECT_EQ(zeros, std::vector<std::int32_t>(cells, 0));

        // Copy, comparison, two assignments and the zeroing: three pulses each on the large
        // state.
        EXPECT_EQ(listener.within, cells == largeCells ? 5 * 3 : 0) << cells;
        EXPECT_EQ(listener.safe, 0);
    }
}

TEST(PulsedPasses, AComparisonStopsAtTheFirstChunkThatDiffers)
{
    const std::vector<std::int32_t> values = counting(largeCells);
    // The changed cell lies in the first, second or last chunk. Equal chunks before it are each
    // followed by a pulse and the differing one by none, so the count is the index divided by the
    // chunk size: 0, 1 and 3.
    for (const std::size_t changed : {std::size_t{0}, base::pulseChunkWords + 5, largeCells - 1}) {
        std::vector<std::int32_t> other = values;
        // Flipping one bit is sure to change the cell, whatever value it holds.
        other[changed] ^= 1 << 20;
        Listener listener;
        EXPECT_FALSE(base::equalPulsed(other, values)) << changed;
        EXPECT_EQ(listener.within, static_cast<int>(changed / base::pulseChunkWords)) << changed;
    }
    // Vectors of different sizes are unequal before any element is compared, though the first two
    // values agree here.
    EXPECT_FALSE(base::equalPulsed(std::vector<std::int32_t>{1, 2}, std::vector<std::int32_t>{1, 2, 0}));
    EXPECT_TRUE(base::equalPulsed(std::vector<std::int32_t>{}, std::vector<std::int32_t>{}));
}

TEST(PulsedPasses, TheHashIsTheOneShotHashOfTheBytes)
{
    const std::vector<std::int32_t> values = counting(largeCells);
    for (const std::size_t cells : {std::size_t{0}, std::size_t{3}, smallCells, base::pulsedPassWords, largeCells}) {
        // Seed 0 has a branch of its own for short inputs, the unseeded call; comparing it with
        // the seeded one-shot hash shows that both give one value.
        for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{0x9E3779B97F4A7C15}}) {
            Listener listener;
            const std::size_t bytes = cells * sizeof(std::int32_t);
            EXPECT_EQ(base::hashPulsed(values.data(), bytes, seed), XXH3_64bits_withSeed(values.data(), bytes, seed))
                << cells << " " << seed;
            // The large array is fed to the hash in four chunks with three pulses between them;
            // pulsedPassWords cells already go through the stream, but in one chunk.
            EXPECT_EQ(listener.within, cells == largeCells ? 3 : 0);
        }
    }
    // An odd length, not a whole number of words.
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    // Starts one byte into the array, so the chunks are not aligned to words; 1 + 4 * largeCells -
    // 3 ends two bytes before the array does, so the read stays inside it.
    EXPECT_EQ(base::hashPulsed(bytes + 1, 4 * largeCells - 3, 5), XXH3_64bits_withSeed(bytes + 1, 4 * largeCells - 3, 5));
}

}  // namespace
