// The game state set on the shared storages: storing and finding entries, loading them back
// into states, work marks and freeing. The operations on the zones of all entries at once
// are in state_set_zones.cpp.

#include "games/state_set/storage_state_set.h"

#include "base/exceptions.h"
#include "base/hash_table.h"
#include "games/discrete_hash.h"
#include "games/properties.h"
#include "model/states/concrete_state.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "storage/discrete_storage.h"
#include "storage/hashing.h"

#include <algorithm>
#include <cassert>

namespace molv {

namespace {

using entry_t = MolvStateSet::entry_t;
using edge_t = MolvStateSet::edge_t;

// One of the two lists every edge record is in: its target's incoming list or its source's
// outgoing list.
struct EdgeList
{
    // The fields are pointers to members, so one routine can work on either list:
    // owner->*list.head is incoming or outgoing, depending on the description passed in.
    edge_t* entry_t::*head;
    // Has to equal the length of the list, so code that links or unlinks a record adjusts it in
    // the same step.
    std::uint32_t entry_t::*count;
    edge_t* edge_t::*next;
    entry_t* edge_t::*owner;  // the entry whose list it is
    entry_t* edge_t::*far;    // the record's other end
};

// An edge s -> t lies in t's incoming list, with s as its far end, and at the same time in s's
// outgoing list, with t as its far end.
constexpr EdgeList incomingList{&entry_t::incoming, &entry_t::incomingCount, &edge_t::nextIncoming, &edge_t::target,
                                &edge_t::source};
constexpr EdgeList outgoingList{&entry_t::outgoing, &entry_t::outgoingCount, &edge_t::nextOutgoing, &edge_t::source,
                                &edge_t::target};

// Tells the lists apart by address, so the argument has to be one of the two constants themselves.
// A copy of incomingList would be answered with incomingList.
const EdgeList& otherList(const EdgeList& list) { return &list == &incomingList ? outgoingList : incomingList; }

// Takes the record out of the list (its owner's count - 1).
void unlink(edge_t* record, const EdgeList& list) noexcept
{
    // The walk keeps the address of the link that leads to the current record, not the record
    // itself, so taking out the first record needs no special case. The record has to be in the
    // list, since the loop has no other way to end.
    entry_t* owner = record->*list.owner;
    edge_t** link = &(owner->*list.head);
    while (*link != record) {
        assert(*link != nullptr);
        link = &((*link)->*list.next);
    }
    *link = record->*list.next;
    --(owner->*list.count);
}

// Moves the records of `from`'s list, first to last, to the front of `into`'s list, making
// `into` their owner. A record that duplicates one `into` holds already (same far end, same
// transition) gives that one its restriction, and is taken out of its other list too and
// freed.
void moveRecords(entry_t* into, entry_t* from, const EdgeList& list)
{
    // Records are popped from the front and pushed to the front, so their order turns round:
    // moving a, b, c into a list holding d gives c, b, a, d.
    while (edge_t* record = from->*list.head) {
        from->*list.head = record->*list.next;
        --(from->*list.count);
        record->*list.owner = into;
        edge_t* duplicate = nullptr;
        for (edge_t* other = into->*list.head; other != nullptr && duplicate == nullptr; other = other->*list.next)
            if (other->*list.far == record->*list.far && other->transition == record->transition)
                duplicate = other;
        if (duplicate != nullptr) {
            // The restriction has to be handed over before the record is freed. The record has
            // already left this list through the pop above, so only the list at its far end still
            // has to let go of it.
            MolvStateSet::joinRestriction(*duplicate, record->restriction);
            unlink(record, otherList(list));
            delete record;
        } else {
            record->*list.next = into->*list.head;
            into->*list.head = record;
            ++(into->*list.count);
        }
    }
}

}  // namespace

// One dimension is a placeholder until the SYSTEM property supplies the number of clocks.
MolvStorageStateSet::MolvStorageStateSet(bool compact) : compact(compact), emptyZones(1) {}

// Freeing an entry also erases it from goalSet and winSet, so those sets have to outlive this
// object or be replaced by null beforehand.
MolvStorageStateSet::~MolvStorageStateSet() { freeAll(); }

void MolvStorageStateSet::freeAll()
{
    // The entries are the nodes of the hash table themselves. They are gathered first, and freed
    // only after clearTable, because deleting them during the walk would destroy the links it
    // follows.
    std::vector<entry_t*> all;
    all.reserve(stored);
    forEachEntry([&all](entry_t* entry) { all.push_back(entry); });
    // Every record lies in its target's incoming list: freeing those frees each record once.
    for (entry_t* entry : all) {
        for (edge_t* record = entry->incoming; record != nullptr;) {
            edge_t* following = record->nextIncoming;
            delete record;
            record = following;
        }
        // The outgoing lists now point to freed records. Both heads are nulled here, without
        // walking the outgoing list, and freeEntry relies on that.
        entry->incoming = entry->outgoing = nullptr;
        entry->incomingCount = entry->outgoingCount = 0;
    }
    clearTable();
    for (entry_t* entry : all)
        freeEntry(entry);
    stored = 0;
}

void MolvStorageStateSet::clear()
{
    // The work lists have to be drained before this call: an entry still marked as referenced
    // would leave its holder with a dangling pointer.
    assert(detached == 0);
    forEachEntry([](const entry_t* entry) {
        assert(!entry->has(REFERENCED));
        (void)entry;
    });
    freeAll();
    // The entry it pointed to has just been freed.
    initialEntry = nullptr;
    goalReached = false;
    badReached = false;
    cutToTimeBound = false;
}

// Keys are compared by address, not by their text, so the caller has to pass the key constants
// themselves. An unknown key is ignored.
void MolvStorageStateSet::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::SYSTEM) {
        system = const_cast<System*>(static_cast<const System*>(value));
        // A system without clocks still gets dimension 1, since a zone needs at least the
        // reference clock.
        clocks = static_cast<std::uint32_t>(std::max<std::size_t>(system->clocks.size(), 1));
        // New entries are built from this federation, so SYSTEM has to be set before the first
        // state is added.
        emptyZones = dbm::fed_t(clocks);
    } else if (key == pipeline::key::STATISTICS) {
        publish(const_cast<StatisticsCollector*>(static_cast<const StatisticsCollector*>(value)),
                {{1, "State set", "Size", "states"}});
    } else if (key == key::MOLVBUCHI) {
        buchi = *static_cast<const bool*>(value);
    } else if (key == key::MOLVGOALCOUNTER) {
        // The set is kept by pointer, not copied. Null is allowed and turns the erasing in
        // freeEntry off.
        goalSet = const_cast<PointerSet*>(static_cast<const PointerSet*>(value));
    } else if (key == key::MOLVWINCOUNTER) {
        winSet = const_cast<PointerSet*>(static_cast<const PointerSet*>(value));
    }
}

