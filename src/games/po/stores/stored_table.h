#ifndef VASKEL_GAMES_PO_STORES_STORED_TABLE_H
#define VASKEL_GAMES_PO_STORES_STORED_TABLE_H

// molv::POStoredTable: the table in which the partial-observability state storage finds its
// stored states by hash. Open addressing with linear probing over slots that keep each
// element's 32-bit hash beside its pointer, so that a look-up reads one run of slots and
// touches an element only when its hash matches: the storage is looked up for every zone a
// set builder or a local search stores, mostly to find nothing, and a chained table would
// read every node of the chain for that. Removal shifts the following run back, so no
// tombstones build up however many elements come and go.
//
// The table does not own its elements; each is filed once, under the hash it had when it
// was inserted, which must not change while it is filed. Elements of one hash are met
// newest first (as at the head of a chain): an insertion puts the new element in the first
// slot of its hash and moves each older one on to the next; removal and growth keep their
// order. Single-threaded.

#include "base/linear_probing.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace molv {

template <typename Element>
class POStoredTable
{
public:
    POStoredTable() : slots(std::make_unique<Slot[]>(initialCapacity)), mask(initialCapacity - 1) {}

    // The filed element of the hash for which `matches` answers true, or null.
    template <typename Matches>
    Element* find(std::uint32_t hash, Matches matches) const
    {
        for (std::uint64_t at = home(hash);; at = (at + 1) & mask) {
            const Slot& slot = slots[at];
            if (slot.element == nullptr)
                return nullptr;
            if (slot.hash == hash && matches(slot.element))
                return slot.element;
        }
    }

    // Files an element that is not filed yet under the hash.
    void insert(Element* element, std::uint32_t hash)
    {
        if (4 * (count + 1) > 3 * (mask + 1))
            grow();
        place(element, hash);
        ++count;
    }

    // Unfiles an element filed under the hash.
    void remove(const Element* element, std::uint32_t hash) noexcept
    {
        std::uint64_t hole = home(hash);
        while (slots[hole].element != element)
            hole = (hole + 1) & mask;
        base::eraseByBackwardShift(
            slots.get(), mask, hole, [](const Slot& slot) { return slot.element != nullptr; },
            [this](const Slot& slot) { return home(slot.hash); });
        --count;
    }

    // Calls visit(element) for every filed element; the table must not change meanwhile.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (std::uint64_t at = 0; at <= mask; ++at)
            if (slots[at].element != nullptr)
                visit(slots[at].element);
    }

    std::uint64_t size() const noexcept { return count; }
    std::uint64_t capacity() const noexcept { return mask + 1; }

private:
    struct Slot
    {
        std::uint32_t hash = 0;
        Element* element = nullptr;
    };
    static constexpr std::uint64_t initialCapacity = 64;

    // Fibonacci hashing: the slot from the top bits of the hash times the golden ratio, so
    // that hashes differing only in their low or high bits still spread.
    std::uint64_t home(std::uint32_t hash) const noexcept
    {
        return (static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15u >> 32) & mask;
    }

    // Files the element in front of those of its hash: it takes the first slot of the hash
    // and each older one of the hash takes the next, the last the run's empty end. All share
    // one home, so each stays reachable from it.
    void place(Element* element, std::uint32_t hash) noexcept
    {
        Slot carried{hash, element};
        std::uint64_t at = home(hash);
        for (; slots[at].element != nullptr; at = (at + 1) & mask)
            if (slots[at].hash == hash)
                std::swap(carried, slots[at]);
        slots[at] = carried;
    }

    void grow()
    {
        const std::uint64_t oldCapacity = mask + 1;
        std::unique_ptr<Slot[]> old = std::exchange(slots, std::make_unique<Slot[]>(2 * oldCapacity));
        mask = 2 * oldCapacity - 1;
        // Every run is read from its start (the load stays under 3/4, so some slot is empty)
        // and each element goes to the first empty slot from its home: the elements of one
        // hash keep their order.
        std::uint64_t start = 0;
        while (old[start].element != nullptr)
            ++start;
        for (std::uint64_t step = 1; step <= oldCapacity; ++step) {
            const Slot& slot = old[(start + step) & (oldCapacity - 1)];
            if (slot.element == nullptr)
                continue;
            std::uint64_t at = home(slot.hash);
            while (slots[at].element != nullptr)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
    }

    std::unique_ptr<Slot[]> slots;
    std::uint64_t mask;
    std::uint64_t count = 0;
};

}  // namespace molv

#endif
