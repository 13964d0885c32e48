#ifndef VASKEL_VM_SOURCE_POSITIONS_H
#define VASKEL_VM_SOURCE_POSITIONS_H

// `SourcePositions`: the source position of every word of a program's code, kept as runs of
// consecutive words that share one position. The words of one instruction always share
// their position, and the instructions of one expression or call often do, so a large
// model's positions take a fraction of the room of one position per word.
//
// Runs are kept packed: the newest runs (between one and two blocks of them) lie open as
// plain values, where the emitter appends and the optimiser reads; older runs are sealed
// in blocks of `blockRuns`, each run written as a few bytes of differences from the run
// before it in its block (a large model's runs take about a third of the room of plain
// ones). A look-up in a sealed block bisects the blocks' first words and then reads the
// block's runs from its start. The copies of an edge copy the same few ranges of code in
// turn: how the last few ranges were copied is kept, so that each is looked up once.
//
// Words are added at the end and cut off at the end only, as the emitter does. Positions
// are answered by value: they are not stored as such. The answers to the last look-ups
// are remembered by word until the program is cut back below them. Move-only; one thread.

#include "tirna/language/kinds.h"
#include "vm/page_buffer.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

class SourcePositions
{
public:
    // Appends `count` words at `position`. Inline: the emitter calls it for every instruction.
    void append(const TIRNA::position_t& position, std::size_t count)
    {
        if (count == 0)
            return;
        assert(position.end != copyMark);
        if (openCount == 0 || !(open[openCount - 1].position == position))
            openRun({static_cast<std::uint32_t>(wordCount), position});
        wordCount += count;
    }
    // Appends a copy of the positions of words [from, to), which are below `size()`.
    void appendCopy(std::size_t from, std::size_t to)
    {
        std::size_t firstRun = noRun;
        appendCopy(from, to, firstRun);
    }
    // The same for a caller that copies the same words again and again: `firstRun` may name
    // the run that holds word `from` (as the last copy left it), which spares looking for its
    // block among all blocks; it is checked, found again when it does not hold the word, and
    // left naming that run.
    void appendCopy(std::size_t from, std::size_t to, std::size_t& firstRun);
    // A `firstRun` that names no run.
    static constexpr std::size_t noRun = static_cast<std::size_t>(-1);
    // Whether words [a, a + count) have the positions of words [b, b + count), all below
    // `size()`.
    bool sameAsRange(std::size_t a, std::size_t b, std::size_t count) const;
    // Keeps the first `words` words (no more than there are).
    void truncate(std::size_t words);
    // Room for `words` words of code in sealed runs, so that a program whose size is known
    // never moves them.
    void reserve(std::size_t words);
    // Gives back the room kept ready for runs to come (`PageBuffer::releaseUnwritten`).
    void releaseUnwritten() noexcept
    {
        blocks.releaseUnwritten();
        bytes.releaseUnwritten();
    }
    // The position of word `word`, which must be below `size()`.
    TIRNA::position_t operator[](std::size_t word) const noexcept;

    // The position of word `word` (below `size()`) and a count of words, from it on, that all
    // have that position: at least one, and the words after them may have it too.
    struct Segment
    {
        TIRNA::position_t position;
        std::size_t length;
    };
    Segment segmentAt(std::size_t word) const noexcept;

    std::size_t size() const noexcept { return wordCount; }
    std::size_t runCount() const noexcept { return sealedRuns() + openCount; }
    // The bytes that hold the runs (sealed and open), for measuring.
    std::size_t storedBytes() const noexcept
    {
        return blocks.size() * sizeof(Block) + bytes.size() + sizeof(open);
    }

    // Runs per sealed block.
    static constexpr std::size_t blockRuns = 16;

private:
    // A copy run's position: `start` is the first word it copies, `end` is this mark, which
    // no source span ends at (spans end inside a model text).
    static constexpr std::uint32_t copyMark = 0xffffffffu;

