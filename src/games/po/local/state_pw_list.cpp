#include "games/po/local/state_pw_list.h"

#include "games/po/stores/state_storage.h"
#include "games/properties.h"
#include "model/system/system.h"
#include "pipeline/properties.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace molv {

namespace {

// Returns the item's state to its pool whatever happens to the item.
struct ReturnToPool
{
    SymbolicState* state;
    ~ReturnToPool() { System::releaseSymbolicState(state); }
};

// The entries after a leading marker.
ActionList::const_iterator afterMarker(const ActionList& actions)
{
    return actions.empty() || actions.front() >= 0 ? actions.begin() : std::next(actions.begin());
}

}  // namespace

POStatePWList::~POStatePWList() { clear(); }

void POStatePWList::setProperty(const char* key, const void* value)
{
    if (key == key::POMOLVSTATESTORAGE)
        states = sharedStore<POMolvStateStorage>(value);
    else if (key == pipeline::key::SYSTEM)
        actionCount = static_cast<const System*>(value)->actionCount;
}

void POStatePWList::init() { marks.assign(static_cast<std::size_t>(actionCount), 1); }

bool POStatePWList::marksAtRest() const noexcept
{
    return std::all_of(marks.begin(), marks.end(), [](std::uint8_t m) { return m == 1; });
}

void POStatePWList::setMarks(ActionList::const_iterator first, ActionList::const_iterator last,
                             std::uint8_t value) noexcept
{
    for (; first != last; ++first)
        mark(*first) = value;
}

// --- Entries -------------------------------------------------------------------------------------

POStateEntry* POStatePWList::newEntry(POStoredState* stored, std::uint32_t key)
{
    POStateEntry* entry = spare.take();
    entry->actionBytes.assign(static_cast<std::size_t>(actionCount), 0);
    entry->stored = stored;
    entry->hash = key;
    return entry;
}

POStateEntry* POStatePWList::addStoredState(POStoredState* stored)
{
    assert(states != nullptr);
    POStateEntry* entry = newEntry(stored, states->addRefAndHash(stored));
    entry->complement = 1;
    entry->pending = {complementMarker};
    file(entry);
    return entry;
}

void POStatePWList::file(POStateEntry* entry)
{
    // Room first, so that an entry in the table is always listed and indexed.
    const auto makeRoom = [](auto& list) {
        if (list.size() == list.capacity())
            list.reserve(2 * list.size() + 1);
    };
    makeRoom(entries);
    std::vector<IndexedEntry>& sameKey = byKey[entry->hash];
    makeRoom(sameKey);
    const std::uint64_t bucketsBefore = table.bucketCount();
    table.insert(entry);
    entries.push_back(entry);
    const POStoredState* stored = entry->stored;
    sameKey.push_back({stored->signature, stored->locations, stored->integers, entry});
    if (table.bucketCount() != bucketsBefore) {
        // Growing relinks every chain in reverse; the index follows.
        for (auto& [key, indexed] : byKey)
            std::reverse(indexed.begin(), indexed.end());
    }
}

void POStatePWList::freeEntry(POStateEntry* entry)
{
    states->release(entry->stored);
    // Kept for the next set, with the capacity of its vectors, as a fresh entry.
    entry->next = nullptr;
    entry->flags = 0;
    entry->stored = nullptr;
    entry->pending.clear();
    entry->listed.clear();
    entry->complement = 0;
    spare.give(entry);
}

void POStatePWList::clear()
{
    // The index keeps its keys and their vectors' capacity: the next sets mostly meet the
    // same discrete states.
    for (const POStateEntry* entry : entries)
        byKey.find(entry->hash)->second.clear();
    // The entries are freed bucket by bucket in increasing index and along each chain, as a
    // walk of the whole table would free them, reading only the buckets that hold some.
    std::vector<std::uint64_t>& used = usedBuckets;
    used.clear();
    for (const POStateEntry* entry : entries)
        used.push_back(table.bucketOf(entry->hash));
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (const std::uint64_t bucket : used) {
        for (HashTable::Node* node = table.takeBucket(bucket); node != nullptr;) {
            HashTable::Node* following = node->next;
            freeEntry(static_cast<POStateEntry*>(node));
            node = following;
        }
    }
    entries.clear();
    assert(table.size() == 0);
    recordedSteps.clear();
    recordedWaits.clear();
    stepSource = nullptr;
}

void POStatePWList::recordStep(const POStateEntry* to, const ActionList& actions, const POSuccessor& item)
{
    if (stepSource == nullptr || (to == stepSource && boundedDelay))
        return;
    POLocalStep step;
    step.from = stepSource;
    step.to = to;
    step.complement = isComplement(actions);
    step.actions.assign(afterMarker(actions), actions.cend());
    step.reached = item.state->getFed();
    step.origin = item.origin;
    recordedSteps.push_back(std::move(step));
}

