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

std::size_t SourcePositions::runOf(std::size_t word) const noexcept
{
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), word) - starts.begin()) - 1;
}

void SourcePositions::appendCopy(std::size_t from, std::size_t to)
{
    assert(from <= to && to <= wordCount);
    if (from == to)
        return;
    // The runs and word count before the copy: appending extends them.
    const std::size_t runs = starts.size();
    const std::size_t words = wordCount;
    std::size_t run = runOf(from);
    for (std::size_t word = from; word < to; ++run) {
        const std::size_t end = std::min<std::size_t>(run + 1 < runs ? starts[run + 1] : words, to);
        // A copy: appending may move the vector that holds the original.
        const TIRNA::position_t position = positions[run];
        append(position, end - word);
        word = end;
    }
}

bool SourcePositions::sameAsRange(std::size_t a, std::size_t b, std::size_t count) const
{
    assert(a + count <= wordCount && b + count <= wordCount);
    if (count == 0)
        return true;
    std::size_t runA = runOf(a);
    std::size_t runB = runOf(b);
    for (std::size_t done = 0; done < count;) {
        if (!(positions[runA] == positions[runB]))
            return false;
        // Both runs go on at least this far.
        const std::size_t step = std::min(runEnd(runA) - (a + done), runEnd(runB) - (b + done));
        done += step;
        if (a + done == runEnd(runA))
            ++runA;
        if (b + done == runEnd(runB))
            ++runB;
    }
    return true;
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