    struct Run
    {
        std::uint32_t start;  // first word
        TIRNA::position_t position;
    };
    // A sealed block: its first run's first word and where its runs' bytes begin.
    struct Block
    {
        std::uint32_t firstWord;
        std::uint32_t offset;
    };
    // A run, its number among all runs and the first word after it.
    struct Span
    {
        Run run;
        std::size_t index;
        std::size_t end;
    };

    // Adds a run after the last one, sealing the oldest open block when the open runs are full.
    void openRun(const Run& run)
    {
        if (openCount == openCapacity) [[unlikely]]
            sealOldest();
        open[openCount++] = run;
    }
    void sealOldest();
    // Makes the last sealed block's runs open again (there must be no open runs).
    void unsealLast();
    // Reads the runs of one sealed block in turn.
    class BlockReader
    {
    public:
        BlockReader() = default;
        BlockReader(const std::uint8_t* at, std::uint32_t firstWord) noexcept : at(at), word(firstWord) {}
        Run next() noexcept;

    private:
        const std::uint8_t* at = nullptr;
        std::uint32_t word = 0;
        std::uint32_t start = 0;  // of the last ordinary run read
    };
    // The sealed blocks a look-up read last, as far as it read them, kept by the caller for
    // the look-ups that follow: ranges are read run after run, and a copy's words lead to one
    // other place.
    struct Decoded
    {
        struct Entry
        {
            std::size_t block = static_cast<std::size_t>(-1);
            std::size_t count = 0;  // runs read
            BlockReader reader;
            Run runs[blockRuns];
        };
        Entry entries[2];
        std::size_t newest = 0;
    };
    // The run that holds word `word` (below `size()`), as stored: a copy run is not followed.
    Span spanOf(std::size_t word, Decoded& decoded) const noexcept;
    Segment segmentAt(std::size_t word, Decoded& decoded) const noexcept;
    // The first word after sealed block `block`.
    std::size_t blockEnd(std::size_t block) const noexcept
    {
        return block + 1 < blocks.size() ? blocks[block + 1].firstWord : openStart();
    }
    std::size_t sealedRuns() const noexcept { return blocks.size() * blockRuns; }
    // The first word of the open runs (the end of the sealed ones).
    std::size_t openStart() const noexcept { return openCount > 0 ? open[0].start : wordCount; }

    static constexpr std::size_t openCapacity = 2 * blockRuns;
    // A copy of at most this many ordinary runs is written out run by run.
    static constexpr std::size_t writtenOutRuns = 3;

    // How a copy of words [from, to) is appended: as the pieces of its ordinary runs (at
    // most `writtenOutRuns`), or as one copy run naming `source`. The copies of an edge copy
    // the same few ranges in turn, so the plans of the last few ranges are kept; they hold
    // while no cut reaches below their range.
    struct CopyPlan
    {
        std::size_t from = 0;
        std::size_t to = 0;  // from == to: no plan
        std::size_t pieceCount = 0;
        Segment pieces[writtenOutRuns];
        std::size_t source = 0;
        std::size_t firstRun = 0;  // the run that holds `from`
    };
    const CopyPlan& planCopy(std::size_t from, std::size_t to, std::size_t firstRun);

    PageBuffer<Block> blocks{PageBuffer<Block>::Writing::Sequential};
    PageBuffer<std::uint8_t> bytes{PageBuffer<std::uint8_t>::Writing::Sequential};
    // The newest runs, oldest first; after the first seal there are at least `blockRuns`
    // of them unless the program was cut back.
    Run open[openCapacity];
    std::size_t openCount = 0;
    std::size_t wordCount = 0;
    CopyPlan recentCopies[4];
    std::size_t nextPlan = 0;
    // No plan's range reaches past this word.
    std::size_t plannedTo = 0;
    // Positions answered by `operator[]`, one slot per word modulo the count: `word` is the
    // word plus one (0: empty). Words never change their position while they exist, so a
    // slot holds until a cut removes its word.
    struct Remembered
    {
        std::size_t word = 0;
        TIRNA::position_t position;
    };
    static constexpr std::size_t rememberedCount = 64;
    mutable Remembered remembered[rememberedCount];
};

#endif
