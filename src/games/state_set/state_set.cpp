/*
 * Does the bookkeeping of the timed-game solver's entries: work marks, edge records, and the zone
 * groups that mirror the hash table by discrete state. Insertion and removal change table and
 * groups together, and the lookups over one discrete state rely on that. Marks decide the end of
 * an entry: an unmarked one is freed on removal, a marked one stays detached until
 * releaseDetached. Edges must be unlinked before an entry is removed.
 */
#include "games/state_set/state_set.h"

#include "model/expressions/clock_constraints.h"
#include "storage/discrete_storage.h"

#include <algorithm>

namespace molv {

void MolvStateSet::setDiscreteStorage(std::shared_ptr<storage::DiscreteStorage> storage)
{
    discrete = std::move(storage);
}

bool MolvStateSet::requestForward(entry_t* entry) noexcept
{
    if (entry == nullptr || !entry->has(STORED) || entry->has(QUEUED_FORWARD))
        return false;
    // REFERENCED goes with the queue bit so that removeEntry detaches the entry instead of freeing
    // it under the waiting item.
    entry->flags |= QUEUED_FORWARD | REFERENCED;
    return true;
}

bool MolvStateSet::requestBackward(entry_t* entry, bool mark) noexcept
{
    if (entry == nullptr || !entry->has(STORED))
        return false;
    // Comes before the queue test so that an entry already waiting still gains priority.
    if (mark)
        entry->flags |= MARKED;
    if (entry->has(QUEUED_BACKWARD))
        return false;
    entry->flags |= QUEUED_BACKWARD | REFERENCED;
    return true;
}

void MolvStateSet::addEdge(entry_t* source, entry_t* target, const Edge* const* transition,
                           std::shared_ptr<Expression> restriction)
{
    assert(source != nullptr && target != nullptr);
    // Look for the record in the shorter of the two lists it would be in.
    edge_t* found = nullptr;
    if (source->outgoingCount < target->incomingCount) {
        // Comparing transitions by address is enough because the edge vectors are interned.
        for (edge_t* record = source->outgoing; record != nullptr && found == nullptr; record = record->nextOutgoing)
            if (record->target == target && record->transition == transition)
                found = record;
    } else {
        for (edge_t* record = target->incoming; record != nullptr && found == nullptr; record = record->nextIncoming)
            if (record->source == source && record->transition == transition)
                found = record;
    }
    if (found != nullptr) {
        joinRestriction(*found, restriction);
        return;
    }
    // The initialiser reads both old list heads before they are replaced below, which links the
    // record in front. The counts must follow, since the search above picks its list by them.
    auto* record =
        new edge_t{source, target, transition, target->incoming, source->outgoing, std::move(restriction)};
    target->incoming = record;
    ++target->incomingCount;
    source->outgoing = record;
    ++source->outgoingCount;
}

void MolvStateSet::joinRestriction(edge_t& record, const std::shared_ptr<Expression>& restriction)
{
    if (restriction == nullptr || restriction == record.restriction)
        return;
    record.restriction = record.restriction == nullptr ? restriction : makeConjunction(record.restriction, restriction);
}

// With zone [0,10], own winning zone [0,4] and another entry's [6,8], what remains is (4,6) and
// (8,10]. The zone is passed by value, so the caller's federation is untouched.
dbm::fed_t MolvStateSet::undecidedPart(entry_t* entry, dbm::fed_t zone, bool winning)
{
    assert(entry->has(STORED));
    const dbm::fed_t entry_t::*decided = winning ? &entry_t::winning : &entry_t::losing;
    zone.subtract(entry->*decided);
    const ZoneGroup* group = zoneGroup(entry->locationKey, entry->integerKey);
    assert(group != nullptr);
    for (const auto& member : *group) {
        if (zone.isEmpty())
            break;
        if (member.second != entry && !(member.second->*decided).isEmpty())
            zone.subtract(member.second->*decided);
    }
    return zone;
}

void MolvStateSet::insertEntry(entry_t* entry)
{
    const std::uint64_t buckets = entries.bucketCount();
    entries.insert(entry);
    // A changed bucket count means the table grew and its chains were reversed. The rebuild
    // already picks up the new entry from the table, so appending it as well would list it twice.
    if (entries.bucketCount() != buckets) {
        rebuildZoneGroups();
        return;
    }
    groups[{entry->locationKey, entry->integerKey}].emplace_back(entry->signature, entry);
}

void MolvStateSet::rebuildZoneGroups()
{
    for (auto& [keys, group] : groups)
        group.clear();
    forEachEntry([this](entry_t* entry) {
        groups[{entry->locationKey, entry->integerKey}].emplace_back(entry->signature, entry);
    });
    // The walk yields each chain head first, but groups keep the head last: C, B, A becomes A, B,
    // C, and a later D is simply appended.
    for (auto& [keys, group] : groups)
        std::reverse(group.begin(), group.end());
}

void MolvStateSet::clearTable() noexcept
{
    entries.clear();
    groups.clear();
}

MolvStateSet::ZoneGroup* MolvStateSet::zoneGroup(storage::DiscreteHandle locationKey,
                                                 storage::DiscreteHandle integerKey)
{
    const auto found = groups.find({locationKey, integerKey});
    return found == groups.end() ? nullptr : &found->second;
}

// The group holds its own copy of the signature, so this must follow a change of entry->signature;
// otherwise zones are related by the old one.
void MolvStateSet::resignEntry(entry_t* entry)
{
    ZoneGroup* group = zoneGroup(entry->locationKey, entry->integerKey);
    assert(group != nullptr);
    for (auto& member : *group)
        if (member.second == entry)
            member.first = entry->signature;
}

void MolvStateSet::removeEntry(entry_t* entry)
{
    assert(entry->has(STORED) && entry->incoming == nullptr && entry->outgoing == nullptr);
    entry->flags &= ~STORED;
    entries.remove(entry);
    const auto found = groups.find({entry->locationKey, entry->integerKey});
    assert(found != groups.end());
    ZoneGroup& group = found->second;
    // Erasing in place keeps the order of the remaining members, which has to stay the reverse of
    // the hash chain.
    group.erase(std::find_if(group.begin(), group.end(), [entry](const auto& member) { return member.second == entry; }));
    // An empty group is dropped, so zoneGroup answers null for a discrete state without entries.
    if (group.empty())
        groups.erase(found);
    --stored;
    if (entry->has(REFERENCED))
        ++detached;
    else
        freeEntry(entry);
}

void MolvStateSet::releaseDetached(entry_t* entry)
{
    assert(!entry->has(STORED) && detached > 0);
    // Balances the increment in removeEntry; an entry freed there directly was never counted.
    --detached;
    freeEntry(entry);
}

}  // namespace molv
