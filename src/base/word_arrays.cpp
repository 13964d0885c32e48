/*
 * Compares, fills and allocates arrays of 32-bit words; the functions share no state.
 */
#include "base/word_arrays.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace base {

std::uint32_t differsFromValue(const std::int32_t* a, std::size_t n, std::int32_t value) noexcept
{
    std::uint32_t differences = 0;
    for (std::size_t k = 0; k < n; ++k)
        differences |= static_cast<std::uint32_t>(a[k] ^ value);
    return differences;
}

bool arraysEqual(const std::int32_t* a, const std::int32_t* b, std::size_t n) noexcept
{
    if (a == b)
        return true;
    // Tested before n, so null against an array is unequal even for 0 words, and memcmp gets no
    // null pointer.
    if (a == nullptr || b == nullptr)
        return false;
    return n == 0 || std::memcmp(a, b, n * sizeof(std::int32_t)) == 0;
}

void fillWords(std::int32_t* first, std::int32_t* last, std::int32_t value) noexcept { std::fill(first, last, value); }

ZeroedWords makeZeroedWords(std::size_t count)
{
    // calloc may answer null for a size of 0, which would pass for a failure below.
    auto* words = static_cast<std::uint32_t*>(std::calloc(count == 0 ? 1 : count, sizeof(std::uint32_t)));
    if (words == nullptr)
        throw std::bad_alloc();
    return ZeroedWords(words);
}

}  // namespace base
