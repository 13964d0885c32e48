#ifndef VASKEL_GAMES_PO_LOCAL_STATE_PW_LIST_H
#define VASKEL_GAMES_PO_LOCAL_STATE_PW_LIST_H

// molv::POStatePWList: the passed/waiting list of the states reached while one observation
// set is explored. Every reached discrete state and zone has an entry (molv::POStateEntry)
// with its action set (the actions under which it is known to be reached) and its pending
// actions (those still to be expanded from it).
//
// A successor arrives with its action list (items.h: explicit, or -2 and the excluded
// actions). It is first reduced by every entry of the same discrete state whose zone contains
// or equals its zone: actions already known there need not be explored again from a smaller
// zone. What remains is merged into the entry of an equal zone, or becomes a new entry. The
// list answers the entry to (re)queue, or null when the successor brings nothing new or the
// entry is already waiting. A withdrawal notice (-3 first) removes its actions from the
// pending actions of every entry at once.
//
// An entry's action set is kept in bytes per action plus a complement byte (`hasAction`,
// `setActionBit`), with its listed actions (the actions whose byte is set, to walk them).
// Set differences between lists use a scratch mark per action, 1 at rest: every operation
// leaves all marks at 1, and none sorts or searches a list.
//
// The entries of one state key are also filed in an index (`byKey`) that holds what the
// reduction reads first, the signature and the discrete handles of each entry's stored
// state, side by side: a successor is tested against the index without touching the entries
// that these rule out, which are nearly all of them where a discrete state has many zones.
// The index gives the entries in the order of the table's chain, which decides the entry met
// first: each key's entries are kept in reverse chain order (the newest last), and every
// time the table grows, which reverses the chains, they are reversed too.
//
// While a source is set (`recordStepsFrom`), every successor also leaves its steps
// (molv::POLocalStep, local_cycles.h): one to each entry that covers it, labelled with the
// actions it still had when that entry was met, and one to the entry it joins, labelled with
// the actions that joined; each step keeps the successor's zone and origin. `clear` forgets
// them. A delay successor (POSuccessor::byDelay) whose zone is bounded in time leaves no step
// back to its own source: waiting there ends at the bound, so it is no endless play. The
// expansions of entries where time can pass also leave how it passes inside them
// (`recordWaiting`, molv::POLocalWait). The list follows its steps back on the zones of its
// entries (POStepZones): through the move's guards and assignments (SymbolicState::stepBack)
// or time passing, within the origin's source part.
//
// Ownership: each entry holds one reference to its stored state (molv::POMolvStateStorage);
// `clear` and the destructor free the entries and release those references (`clear` keeps
// the freed entries for the next ones). The list takes
// the state of every item it is given and returns it to the System's pool.
//
// Set-up: made with a shared owner; "molv:POMOLVSTATESTORAGE" (a storage owned by a shared
// pointer, else std::bad_weak_ptr) and "verifier:SYSTEM" (the action count) before `init`,
// which makes the marks. Single-threaded.

#include "base/hash_table.h"
#include "games/po/items.h"
#include "games/po/spare_pool.h"
#include "games/po/local/local_cycles.h"
#include "pipeline/connectable.h"
#include "storage/discrete_values.h"
#include "storage/zone_signature.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class SymbolicState;

namespace molv {

class POMolvStateStorage;
struct POStoredState;
struct PODiscretePart;

// A node of the list's table; `hash` is the state key of its stored state.
struct POStateEntry : HashTable::Node
{
    static constexpr std::uint32_t waiting = 1u << 0;