void MolvStorageStateSet::prepareZoneStorage(std::shared_ptr<base::DataAllocator> allocator)
{
    // The first call decides: once a zone storage exists, later calls change nothing and their
    // allocator is not used.
    if (!zones)
        zones = storage::createZoneStorage(std::move(allocator), 0, compact ? 3 : 1);
}

std::int32_t MolvStorageStateSet::getStatistic(std::int32_t id)
{
    if (id == 1)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(stored));
    throw Bug("Unknown statistics ID");
}

// --- Storing and finding entries -----------------------------------------------------------------

MolvStorageStateSet::Comparison MolvStorageStateSet::compareWithEntry(const dbm::zone_t& zone,
                                                                      std::int32_t hookValue, const entry_t* entry)
{
    // A hook value orders states beyond their zones: an entry covers a state only when its
    // value is not larger, and is subsumed only when it is not smaller.
    switch (zones->relation(zone, entry->zoneKey)) {
    // With the state's zone inside the entry's, the hook values decide: an entry with value 3
    // covers a state with value 5, but one with value 7 does not, and both are then kept. The
    // separate result coversWidened tells addState that the entry's zone is strictly larger.
    case dbm::Subset:
        return entry->hookValue <= hookValue ? Comparison::coversWidened : Comparison::passOn;
    case dbm::Equal:
        // For equal zones one side always gives way, so the scan never passes over an entry with
        // the same zone: value 3 against a state with 5 covers it, value 7 is subsumed.
        return entry->hookValue <= hookValue ? Comparison::covers : Comparison::subsumes;
    case dbm::Superset:
        return entry->hookValue >= hookValue ? Comparison::subsumes : Comparison::passOn;
    default:
        return Comparison::passOn;
    }
}

