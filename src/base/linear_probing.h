#ifndef VASKEL_BASE_LINEAR_PROBING_H
#define VASKEL_BASE_LINEAR_PROBING_H

// Removal for open-addressing tables with linear probing over a power-of-two number of slots.
// Instead of leaving a tombstone, the slots after the emptied one, up to the next empty slot,
// are moved back where that keeps them reachable from their home slot, so no tombstones build
// up however many keys come and go.

#include <cstdint>

namespace base {

// Empties slots[hole] (a used slot) and closes the gap behind it. `isUsed(slot)` tells a used
// slot from an empty one, `homeOf(slot)` gives a used slot's home; `mask` is the slot count
// minus one. A default-constructed Slot is empty. The order of the moved slots is kept.
template <typename Slot, typename IsUsed, typename HomeOf>
void eraseByBackwardShift(Slot* slots, std::uint64_t mask, std::uint64_t hole, IsUsed isUsed, HomeOf homeOf)
{
    // Every slot after the hole moves into it unless its home lies cyclically in (hole, at]:
    // then the hole would cut it off its home.
    for (std::uint64_t at = (hole + 1) & mask; isUsed(slots[at]); at = (at + 1) & mask) {
        const std::uint64_t want = homeOf(slots[at]);
        const bool reachable = hole <= at ? (want <= hole || want > at) : (want <= hole && want > at);
        if (reachable) {
            slots[hole] = slots[at];
            hole = at;
        }
    }
    slots[hole] = Slot{};
}

}  // namespace base

#endif
