#ifndef VASKEL_VM_INDEX_RANGES_H
#define VASKEL_VM_INDEX_RANGES_H

// Ranges of indexes as the compiler lists them (inclusive pairs, any order, possibly
// overlapping) merged into a sorted interval set. Pairs with a negative or reversed bound
// name nothing and are left out.

#include "model/interval_set.h"

inline IndexIntervalSet intervalSetOf(const IndexRanges& ranges)
{
    IndexIntervalSet set;
    for (const auto& [first, last] : ranges)
        if (first >= 0 && last >= first)
            set.insert(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
    return set;
}

#endif
