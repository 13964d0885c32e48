// Fixed runs: code made by `emit` calls alone, noted with the window it followed, and
// appended again as finished words where the same window stands. Kept apart from the
// emitter, whose per-instruction path inlines the appending of positions.

#include "vm/program.h"

#include <algorithm>
#include <cassert>

namespace {

// Whether the first entries of `window` are the run's window before it, with the words
// from `first` on (`words`, as many as the run noted) and the positions it noted.
bool holdsPriorWindow(const Program::FixedRun& run, const std::vector<std::int64_t>& window,
                      const SourcePositions& positions, std::size_t first, const Program::Word* words)
{
    if (window.size() < run.prior.size() || !std::equal(run.priorWords.begin(), run.priorWords.end(), words))
        return false;
    for (std::size_t k = 0; k < run.prior.size(); ++k)
        if (static_cast<std::size_t>(window[k]) != first + run.prior[k].offset ||
            !(positions[static_cast<std::size_t>(window[k])] == run.prior[k].position))
            return false;
    return true;
}

}  // namespace

void Program::beginRun(FixedRun& run) const
{
    run.start = code.size();
    run.priorWords.clear();
    run.prior.clear();
    run.words.clear();
    run.wordPositions.clear();
    run.tail.clear();
    if (window.empty())
        return;
    const auto first = static_cast<std::size_t>(window.front());
    run.priorWords.assign(code.begin() + static_cast<std::ptrdiff_t>(first), code.end());
    for (const std::int64_t entry : window)
        run.prior.push_back({static_cast<std::uint32_t>(static_cast<std::size_t>(entry) - first),
                             positions[static_cast<std::size_t>(entry)]});
}

bool Program::endRun(FixedRun& run) const
{
    // The window before the run must have come through unchanged (the optimiser may have
    // rewritten it and put back the same).
    const std::size_t end = code.size();
    const std::size_t first = run.start - run.priorWords.size();
    if (end < run.start || !holdsPriorWindow(run, window, positions, first, code.data() + first))
        return false;
    for (std::size_t k = run.prior.size(); k < window.size(); ++k) {
        if (static_cast<std::size_t>(window[k]) < run.start)
            return false;
        run.tail.emplace_back(static_cast<std::uint32_t>(static_cast<std::size_t>(window[k]) - run.start),
                              windowOpcodes[k]);
    }
    run.words.assign(code.begin() + static_cast<std::ptrdiff_t>(run.start), code.end());
    for (std::size_t word = run.start; word < end;) {
        const SourcePositions::Segment segment = positions.segmentAt(word);
        const std::size_t count = std::min(segment.length, end - word);
        if (run.wordPositions.empty() || !(run.wordPositions.back().first == segment.position))
            run.wordPositions.emplace_back(segment.position, 0);
        run.wordPositions.back().second += static_cast<std::uint32_t>(count);
        word += count;
    }
    return true;
}

bool Program::windowMatches(const FixedRun& run) const
{
    if (window.size() != run.prior.size())
        return false;
    if (window.empty())
        return true;
    const auto first = static_cast<std::size_t>(window.front());
    return code.size() - first == run.priorWords.size() &&
           holdsPriorWindow(run, window, positions, first, code.data() + first);
}

void Program::appendRun(const FixedRun& run)
{
    assert(windowMatches(run));
    noteOtherChange();
    const std::size_t at = code.size();
    std::copy(run.words.begin(), run.words.end(), code.extend(run.words.size()));
    for (const auto& [position, count] : run.wordPositions)
        positions.append(position, count);
    for (const auto& [offset, op] : run.tail) {
        window.push_back(static_cast<std::int64_t>(at + offset));
        windowOpcodes.push_back(op);
    }
}
