/*
 * Checks the numbering with a gap inside one word, across a word boundary and on empty input.
 */
#include "base/bit_numbering.h"

#include <gtest/gtest.h>

TEST(BitNumbering, NumbersSetBitsInOrder)
{
    const std::uint32_t word[] = {0b1011};
    std::uint32_t numbers[4] = {77, 77, 77, 77};
    EXPECT_EQ(base::numberSetBits(word, 1, numbers), 3u);
    EXPECT_EQ(numbers[0], 0u);
    EXPECT_EQ(numbers[1], 1u);
    EXPECT_EQ(numbers[2], 77u) << "clear bits are left alone";
    EXPECT_EQ(numbers[3], 2u);

    // Bits 31 and 32 are neighbours in different words, so the count must carry over.
    const std::uint32_t twoWords[] = {0x80000000u, 0x1u};
    std::uint32_t wide[64] = {};
    EXPECT_EQ(base::numberSetBits(twoWords, 2, wide), 2u);
    EXPECT_EQ(wide[31], 0u);
    EXPECT_EQ(wide[32], 1u);

    EXPECT_EQ(base::numberSetBits(nullptr, 0, nullptr), 0u);
}
