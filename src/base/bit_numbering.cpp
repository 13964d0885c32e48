/*
 * Ranks set bits by stripping the lowest one from each word in turn, so a word costs one step per
 * set bit.
 */
#include "base/bit_numbering.h"

#include <bit>

std::uint32_t base::numberSetBits(const std::uint32_t* words, std::size_t wordCount, std::uint32_t* numbers) noexcept
{
    std::uint32_t count = 0;
    for (std::size_t w = 0; w < wordCount; ++w) {
        for (std::uint32_t rest = words[w]; rest != 0; rest &= rest - 1)  // lowest set bit first
            numbers[32 * w + static_cast<std::size_t>(std::countr_zero(rest))] = count++;
    }
    return count;
}
