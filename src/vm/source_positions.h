#ifndef VASKEL_VM_SOURCE_POSITIONS_H
#define VASKEL_VM_SOURCE_POSITIONS_H

// `SourcePositions`: the source position of every word of a program's code, kept as runs of
// consecutive words that share one position. The words of one instruction always share
// their position, and the instructions of one expression or call often do, so a large
// model's positions take a fraction of the room of one position per word.
//
// Words are added at the end and cut off at the end only, as the emitter does. A look-up walks
// back over the last few runs (the optimiser asks about the newest instructions), then
// bisects. Move-only; one thread.

#include "tirna/language/kinds.h"
#include "vm/page_buffer.h"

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
    // Appends a copy of the positions of words [from, to), which are below `size()`.
    void appendCopy(std::size_t from, std::size_t to)
    {
        std::size_t firstRun = noRun;
        appendCopy(from, to, firstRun);
    }
    // The same for a caller that copies the same words again and again: `firstRun` may name
    // the run that holds word `from` (as the last copy left it), which spares looking it up
    // among all runs; it is checked, found again when it does not hold the word, and left
    // naming that run.
    void appendCopy(std::size_t from, std::size_t to, std::size_t& firstRun);
    // A `firstRun` that names no run.
    static constexpr std::size_t noRun = static_cast<std::size_t>(-1);
    // Whether words [a, a + count) have the positions of words [b, b + count), all below
    // `size()`.
    bool sameAsRange(std::size_t a, std::size_t b, std::size_t count) const;
    // Keeps the first `words` words (no more than there are).
    void truncate(std::size_t words);
    // Room for `words` words in as many runs, so that small programs never reallocate.
    void reserve(std::size_t words);
    // The position of word `word`, which must be below `size()`.
    const TIRNA::position_t& operator[](std::size_t word) const noexcept;

    std::size_t size() const noexcept { return wordCount; }
    std::size_t runCount() const noexcept { return starts.size(); }

private:
    // The run that holds word `word`, which must be below `size()`.
    std::size_t runOf(std::size_t word) const noexcept;
    // The end of run `run`.
    std::size_t runEnd(std::size_t run) const noexcept { return run + 1 < starts.size() ? starts[run + 1] : wordCount; }

    // The first word of each run, increasing, and the run's position; neighbouring runs have
    // different positions.
    PageBuffer<std::uint32_t> starts{PageBuffer<std::uint32_t>::Writing::Sequential};
    PageBuffer<TIRNA::position_t> positions{PageBuffer<TIRNA::position_t>::Writing::Sequential};
    std::size_t wordCount = 0;
};

#endif
