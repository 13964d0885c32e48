#include "games/state_set/state_set.h"

#include "storage/discrete_storage.h"

namespace molv {

void MolvStateSet::setDiscreteStorage(std::shared_ptr<storage::DiscreteStorage> storage)
{
    discrete = std::move(storage);
}

bool MolvStateSet::requestForward(entry_t* entry) noexcept
{
    if (entry == nullptr || !entry->has(STORED) || entry->has(QUEUED_FORWARD))
        return false;
    entry->flags |= QUEUED_FORWARD | REFERENCED;
    return true;
}

bool MolvStateSet::requestBackward(entry_t* entry, bool mark) noexcept
{
    if (entry == nullptr || !entry->has(STORED))
        return false;
    if (mark)
        entry->flags |= MARKED;
    if (entry->has(QUEUED_BACKWARD))
        return false;
    entry->flags |= QUEUED_BACKWARD | REFERENCED;
    return true;
}

void MolvStateSet::addEdge(entry_t* source, entry_t* target, const Edge* const* transition)
{
    assert(source != nullptr && target != nullptr);
    // Look for the record in the shorter of the two lists it would be in.
    if (source->outgoingCount < target->incomingCount) {
        for (const edge_t* record = source->outgoing; record != nullptr; record = record->nextOutgoing)
            if (record->target == target && record->transition == transition)
                return;
    } else {
        for (const edge_t* record = target->incoming; record != nullptr; record = record->nextIncoming)
            if (record->source == source && record->transition == transition)
                return;
    }
    auto* record = new edge_t{source, target, transition, target->incoming, source->outgoing};
    target->incoming = record;
    ++target->incomingCount;
    source->outgoing = record;
    ++source->outgoingCount;
}

void MolvStateSet::removeEntry(entry_t* entry)
{
    assert(entry->has(STORED) && entry->incoming == nullptr && entry->outgoing == nullptr);
    entry->flags &= ~STORED;
    entries.remove(entry);
    --stored;
    if (entry->has(REFERENCED))
        ++detached;
    else
        freeEntry(entry);
}

void MolvStateSet::releaseDetached(entry_t* entry)
{
    assert(!entry->has(STORED) && detached > 0);
    --detached;
    freeEntry(entry);
}

}  // namespace molv
