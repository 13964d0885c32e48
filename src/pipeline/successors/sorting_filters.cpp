/*
 * Buffers the successors of one expansion and passes them on in a chosen order, by cost or
 * shuffled, when it ends. Each put only appends; flush arranges the buffer and calls passOn, which
 * hands the states to the next stage. Until then the filter owns them, so beforePut discards
 * whatever a failed expansion left. Both orders draw from OrderDraws, whose private state makes
 * them depend on the seed and the number of earlier draws.
 */
#include "pipeline/successors/sorting_filters.h"

#include "pipeline/stage_support.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <utility>

namespace pipeline {

OrderDraws::OrderDraws(std::int32_t seed) noexcept
{
    // As srand48 seeds: the seed is the high 32 bits of the 48-bit state, 0x330E the low 16.
    const auto bits = static_cast<std::uint32_t>(seed);
    // The lowest word comes first, as nrand48 expects: seed 7 gives 0x330E, 7, 0.
    state[0] = 0x330E;
    state[1] = static_cast<unsigned short>(bits & 0xffffu);
    state[2] = static_cast<unsigned short>(bits >> 16);
}

std::int32_t OrderDraws::next() noexcept { return static_cast<std::int32_t>(nrand48(state)); }

bool SortingFilter::beforePut(SymbolicState*)
{
    discard();
    return true;
}

void SortingFilter::passOn()
{
    std::vector<Successor> releasing;
    // The buffer is empty while the next stage runs, so a discard in that time cannot release
    // states already handed on.
    releasing.swap(buffered);
    std::size_t passed = 0;
    try {
        for (; passed < releasing.size(); ++passed)
            next->put(&releasing[passed]);
    } catch (...) {
        // The successor that failed belongs to the next stage; the later ones are still ours.
        for (std::size_t i = passed + 1; i < releasing.size(); ++i)
            releaseState(releasing[i].state);
        releasing.clear();
        buffered.swap(releasing);
        throw;
    }
    releasing.clear();
    buffered.swap(releasing);  // keep the capacity
}

void SortingFilter::discard() noexcept
{
    for (const Successor& successor : buffered)
        releaseState(successor.state);
    buffered.clear();
}

void CostSortingFilter::setProperty(const char* key, const void* value)
{
    if (key == key::PRUNING)
        costFunction = toStateFunction(value);
}

bool CostSortingFilter::put(Successor* item)
{
    assert(item != nullptr && costFunction != nullptr);
    const std::int32_t tieBreak = draws.next();
    StateGuard guard(item->state);
    const std::int32_t cost = costFunction(item->state);
    // The position ties the key to its successor, so sorting the keys leaves the buffer untouched.
    keys.push_back({cost, tieBreak, buffered.size()});
    buffered.push_back(*item);
    // Until here the guard holds the state, so a cost function that throws does not lose it.
    guard.release();
    return true;
}

bool CostSortingFilter::flush(bool accepted)
{
    if (buffered.empty())
        return accepted;
    // Highest cost first: the depth-first list then explores the cheapest first.
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        return a.cost != b.cost ? a.cost > b.cost : a.tieBreak > b.tieBreak;
    });
    // Since the last flush this holds old copies whose states were passed on, so they are dropped
    // without being released.
    sorted.clear();
    for (const SortKey& key : keys)
        sorted.push_back(buffered[key.position]);
    keys.clear();
    buffered.swap(sorted);
    passOn();
    return accepted;
}

void CostSortingFilter::discard() noexcept
{
    // Keys index into the buffer, so both must be emptied together.
    keys.clear();
    SortingFilter::discard();
}

bool RandomSortingFilter::put(Successor* item)
{
    assert(item != nullptr);
    buffered.push_back(*item);
    return true;
}

bool RandomSortingFilter::flush()
{
    for (std::size_t i = 1; i < buffered.size(); ++i) {
        // The draw picks from 0 to i inclusive, so an element may stay where it is.
        const std::size_t j = static_cast<std::uint32_t>(draws.next()) % (i + 1);
        if (j != i)
            std::swap(buffered[i], buffered[j]);
    }
    passOn();
    return true;
}

}  // namespace pipeline
