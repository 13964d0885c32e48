#ifndef VASKEL_GAMES_PO_LOCAL_SIGHTING_COUNTS_H
#define VASKEL_GAMES_PO_LOCAL_SIGHTING_COUNTS_H

// molv::POSightingCounts: a small count per 64-bit key, for the expansion memo, which counts
// how often each expansion key comes before it records one. The memo asks once per
// expansion, and keeps up to a few hundred thousand keys: the counts sit in one array
// (open addressing, linear probing), so that a look-up reads one run of slots instead of a
// chain of separately allocated nodes. Removal shifts the following run back, so no
// tombstones build up. Single-threaded.

#include "base/linear_probing.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace molv {

class POSightingCounts
{
public:
    POSightingCounts() : slots(std::make_unique<Slot[]>(initialCapacity)), mask(initialCapacity - 1) {}

    // The count of the key, made 0 when the key is new.
    std::uint8_t& operator[](std::uint64_t key)
    {
        std::uint64_t at = home(key);
        for (; slots[at].used; at = (at + 1) & mask)
            if (slots[at].key == key)
                return slots[at].count;
        if (2 * (count + 1) > mask + 1) {
            grow();
            return (*this)[key];
        }
        slots[at] = Slot{key, 0, true};
        ++count;
        return slots[at].count;
    }

    // Forgets the key (nothing when it has no count).
    void erase(std::uint64_t key) noexcept
    {
        std::uint64_t hole = home(key);
        for (; slots[hole].key != key; hole = (hole + 1) & mask)
            if (!slots[hole].used)
                return;
        if (!slots[hole].used)
            return;
        base::eraseByBackwardShift(
            slots.get(), mask, hole, [](const Slot& slot) { return slot.used; },
            [this](const Slot& slot) { return home(slot.key); });
        --count;
    }

    // Forgets every key; the capacity stays.
    void clear() noexcept
    {
        for (std::uint64_t at = 0; at <= mask; ++at)
            slots[at] = Slot{};
        count = 0;
    }

    std::uint64_t size() const noexcept { return count; }

private:
    struct Slot
    {
        std::uint64_t key = 0;
        std::uint8_t count = 0;
        bool used = false;
    };
    static constexpr std::uint64_t initialCapacity = 64;

    std::uint64_t home(std::uint64_t key) const noexcept { return (key * 0x9E3779B97F4A7C15u >> 32) & mask; }

    void grow()
    {
        const std::uint64_t oldCapacity = mask + 1;
        std::unique_ptr<Slot[]> old = std::exchange(slots, std::make_unique<Slot[]>(2 * oldCapacity));
        mask = 2 * oldCapacity - 1;
        for (std::uint64_t from = 0; from < oldCapacity; ++from) {
            if (!old[from].used)
                continue;
            std::uint64_t at = home(old[from].key);
            while (slots[at].used)
                at = (at + 1) & mask;
            slots[at] = old[from];
        }
    }

    std::unique_ptr<Slot[]> slots;
    std::uint64_t mask;
    std::uint64_t count = 0;
};

}  // namespace molv

#endif
