#ifndef VASKEL_VM_INDEX_RANGES_H
#define VASKEL_VM_INDEX_RANGES_H

// Ranges of indexes as the compiler lists them (inclusive pairs, any order, possibly
// overlapping) merged into a sorted interval set. Pairs with a negative or reversed bound
// name nothing and are left out.

#include "model/expressions/interval_set.h"

#include <algorithm>
#include <span>
#include <utility>

inline IndexIntervalSet intervalSetOf(std::span<const std::pair<std::int32_t, std::int32_t>> ranges)
{
    // Inserted in ascending order, each range lands at the end of the set or merges with its
    // last interval, so building stays linear after the sort.
    IndexRanges named;
    named.reserve(ranges.size());
    for (const auto& range : ranges)
        if (range.first >= 0 && range.second >= range.first)
            named.push_back(range);
    std::sort(named.begin(), named.end());
    IndexIntervalSet set;
    for (const auto& [first, last] : named)
        set.insert(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
    return set;
}

#endif
