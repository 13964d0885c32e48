#include "vm/source_positions.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <vector>

// Copy runs. A program repeats the code of a part for every copy of an edge, and each
// repeat would repeat the part's runs: a large model's positions would then grow with its
// copies. A copy of a range of several runs is kept instead as one run that names the first
// word it copies: the run's position has `start` = that word and `end` = `copyMark`, which no
// source span ends at (spans end inside a model text). A copied word takes the position of
// the word it copies, found again when asked. The copied range always lies before the copy,
// so following the copies always ends at an ordinary run. Small copies are written out as
// ordinary runs, as before, where that takes no more room.

namespace {

constexpr std::uint32_t copyMark = std::numeric_limits<std::uint32_t>::max();

// A copy of at most this many ordinary runs is written out run by run.
constexpr std::size_t writtenOutRuns = 3;

bool isCopy(const TIRNA::position_t& position) noexcept { return position.end == copyMark; }

// The ordinary run's position that word `word` takes, and for how many words from there on
// it stays the same (at least one).
struct Segment
{
    const TIRNA::position_t* position;
    std::size_t length;
};

// The run that holds `word` in runs starting at `starts` (the first starts at word 0). Most
// words asked about are recent (the parts the copies of the current edge repeat, the runs the
// optimiser looks at): a gallop back from the last run finds them in a few steps, where a
// bisection over a large model's hundreds of thousands of runs takes about twenty; an old word
// costs at most about twice a bisection.
std::size_t runHolding(const PageBuffer<std::uint32_t>& starts, std::size_t word) noexcept
{
    assert(!starts.empty() && starts[0] <= word);
    // Every run from `high` on starts after the word.
    std::size_t high = starts.size();
    std::size_t step = 1;
    while (high > step && starts[high - step] > word) {
        high -= step;
        step *= 2;
    }
    const std::size_t low = high > step ? high - step : 0;
    return static_cast<std::size_t>(std::upper_bound(starts.begin() + low, starts.begin() + high, word) - starts.begin()) - 1;
}

// The run that holds `word` in runs starting at `starts`, found from run `run`, which holds a
// word at or before it: the parts a copy repeats are short, so their last run is a few runs
// on from their first, and a gallop finds it in as many steps.
std::size_t runFrom(const PageBuffer<std::uint32_t>& starts, std::size_t run, std::size_t word) noexcept
{
    std::size_t step = 1;
    while (run + step < starts.size() && starts[run + step] <= word) {
        run += step;
        step *= 2;
    }
    const std::size_t end = std::min(run + step, starts.size());
    return static_cast<std::size_t>(std::upper_bound(starts.begin() + run, starts.begin() + end, word) - starts.begin()) - 1;
}

Segment segmentAt(const PageBuffer<std::uint32_t>& starts, const PageBuffer<TIRNA::position_t>& positions,
                  std::size_t words, std::size_t word) noexcept
{
    std::size_t length = words - word;
    for (;;) {
        const std::size_t run = runHolding(starts, word);
        const std::size_t end = run + 1 < starts.size() ? starts[run + 1] : words;
        length = std::min(length, end - word);
        if (!isCopy(positions[run]))
            return {&positions[run], length};
        word = positions[run].start + (word - starts[run]);
    }
}

}  // namespace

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
    return runHolding(starts, word);
}

void SourcePositions::appendCopy(std::size_t from, std::size_t to, std::size_t& firstRun)
{
    assert(from <= to && to <= wordCount);
    if (from == to)
        return;
    if (firstRun >= starts.size() || starts[firstRun] > from || runEnd(firstRun) <= from)
        firstRun = runOf(from);
    const std::size_t first = firstRun;
    const std::size_t last = runFrom(starts, first, to - 1);
    bool plain = last - first < writtenOutRuns;
    for (std::size_t run = first; plain && run <= last; ++run)
        plain = !isCopy(positions[run]);
    if (plain) {
        // Ordinary runs only: each one's words in the range, appended in turn. The ends are
        // taken before appending, which may lengthen the last run and move the buffers.
        for (std::size_t run = first; run <= last; ++run) {
            const TIRNA::position_t position = positions[run];
            const std::size_t begin = std::max<std::size_t>(starts[run], from);
            const std::size_t end = run == last ? to : starts[run + 1];
            append(position, end - begin);
        }
        return;
    }
    // Inside one copy run, the copy names the words that run copies.
    std::size_t source = from;
    if (first == last && isCopy(positions[first]))
        source = positions[first].start + (from - starts[first]);
    starts.push_back(static_cast<std::uint32_t>(wordCount));
    positions.push_back(TIRNA::position_t(static_cast<std::uint32_t>(source), copyMark));
    wordCount += to - from;
}

bool SourcePositions::sameAsRange(std::size_t a, std::size_t b, std::size_t count) const
{
    assert(a + count <= wordCount && b + count <= wordCount);
    for (std::size_t done = 0; done < count;) {
        const Segment inA = segmentAt(starts, positions, wordCount, a + done);
        const Segment inB = segmentAt(starts, positions, wordCount, b + done);
        if (!(*inA.position == *inB.position))
            return false;
        done += std::min(inA.length, inB.length);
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
        if (starts[last - k] <= word) {
            if (!isCopy(positions[last - k]))
                return positions[last - k];
            break;
        }
    return *segmentAt(starts, positions, wordCount, word).position;
}
