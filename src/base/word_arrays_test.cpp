/*
 * Checks comparing and filling of short word arrays, above all at the edges: no words, null
 * pointers and an empty range.
 */
#include "base/word_arrays.h"

#include <gtest/gtest.h>

TEST(WordArrays, DiffersFromValue)
{
    const std::int32_t same[] = {7, 7, 7};
    const std::int32_t mixed[] = {7, 5, 7};
    EXPECT_EQ(base::differsFromValue(same, 3, 7), 0u);
    EXPECT_EQ(base::differsFromValue(mixed, 3, 7), 2u);  // 5 xor 7
    EXPECT_EQ(base::differsFromValue(mixed, 0, 1), 0u);
}

TEST(WordArrays, ArraysEqual)
{
    const std::int32_t a[] = {1, 2, 3};
    const std::int32_t b[] = {1, 2, 4};
    EXPECT_TRUE(base::arraysEqual(a, a, 3));
    EXPECT_TRUE(base::arraysEqual(nullptr, nullptr, 3));
    EXPECT_TRUE(base::arraysEqual(a, b, 0));
    // The arrays first differ at index 2, just beyond these two words.
    EXPECT_TRUE(base::arraysEqual(a, b, 2));
    EXPECT_FALSE(base::arraysEqual(a, b, 3));
    EXPECT_FALSE(base::arraysEqual(a, nullptr, 0));
    EXPECT_FALSE(base::arraysEqual(nullptr, b, 3));
}

TEST(WordArrays, FillWordsStopsBeforeLast)
{
    std::int32_t words[4] = {0, 0, 0, 0};
    // Fills indices 1 and 2; the words on either side would show a write outside the range.
    base::fillWords(words + 1, words + 3, -9);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], -9);
    EXPECT_EQ(words[2], -9);
    EXPECT_EQ(words[3], 0);
    base::fillWords(words, words, 5);
    EXPECT_EQ(words[0], 0);
}