    std::uint32_t flags = 0;
    // Per action: in the set when set, inverted when `complement` is set.
    std::vector<std::uint8_t> actionBytes;
    POStoredState* stored = nullptr;
    ActionList pending;
    // Explicit: the actions whose byte is set.
    ActionList listed;
    std::uint8_t complement = 0;
};

class POStatePWList : public pipeline::Connectable,
                      public POStepZones,
                      public std::enable_shared_from_this<POStatePWList>
{
public:
    POStatePWList() = default;
    // Frees every entry (as `clear`).
    ~POStatePWList() override;

    void setProperty(const char* key, const void* value) override;
    // Makes the marks, all 1.
    void init() override;

    // Adds the item's successor or applies its withdrawal notice (see above); returns the entry
    // to queue, or null. The item's state goes back to the System's pool.
    POStateEntry* addSuccessor(POSuccessor* item);
    // A new entry for a stored state (one more reference to it) with every action in its set
    // and every action pending ([-2]), not flagged waiting; equal entries are not looked for.
    POStateEntry* addStoredState(POStoredState* stored);
    // Frees every entry and releases its stored state; forgets the steps.
    void clear();

    // The entry whose successors arrive from now on (null: stop recording steps).
    void recordStepsFrom(const POStateEntry* source) noexcept { stepSource = source; }
    const std::vector<POLocalStep>& steps() const noexcept { return recordedSteps; }
    // While steps are recorded: time passes inside the entry under the actions (a list in
    // either form) until the move of an action is enabled (per action met, where).
    void recordWaiting(const POStateEntry* entry, const ActionList& actions,
                       const std::vector<std::pair<std::int32_t, dbm::fed_t>>& enabled);
    // POStepZones over the entries of this list (the steps' `from` and `to` are entries).
    dbm::fed_t zoneOf(const void* entry) const override;
    dbm::fed_t leadingInto(const POLocalStep& step, const dbm::fed_t& target) const override;
    const std::vector<POLocalWait>& waits() const override { return recordedWaits; }

    static const ActionList& pendingActions(const POStateEntry* entry) noexcept { return entry->pending; }
    static void clearPendingActions(POStateEntry* entry) noexcept { entry->pending.clear(); }
    static void markTaken(POStateEntry* entry) noexcept { entry->flags &= ~POStateEntry::waiting; }
    // The entry's state, from the System's pool; the caller owns it.
    SymbolicState* stateOf(const POStateEntry* entry);

    // Whether the action (or -2: the complement form) is in the entry's set.
    static bool hasAction(const POStateEntry* entry, std::int32_t action) noexcept
    {
        if (action == complementMarker)
            return entry->complement != 0;
        assert(action >= 0 && static_cast<std::size_t>(action) < entry->actionBytes.size());
        return (entry->actionBytes[static_cast<std::size_t>(action)] ^ entry->complement) != 0;
    }
    static void setActionBit(POStateEntry* entry, std::int32_t action, std::uint8_t bit) noexcept
    {
        assert(action == complementMarker ||
               (action >= 0 && static_cast<std::size_t>(action) < entry->actionBytes.size()));
        if (action == complementMarker)
            entry->complement = bit;
        else
            entry->actionBytes[static_cast<std::size_t>(action)] = bit;
    }
    // Removes from `actions` what is in the entry's set (an explicit list may result).
    void removeCovered(const POStateEntry* entry, ActionList& actions);

    std::uint64_t size() const noexcept { return table.size(); }
    // Whether every mark is at rest (1); for tests.
    bool marksAtRest() const noexcept;

private:
    std::uint8_t& mark(std::int32_t action) noexcept
    {
        assert(action >= 0 && action < actionCount);
        return marks[static_cast<std::size_t>(action)];
    }
    // Sets the marks of the entries of [first, last) to the value.
    void setMarks(ActionList::const_iterator first, ActionList::const_iterator last, std::uint8_t value) noexcept;
    void withdraw(const ActionList& withdrawn);
    void subtract(ActionList& pending, const ActionList& withdrawn);
    // A new entry for the state, whose discrete part and zone signature the caller made.
    POStateEntry* insert(const SymbolicState& state, PODiscretePart part, const storage::ZoneSignature& signature,
                         ActionList& actions);
    POStateEntry* merge(POStateEntry* entry, ActionList& actions);
    POStateEntry* newEntry(POStoredState* stored, std::uint32_t key);
    // Puts a new entry into the table and the list of entries.
    void file(POStateEntry* entry);
    void freeEntry(POStateEntry* entry);
    void recordStep(const POStateEntry* to, const ActionList& actions, const POSuccessor& item);
    // addSuccessor's work; `boundedDelay` tells whether the item let time pass in a bounded zone.
    POStateEntry* addReached(POSuccessor* item);

    // What the reduction reads of an entry before relating zones (see above).
    struct IndexedEntry
    {
        storage::ZoneSignature signature;
        storage::DiscreteHandle locations = 0;
        storage::DiscreteHandle integers = 0;
        POStateEntry* entry = nullptr;
    };

    HashTable table;
    // The entries of each state key, in reverse chain order (a key met in an earlier set
    // keeps an empty vector).
    std::unordered_map<std::uint32_t, std::vector<IndexedEntry>> byKey;
    // Every entry of the table, so that `clear` and withdrawals read the entries and not every
    // bucket: the table keeps the size of the largest set explored, and most sets are small.
    std::vector<POStateEntry*> entries;
    // Freed entries, made again by `newEntry` without allocating: the list is emptied after
    // every set, and most sets are small.
    SparePool<POStateEntry> spare;
    // clear's buckets to empty, kept for its capacity.
    std::vector<std::uint64_t> usedBuckets;
    std::shared_ptr<POMolvStateStorage> states;
    std::int32_t actionCount = 0;
    std::vector<std::uint8_t> marks;
    const POStateEntry* stepSource = nullptr;
    std::vector<POLocalStep> recordedSteps;
    std::vector<POLocalWait> recordedWaits;
    bool boundedDelay = false;
};

}  // namespace molv

#endif