void POStatePWList::recordWaiting(const POStateEntry* entry, const ActionList& actions,
                                  const std::vector<std::pair<std::int32_t, dbm::fed_t>>& enabled)
{
    if (stepSource == nullptr)
        return;
    POLocalWait wait;
    wait.entry = entry;
    wait.complement = isComplement(actions);
    wait.actions.assign(afterMarker(actions), actions.cend());
    wait.enabled = enabled;
    recordedWaits.push_back(std::move(wait));
}

SymbolicState* POStatePWList::stateOf(const POStateEntry* entry) { return states->materialise(entry->stored); }

dbm::fed_t POStatePWList::zoneOf(const void* entry) const
{
    SymbolicState* state = states->materialise(static_cast<const POStateEntry*>(entry)->stored);
    dbm::fed_t zone = state->getFed();
    System::releaseSymbolicState(state);
    return zone;
}

dbm::fed_t POStatePWList::leadingInto(const POLocalStep& step, const dbm::fed_t& target) const
{
    if (step.origin == nullptr)
        return zoneOf(step.from);
    dbm::fed_t zone = target;
    if (step.origin->byDelay()) {
        zone.past();
    } else {
        SymbolicState* source = states->materialise(static_cast<const POStateEntry*>(step.from)->stored);
        const ReturnToPool pooled{source};
        source->stepBack(step.origin->edges.data(), zone, step.origin->attachment);
    }
    zone.intersectWith(step.origin->from);
    return zone;
}

// --- Adding successors ------------------------------------------------------------------------------

POStateEntry* POStatePWList::addReached(POSuccessor* item)
{
    assert(item->state != nullptr && states != nullptr && marks.size() == static_cast<std::size_t>(actionCount));
    const ReturnToPool pooled{item->state};
    const SymbolicState& state = *item->state;
    ActionList actions(item->actions);

    if (isWithdrawal(actions)) {
        actions.pop_front();
        withdraw(actions);
        return nullptr;
    }

    // While the list is in complement form, the marks of its excluded actions are 0.
    const bool complementForm = isComplement(actions);
    if (complementForm)
        setMarks(afterMarker(actions), actions.cend(), 0);
    // Looked up once for all the entries of the key, then matched by handle, and stored with.
    const PODiscretePart part = states->discretePart(state);
    const std::uint32_t key = part.hashes.discrete;
    // Zones the signature rules out are passed over without decoding them.
    const storage::ZoneSignature signature = states->signatureOf(state.getFed().front());
    POStateEntry* same = nullptr;
    const auto sameKey = byKey.find(key);
    const std::vector<IndexedEntry>* indexed = sameKey == byKey.end() ? nullptr : &sameKey->second;
    for (std::size_t index = indexed == nullptr ? 0 : indexed->size(); index-- > 0;) {
        const IndexedEntry& candidate = (*indexed)[index];
        if (!storage::ZoneSignature::mayBeInside(signature, candidate.signature) || !part.found ||
            part.locations != candidate.locations || part.integers != candidate.integers)
            continue;
        POStateEntry* entry = candidate.entry;
        assert(POMolvStateStorage::sameDiscrete(part, entry->stored) &&
               POMolvStateStorage::mayBeInside(signature, entry->stored));
        const dbm::relation_t relation = states->relation(state, entry->stored);
        if (relation != dbm::Subset && relation != dbm::Equal)
            continue;
        recordStep(entry, actions, *item);
        removeCovered(entry, actions);
        if (actions.empty())
            return nullptr;  // an explicit list: its marks were never touched
        if (relation == dbm::Equal)
            same = entry;
    }
    if (isComplement(actions))
        setMarks(afterMarker(actions), actions.cend(), 1);
    if (same != nullptr) {
        recordStep(same, actions, *item);
        return merge(same, actions);
    }
    const ActionList joined = stepSource == nullptr ? ActionList{} : actions;
    POStateEntry* entry = insert(state, part, signature, actions);
    recordStep(entry, joined, *item);
    return entry;
}

POStateEntry* POStatePWList::addSuccessor(POSuccessor* item)
{
    // Time that passes from a zone back into the same entry is no endless play where the
    // delayed zone is bounded: time stops at the bound (a forced move or a time-lock, which
    // the escape analysis sees), or the play leaves the set. Only a zone in which time can
    // pass for ever keeps the play there.
    boundedDelay = item->byDelay && item->state != nullptr && !item->state->getFed().isUnbounded();
    return addReached(item);
}

POStateEntry* POStatePWList::insert(const SymbolicState& state, PODiscretePart part,
                                    const storage::ZoneSignature& signature, ActionList& actions)
{
    const std::uint32_t key = part.hashes.discrete;
    POStateEntry* entry = newEntry(states->store(state, part, state.getFed().front(), signature), key);
    for (const std::int32_t action : actions)
        setActionBit(entry, action, 1);
    entry->pending = actions;
    if (isComplement(actions))
        actions.pop_front();
    entry->listed = std::move(actions);
    entry->flags |= POStateEntry::waiting;
    file(entry);
    return entry;
}