// Passing true asks the storage to look for a part without storing it. addState reuses the hashes
// when it has to store what was not found.
MolvStorageStateSet::DiscreteLookup MolvStorageStateSet::lookUp(const DiscreteState& state)
{
    const DiscreteHashes hashes = hashDiscrete(state);
    const auto [integerKey, integersFound] = discrete->storeVariables(state, hashes.integers, true);
    const auto [locationKey, locationsFound] = discrete->storeLocations(state, hashes.locations, true);
    return {hashes, locationKey, integerKey, locationsFound, integersFound};
}

// Walks the bucket of the hash until f returns true. An f that returns false throughout, as in
// findConcreteState, sees all entries with this discrete part.
template <typename F>
MolvStateSet::entry_t* MolvStorageStateSet::findInChain(const DiscreteLookup& lookup, F f) const
{
    // Entries hold handles to stored parts, so a state with a part that is not in the storage
    // cannot have an entry.
    if (!lookup.found())
        return nullptr;
    const std::uint32_t hash = lookup.hashes.discrete;
    for (HashTable::Node* node = entries.buckets()[entries.bucketOf(hash)]; node != nullptr; node = node->next) {
        auto* entry = static_cast<entry_t*>(node);
        // A bucket can hold entries with other discrete parts. The hash sorts most of them out,
        // and the two keys settle it.
        if (entry->hash == hash && entry->locationKey == lookup.locationKey && entry->integerKey == lookup.integerKey &&
            f(entry))
            return entry;
    }
    return nullptr;
}

// Like findInChain, but over the array of the group, which keeps the zone signature beside the
// entry, so f can reject a candidate without touching the entry itself. f must not add or remove
// members during the walk.
template <typename F>
MolvStateSet::entry_t* MolvStorageStateSet::findInGroup(const DiscreteLookup& lookup, F f)
{
    if (!lookup.found())
        return nullptr;
    ZoneGroup* group = zoneGroup(lookup.locationKey, lookup.integerKey);
    if (group == nullptr)
        return nullptr;
    // Chain order: from the back of the array.
    for (auto member = group->rbegin(); member != group->rend(); ++member)
        if (f(member->first, member->second))
            return member->second;
    return nullptr;
}

