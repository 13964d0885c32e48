#ifndef VASKEL_VM_SOURCE_POSITIONS_H
#define VASKEL_VM_SOURCE_POSITIONS_H

// `SourcePositions`: the source position of every word of a program's code, kept as runs of
// consecutive words that share one position. The words of one instruction always share
// their position, and the instructions of one expression or call often do, so a large
// model's positions take a fraction of the room of one position per word.
//
// Words are added at the end and cut off at the end only, as the emitter does. A look-up walks
// back over the last few runs (the optimiser asks about the newest instructions), then
// bisects. A value type; one thread.

#include "tirna/language/kinds.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class SourcePositions
{
public:
    // Appends `count` words at `position`. Inline: the emitter calls it for every instruction.
    void append(const TIRNA::position_t& position, std::size_t count)
    {
        if (count == 0)
            return;
        if (positions.empty() || !(positions.back() == position)) {
            starts.push_back(static_cast<std::uint32_t>(wordCount));
            positions.push_back(position);
        }
        wordCount += count;
    }
    // Keeps the first `words` words (no more than there are).
    void truncate(std::size_t words);
    // Room for `words` words in as many runs, so that small programs never reallocate.
    void reserve(std::size_t words);
    // The position of word `word`, which must be below `size()`.
    const TIRNA::position_t& operator[](std::size_t word) const noexcept;

    std::size_t size() const noexcept { return wordCount; }
    std::size_t runCount() const noexcept { return starts.size(); }

private:
    // The first word of each run, increasing, and the run's position; neighbouring runs have
    // different positions.
    std::vector<std::uint32_t> starts;
    std::vector<TIRNA::position_t> positions;
    std::size_t wordCount = 0;
};

#endif