POStateEntry* POStatePWList::merge(POStateEntry* entry, ActionList& actions)
{
    if (entry->complement != 0) {
        // The set is everything but its listed actions, so what is left of the successor's
        // actions is explicit: those actions join the set.
        assert(!isComplement(actions));
        for (const std::int32_t action : actions)
            setActionBit(entry, action, 0);
        entry->listed.remove_if([entry](std::int32_t y) { return hasAction(entry, y); });
        if (isComplement(entry->pending)) {
            // Pending: every action but the excluded ones; the new actions are pending too, so
            // they leave the exclusions.
            setMarks(actions.cbegin(), actions.cend(), 0);
            auto excluded = std::next(entry->pending.begin());
            while (excluded != entry->pending.end())
                excluded = mark(*excluded) == 0 ? entry->pending.erase(excluded) : std::next(excluded);
            setMarks(actions.cbegin(), actions.cend(), 1);
        } else {
            entry->pending.splice(entry->pending.begin(), actions);
        }
    } else if (isComplement(actions)) {
        actions.pop_front();
        for (const std::int32_t y : entry->listed)
            setActionBit(entry, y, 0);
        for (const std::int32_t a : entry->pending)
            setActionBit(entry, a, 1);
        for (auto x = actions.begin(); x != actions.end();) {
            if (hasAction(entry, *x)) {
                setActionBit(entry, *x, 0);
                x = actions.erase(x);
            } else {
                setActionBit(entry, *x, 1);
                ++x;
            }
        }
        setActionBit(entry, complementMarker, 1);
        entry->listed = actions;
        entry->pending = std::move(actions);
        entry->pending.push_front(complementMarker);
    } else {
        for (const std::int32_t action : actions) {
            setActionBit(entry, action, 1);
            entry->listed.push_front(action);
        }
        entry->pending.splice(entry->pending.begin(), actions);
    }
    if ((entry->flags & POStateEntry::waiting) != 0)
        return nullptr;
    entry->flags |= POStateEntry::waiting;
    return entry;
}

void POStatePWList::removeCovered(const POStateEntry* entry, ActionList& actions)
{
    if (!isComplement(actions)) {
        actions.remove_if([entry](std::int32_t x) { return hasAction(entry, x); });
        return;
    }
    // In complement form the marks of the excluded actions are 0 (addSuccessor set them).
    actions.pop_front();
    if (entry->complement != 0) {
        // (all but E) minus (all but the entry's listed) = the listed actions not excluded.
        ActionList kept;
        for (const std::int32_t y : entry->listed)
            if (mark(y) == 1)
                kept.push_front(y);
        setMarks(actions.cbegin(), actions.cend(), 1);
        actions = std::move(kept);
    } else {
        // Everything but the excluded actions and the entry's set: the set joins the
        // exclusions, with its marks at 0 like theirs.
        for (const std::int32_t y : entry->listed) {
            if (mark(y) == 1) {
                actions.push_front(y);
                mark(y) = 0;
            }
        }
        actions.push_front(complementMarker);
    }
}

// --- Withdrawal notices ---------------------------------------------------------------------------

void POStatePWList::withdraw(const ActionList& withdrawn)
{
    // Each entry's pending actions lose the same actions, whatever the order.
    for (POStateEntry* entry : entries)
        subtract(entry->pending, withdrawn);
}

void POStatePWList::subtract(ActionList& pending, const ActionList& withdrawn)
{
    if (pending.empty() || withdrawn.empty())
        return;
    const bool pendingComplement = isComplement(pending);
    const bool withdrawnComplement = isComplement(withdrawn);
    if (!pendingComplement && !withdrawnComplement) {
        setMarks(withdrawn.cbegin(), withdrawn.cend(), 0);
        pending.remove_if([this](std::int32_t a) { return mark(a) == 0; });
        setMarks(withdrawn.cbegin(), withdrawn.cend(), 1);
    } else if (!pendingComplement) {
        // Withdrawing all but S keeps the pending actions in S.
        setMarks(afterMarker(withdrawn), withdrawn.cend(), 0);
        pending.remove_if([this](std::int32_t a) { return mark(a) == 1; });
        setMarks(afterMarker(withdrawn), withdrawn.cend(), 1);
    } else if (withdrawnComplement) {
        // (all but SA) minus (all but SL) = SL minus SA.
        setMarks(afterMarker(pending), pending.cend(), 0);
        ActionList kept;
        for (auto x = afterMarker(withdrawn); x != withdrawn.cend(); ++x)
            if (mark(*x) == 1)
                kept.push_front(*x);
        setMarks(afterMarker(pending), pending.cend(), 1);
        pending = std::move(kept);
    } else {
        // (all but SA) minus L = all but SA and L.
        setMarks(afterMarker(pending), pending.cend(), 0);
        ActionList more;
        for (const std::int32_t x : withdrawn)
            if (mark(x) == 1)
                more.push_back(x);
        setMarks(afterMarker(pending), pending.cend(), 1);
        pending.splice(pending.end(), more);
    }
}

}  // namespace molv