// Looks for an entry that covers the state and collects on the way those the state would cover. If
// one covers it, that entry is returned, and the result says whether it needs exploring again.
// Otherwise the state becomes a new entry, which absorbs the collected ones. Only the first zone
// of the state's federation is considered, and it has to exist.
bool MolvStorageStateSet::addState(SymbolicState* state, entry_t** entryOut, bool* exploreOut)
{
    assert(system != nullptr && discrete != nullptr && zones != nullptr && !state->getFed().isEmpty());
    const DiscreteLookup lookup = lookUp(*state);
    const dbm::zone_t zone = state->getFed().front();
    const storage::ZoneSignature signature = storage::ZoneSignature::of(zone);
    const std::int32_t hookValue = applyGlobalStateHook(state);

    // The vector is a member and still holds the entries of the previous call, which absorb may
    // have freed, so it is cleared before use.
    subsumed.clear();
    bool initialSubsumed = false;
    Comparison coverage = Comparison::passOn;
    entry_t* covering = findInGroup(lookup, [&](const storage::ZoneSignature& stored, entry_t* entry) {
        // The signatures rule out unrelated zones cheaply, before the stored zone has to be
        // compared. An entry flagged by an earlier scan is passed over because a larger one
        // includes it.
        if (!storage::ZoneSignature::mayBeRelated(signature, stored) || entry->has(SUBSUMED))
            return false;
        coverage = compareWithEntry(zone, hookValue, entry);
        if (coverage == Comparison::subsumes) {
            entry->flags |= SUBSUMED;
            subsumed.push_back(entry);
            initialSubsumed = initialSubsumed || entry == initialEntry;
        }
        return coverage == Comparison::covers || coverage == Comparison::coversWidened;
    });
    if (covering != nullptr) {
        // Entries subsumed earlier in this scan keep their flag and stay: the covering entry
        // includes them.
        *entryOut = covering;
        *exploreOut = covering->has(STALE) && !covering->has(QUEUED_FORWARD);
        if (*exploreOut) {
            requestForward(covering);
            covering->flags |= MARKED;
            // The exploration stands for the whole entry, so the state is enlarged to the entry's
            // zone. For equal zones there is nothing to enlarge.
            if (coverage == Comparison::coversWidened)
                state->getFed().assignZone(decodeZone(covering->zoneKey));
        }
        return *exploreOut;
    }

    // An entry owns one reference to each of its parts, which freeEntry gives back. A part found
    // by lookUp is retained here, since the lookup took no reference, and a missing one is stored
    // now.
    const storage::DiscreteHandle locations =
        lookup.locationsFound ? discrete->retainLocations(lookup.locationKey)
                              : discrete->storeLocations(*state, lookup.hashes.locations, false).first;
    const storage::DiscreteHandle integers =
        lookup.integersFound ? discrete->retainVariables(lookup.integerKey)
                             : discrete->storeVariables(*state, lookup.hashes.integers, false).first;
    entry_t* entry = createEntry(state, locations, integers);
    // insertEntry files the entry by its hash, so this has to come first.
    entry->hash = lookup.hashes.discrete;
    // The new entry counts as queued from the start, because the caller is told to explore it.
    // STORED is set only now: during createEntry the entry is in no group yet, and setStoredZone
    // must not look for it there.
    entry->flags |= REFERENCED | STORED | QUEUED_FORWARD | (subsumed.empty() ? 0u : std::uint32_t{MARKED});
    insertEntry(entry);
    ++stored;
    *entryOut = entry;
    // Has to happen before absorb, which removes the old initial entry.
    if (initialSubsumed)
        initialEntry = entry;
    absorb(entry, subsumed);
    *exploreOut = true;
    return true;
}

// Takes over the caller's references to the two handles instead of retaining them again.
MolvStateSet::entry_t* MolvStorageStateSet::createEntry(SymbolicState* state, storage::DiscreteHandle locationKey,
                                                        storage::DiscreteHandle integerKey)
{
    auto* entry = new entry_t(emptyZones);
    entry->locationKey = locationKey;
    entry->integerKey = integerKey;
    // Meta data is stored for the entry but plays no part in lookUp, so states that differ in
    // nothing else share an entry, which keeps the meta data of the state that created it.
    entry->metaKey = discrete->storeMeta(*state, metaHash(*state), false).first;
    setStoredZone(entry, state->getFed().front());
    entry->mayDelay = state->getMayDelay();
    entry->hookValue = applyGlobalStateHook(state);
    return entry;
}

storage::ZoneStorage::Handle MolvStorageStateSet::storeZone(const dbm::zone_t& zone)
{
    return zones->store(zone, storage::hashZone(zone));
}

// Writes over zoneKey without releasing the handle held before, so a caller that changes the zone
// of an existing entry has to deal with the old one.
void MolvStorageStateSet::setStoredZone(entry_t* entry, const dbm::zone_t& zone)
{
    entry->zoneKey = storeZone(zone);
    entry->signature = storage::ZoneSignature::of(zone);
    // The group holds its own copy of the signature, which has to follow the change. An entry not
    // yet stored gets its place through insertEntry.
    if (entry->has(STORED))
        resignEntry(entry);
}

