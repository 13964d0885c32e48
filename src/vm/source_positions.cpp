#include "vm/source_positions.h"

#include <algorithm>
#include <cassert>

void SourcePositions::truncate(std::size_t words)
{
    assert(words <= wordCount);
    while (!starts.empty() && starts.back() >= words) {
        starts.pop_back();
        positions.pop_back();
    }
    wordCount = words;
}

void SourcePositions::reserve(std::size_t words)
{
    starts.reserve(words);
    positions.reserve(words);
}

const TIRNA::position_t& SourcePositions::operator[](std::size_t word) const noexcept
{
    assert(word < wordCount);
    // The optimiser asks about the last few instructions: their runs are found by walking
    // back a few runs; anything older by bisection.
    constexpr std::size_t walked = 8;
    const std::size_t last = starts.size() - 1;
    for (std::size_t k = 0; k < walked && k <= last; ++k)
        if (starts[last - k] <= word)
            return positions[last - k];
    const auto after = std::upper_bound(starts.begin(), starts.end(), word);
    return positions[static_cast<std::size_t>(after - starts.begin()) - 1];
}