dbm::zone_t MolvStorageStateSet::decodeZone(storage::ZoneStorage::Handle key)
{
    dbm::zone_t zone;
    zones->decode(zone, key);
    return zone;
}

void MolvStorageStateSet::absorb(entry_t* into, const std::vector<entry_t*>& absorbed)
{
    // DECIDED is left out on purpose: an absorbed entry was decided for its own, smaller zone,
    // which says nothing about the rest of the new one.
    constexpr std::uint32_t inherited = HAS_WINNING | HAS_LOSING | MARKED | QUEUED_BACKWARD;
    for (entry_t* from : absorbed) {
        // A self-loop needs both passes: the first turns from -> from into from -> into, the
        // second into into -> into.
        moveRecords(into, from, incomingList);
        moveRecords(into, from, outgoingList);
        for (auto zone : {&entry_t::winning, &entry_t::losing, &entry_t::buchi}) {
            dbm::fed_t& kept = into->*zone;
            dbm::fed_t& moved = from->*zone;
            if (moved.isEmpty())
                continue;
            // Has to be read before the append. With 2 zones kept and 3 moved it is 2, which marks
            // where the added zones begin.
            const std::size_t skip = kept.size();
            kept.appendAll(moved);
            kept.mergeReduce(skip, 0);
        }
        into->flags |= from->flags & inherited;
        if (from->has(STALE | QUEUED_BACKWARD | DECIDED))
            into->flags |= MARKED;
        // Comes last, when both edge lists and the result zones have been handed over, because the
        // entry may be freed by it.
        removeEntry(from);
    }
}

// Pops each record from the entry's own list and unlinks it at the far end before freeing it. A
// self-loop goes in the incoming pass, which also takes it out of the entry's outgoing list, so
// the second pass does not meet it again.
void MolvStorageStateSet::dropEdges(entry_t* entry)
{
    for (const EdgeList* list : {&incomingList, &outgoingList}) {
        while (edge_t* record = entry->*list->head) {
            entry->*list->head = record->*list->next;
            --(entry->*list->count);
            unlink(record, otherList(*list));
            delete record;
        }
    }
}

MolvStateSet::entry_t* MolvStorageStateSet::findState(SymbolicState* state)
{
    assert(system != nullptr && discrete != nullptr && zones != nullptr);
    if (state->getFed().isEmpty())
        return nullptr;
    const dbm::zone_t& zone = state->getFed().front();
    const storage::ZoneSignature signature = storage::ZoneSignature::of(zone);
    return findInGroup(lookUp(*state), [&](const storage::ZoneSignature& stored, const entry_t* entry) {
        // Equal contains the Subset bit, so this test accepts an entry with the same zone as well
        // as a larger one. Hook values are not compared here, unlike in addState.
        return storage::ZoneSignature::mayBeInside(signature, stored) &&
               (zones->relation(zone, entry->zoneKey) & dbm::Subset) != 0;
    });
}

MolvStateSet::entry_t* MolvStorageStateSet::findConcreteState(ConcreteState* state)
{
    assert(system != nullptr && discrete != nullptr && zones != nullptr);
    const double* point = state->getClockValuesConst();
    std::vector<entry_t*> candidates;
    // Returning false keeps the walk going, so all entries whose zone contains the valuation are
    // gathered, and the lookup's own result is not needed.
    findInChain(lookUp(*state), [&](entry_t* entry) {
        if (decodeZone(entry->zoneKey).containsRealPoint(point))
            candidates.push_back(entry);
        return false;
    });
    const auto holds = [&](const dbm::fed_t& federation) { return federation.containsRealPoint(point, clocks); };
    const auto first = [&](auto test) -> entry_t* {
        const auto found = std::find_if(candidates.begin(), candidates.end(), test);
        return found != candidates.end() ? *found : nullptr;
    };
    // Prefer an entry that was explored (has outgoing edges) and decides the valuation.
    if (entry_t* e = first([&](entry_t* c) { return c->outgoing != nullptr && (holds(c->winning) || holds(c->losing)); }))
        return e;
    if (entry_t* e = first([&](entry_t* c) { return holds(c->winning) || holds(c->losing); }))
        return e;
    // No candidate decides the valuation, so one that at least has outgoing edges is preferred to
    // the first in the chain.
    if (entry_t* e = first([](entry_t* c) { return c->outgoing != nullptr; }))
        return e;
    return candidates.empty() ? nullptr : candidates.front();
}

// --- Loading entries back into states -----------------------------------------------------------

void MolvStorageStateSet::loadState(entry_t* entry, SymbolicState* state)
{
    assert(system != nullptr && discrete != nullptr && zones != nullptr);
    discrete->decodeLocations(*state, entry->locationKey);
    discrete->decodeVariables(*state, entry->integerKey);
    discrete->decodeMeta(*state, entry->metaKey);
    state->getFed().assignZone(decodeZone(entry->zoneKey));
    state->setMayDelay(entry->mayDelay);
    // The entry keeps no trace index, so whatever the state held from earlier use is dropped.
    state->setTraceIndex(-1);
}

void MolvStorageStateSet::loadLocations(entry_t* entry, DiscreteState* state)
{
    discrete->decodeLocations(*state, entry->locationKey);
}

// Works from the bare handles, for a caller without the entry. Their references have to be still
// held by someone. Meta data is left as it was.
void MolvStorageStateSet::loadDiscrete(storage::DiscreteHandle locationKey, storage::DiscreteHandle integerKey,
                                       DiscreteState* state)
{
    discrete->decodeLocations(*state, locationKey);
    discrete->decodeVariables(*state, integerKey);
}

dbm::fed_t MolvStorageStateSet::storedZone(entry_t* entry)
{
    return dbm::fed_t(decodeZone(entry->zoneKey));
}

// --- Marks and freeing -------------------------------------------------------------------------------

void MolvStorageStateSet::forwardDone(entry_t* entry)
{
    releaseMark(entry, QUEUED_FORWARD, QUEUED_BACKWARD);
}

void MolvStorageStateSet::backwardDone(entry_t* entry)
{
    releaseMark(entry, QUEUED_BACKWARD, QUEUED_FORWARD);
}

void MolvStorageStateSet::releaseMark(entry_t* entry, std::uint32_t queuedBit, std::uint32_t otherBit)
{
    assert(entry->has(STORED) || entry->has(REFERENCED));
    // The entry still waits in the other direction, so REFERENCED and MARKED have to stay. An
    // entry queued both ways loses them with the second of the two calls.
    if (entry->has(otherBit)) {
        entry->flags &= ~queuedBit;
        return;
    }
    entry->flags &= ~(queuedBit | REFERENCED | MARKED);
    // An entry already removed from the table lived on only for its mark. It is given up here, so
    // the caller must not use the pointer afterwards.
    if (!entry->has(STORED))
        releaseDetached(entry);
}

void MolvStorageStateSet::freeEntry(entry_t* entry)
{
    assert(entry->incoming == nullptr && entry->outgoing == nullptr);
    // The Büchi solver's sets hold entries by address: a freed entry leaves both, whatever
    // zones it still has (an entry absorbed by a larger one has handed them over, winning zone
    // included), or a new entry at its address would count as the old one.
    if (goalSet != nullptr)
        goalSet->erase(entry);
    if (winSet != nullptr)
        winSet->erase(entry);
    // Gives back the four references the entry has owned since addState and createEntry, before
    // the handles disappear with it.
    discrete->releaseVariables(entry->integerKey);
    discrete->releaseMeta(entry->metaKey);
    discrete->releaseLocations(entry->locationKey);
    zones->release(entry->zoneKey);
    delete entry;
}

}  // namespace molv
