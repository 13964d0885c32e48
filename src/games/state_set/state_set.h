#ifndef VASKEL_GAMES_STATE_SET_STATE_SET_H
#define VASKEL_GAMES_STATE_SET_STATE_SET_H

// molv::MolvStateSet: the memory of the timed-game solver. Every symbolic state the forward
// exploration reaches becomes an *entry*: its discrete part as keys into the shared discrete
// storage, one zone as a key into a zone storage, and three federations that
// back-propagation grows (winning, losing, Büchi). Entries are linked by edge records, one
// per transition found between two entries, readable in both directions. The set hands out
// and takes back the work marks behind molv::waitingkey_t, and after a game is solved it
// answers lookups by symbolic or concrete state for the strategies.
//
// This header holds the abstract class with the records every stage of the engine reads
// (entries, their flag bits, edge records, action lists) and the operations on marks and
// edges, which need nothing but the entries. molv::MolvStorageStateSet
// (games/state_set/storage_state_set.h) implements the rest.
//
// Ownership and lifetime:
// - The set owns its entries and edge records; other code holds plain pointers. Entries
//   never move in memory.
// - An entry stays valid while it is in the table (flag STORED) or while it carries a work
//   mark (flag REFERENCED). It leaves the table only when a new entry absorbs it (addState)
//   or when restrictToBound drops it, always without edges; a referenced entry is then
//   *detached* (counted by detachedCount) and freed by the forwardDone/backwardDone that
//   releases its last mark. Code that keeps an entry pointer across calls that may remove
//   entries must therefore hold a mark on it.
// - An edge record belongs to its target's incoming list and is linked into its source's
//   outgoing list as well; both lists run newest first.
// - Work marks: an item for an entry is put into a waiting list only after requestForward or
//   requestBackward returned true, and whoever consumes or drops the item calls forwardDone
//   or backwardDone exactly once. Every item must be consumed or dropped before the set is
//   destroyed (detached entries are not freed by the destructor).
// - The entry table is walked bucket by bucket, each chain in order (`forEachEntry`); every
//   walk sees the same order.
//
// Single-threaded.

#include "base/hash_table.h"
#include "dbm/fed.h"
#include "pipeline/connectable.h"
#include "pipeline/pipeline.h"
#include "storage/discrete_values.h"
#include "storage/zone_signature.h"
#include "storage/zone_storage.h"
#include "games/waiting/waiting_key.h"

#include <cassert>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class ConcreteState;
class DiscreteState;
class Edge;
class Expression;
class SymbolicState;

namespace base {
class DataAllocator;
}
namespace storage {
class DiscreteStorage;
}

namespace molv {

class WaitingList;
class SingleWaitingList;

class MolvStateSet : public pipeline::Connectable, public std::enable_shared_from_this<MolvStateSet>
{
public:
    // Flag bits of an entry.
    enum : std::uint32_t {
        REFERENCED = 0x0001,       // a work mark is set (a waiting item refers to the entry)
        STORED = 0x0002,           // the entry is in the table
        DECIDED = 0x0004,          // winning and losing zones cover the stored zone
        QUEUED_FORWARD = 0x0008,   // a forward item is out for the entry
        QUEUED_BACKWARD = 0x0010,  // a backward item is out for the entry
        MARKED = 0x0020,           // the entry's items are served before all others
        STALE = 0x0040,            // kept from an earlier run, not yet explored in this one
        DEFERRED = 0x0080,         // back-propagation processes the entry at once
        HAS_WINNING = 0x0100,      // the entry meets the winning predicate
        HAS_LOSING = 0x0200,       // the entry meets the losing predicate
        SUBSUMED = 0x4000,         // addState: absorbed by a new entry
    };

    struct entry_t;

    // One transition found between two entries; at most one record per (source, target,
    // transition).
    struct edge_t
    {
        entry_t* source;
        entry_t* target;
        const Edge* const* transition;  // interned, null-terminated edge vector
        edge_t* nextIncoming;           // the next record of target's incoming list
        edge_t* nextOutgoing;           // the next record of source's outgoing list
        // Where in the source the transition may be taken beside its guards (null: nowhere
        // restricted): under priorities, that no transition of higher priority is enabled;
        // for a broadcast, that a receiver left out cannot join. Stepping back over the
        // transition must apply it. The successor stages leave out what cannot hold anywhere
        // in the zone they expand, so a record that serves several zones (found again, or
        // taken over from an absorbed entry) keeps the conjunction of what each brought
        // (joinRestriction): a condition of the source's discrete state that holds on each.
        std::shared_ptr<Expression> restriction;
    };

    struct entry_t : HashTable::Node
    {
        // The three federations share `emptyZones` (the empty federation of the set's clock
        // count) until they are written.
        explicit entry_t(const dbm::fed_t& emptyZones) : winning(emptyZones), losing(emptyZones), buchi(emptyZones) {}
        entry_t(const entry_t&) = delete;
        entry_t& operator=(const entry_t&) = delete;

        bool has(std::uint32_t bits) const noexcept { return (flags & bits) != 0; }

        std::uint32_t flags = 0;
        std::uint32_t mayDelay = 0;       // the state's may-delay flag when the entry was made
        std::int32_t hookValue = 0;       // applyGlobalStateHook of that state
        std::uint32_t incomingCount = 0;
        std::uint32_t outgoingCount = 0;
        storage::DiscreteHandle locationKey = 0;
        storage::DiscreteHandle integerKey = 0;  // 0 when the system has no integer variables
        // Of the stored zone: tells most unrelated zones of the same discrete state apart
        // without decoding the stored one. Next to the keys, which a chain walk reads too.
        storage::ZoneSignature signature;
        storage::DiscreteHandle metaKey = 0;     // 0 when the system has no meta variables
        edge_t* incoming = nullptr;              // records whose target is this entry (owned)
        edge_t* outgoing = nullptr;              // records whose source is this entry
        storage::ZoneStorage::Handle zoneKey = nullptr;  // null for a system without clocks
        dbm::fed_t winning;
        dbm::fed_t losing;
        dbm::fed_t buchi;
    };

    // One move of an action list: a transition (null for waiting) and where it is listed.
    struct action_t
    {
        const Edge* const* transition;
        dbm::fed_t zone;
    };

    // The moves of one entry outside its winning (or losing) zone, made by buildActionList.
    struct actionlist_t : std::enable_shared_from_this<actionlist_t>
    {
        storage::DiscreteHandle locationKey = 0;
        storage::DiscreteHandle integerKey = 0;
        std::uint32_t hash = 0;  // the discrete hash of the entry's state (games/discrete_hash.h)
        std::deque<action_t> actions;
    };

    MolvStateSet() = default;
    ~MolvStateSet() override = default;

    // --- Operations of the implementation ---------------------------------------------------
    // Preconditions of all that take states or entries: the discrete and the zone storage
    // exist (setDiscreteStorage, prepareZoneStorage) and "verifier:SYSTEM" was set.

    // The moves of the entry that lead outside the winning zone (forWinning) or the losing
    // zone, and waiting; empty when the entry lies wholly inside that zone.
    virtual std::shared_ptr<actionlist_t> buildActionList(entry_t* entry, bool forWinning, bool allControllable,
                                                          bool disjoint) = 0;
    // Stores the state or finds the entry that covers it; *entryOut receives the entry. True
    // (and *exploreOut true) when the state must be explored: a new entry, or a stale entry
    // taken up again (the state's zone may then be widened to the entry's); false when a live
    // entry covers it. The state's federation must hold exactly one zone.
    virtual bool addState(SymbolicState* state, entry_t** entryOut, bool* exploreOut) = 0;
    // An entry of the same discrete state whose zone contains the state's first zone, or
    // null. Stores nothing.
    virtual entry_t* findState(SymbolicState* state) = 0;
    // An entry of the same discrete state whose zone contains the clock valuation, preferring
    // one with outgoing edges whose winning or losing zone holds it; null when none.
    virtual entry_t* findConcreteState(ConcreteState* state) = 0;
    // Writes the entry's discrete part, zone and may-delay flag into the state (trace index
    // -1). The state must have the system's sizes (System::newSymbolicState).
    virtual void loadState(entry_t* entry, SymbolicState* state) = 0;
    virtual void loadLocations(entry_t* entry, DiscreteState* discrete) = 0;
    // The locations and integer variables named by two keys, into a symbolic or concrete
    // state's discrete part.
    virtual void loadDiscrete(storage::DiscreteHandle locationKey, storage::DiscreteHandle integerKey,
                              DiscreteState* state) = 0;
    // Release the backward (forward) mark of an entry whose item was consumed or dropped; a
    // detached entry whose last mark goes is freed.
    virtual void backwardDone(entry_t* entry) = 0;
    virtual void forwardDone(entry_t* entry) = 0;
    // Starts a run over the stored entries: every entry stored|stale with empty zones.
    virtual void reset() = 0;
    // Drops every entry and edge record: the set is as new (no initial entry, both reached
    // flags and cutToTimeBound false). No entry may carry a work mark.
    virtual void clear() = 0;
    // Recomputes the winning and losing zones of the entries that meet the predicates.
    virtual void reinitialise(pipeline::Sink<waitingkey_t>& list, bool queueGoal, Expression& goal, bool queueBad,
                              Expression& bad) = 0;
    // One step of the Büchi fixpoint: every Büchi zone is cut to its entry's winning zone (a
    // goal entry left without one leaves the goal set) and the sources of the goal entries
    // (and, with alsoBad, the losing entries) are queued into the list. When some Büchi zone
    // narrowed or went, a new pass starts: winning zones emptied, flags reduced to the marks
    // and the two parts, win set cleared; true. Otherwise the list is purged and the zones are
    // the fixpoint's; false. The goal set and the win set must be present.
    virtual bool refineBuchi(bool alsoBad, WaitingList& list) = 0;
    // The entry's federations themselves; callers change them in place.
    virtual dbm::fed_t& winningZone(entry_t* entry) = 0;
    virtual dbm::fed_t& losingZone(entry_t* entry) = 0;
    virtual dbm::fed_t& buchiZone(entry_t* entry) = 0;
    // Whether the initial entry is decided or its winning or losing zone holds the valuation
    // where every clock is 0. The initial entry must exist.
    virtual bool isInitialDecided() = 0;
    // A fresh federation holding the entry's stored zone.
    virtual dbm::fed_t storedZone(entry_t* entry) = 0;
    // Cuts every entry to clock <= bound - offset and re-evaluates the predicates; returns
    // the backward items to propagate (owned by the caller).
    virtual std::unique_ptr<SingleWaitingList> restrictToBound(std::uint32_t clock, std::int32_t bound,
                                                               Expression& offset, Expression& goal,
                                                               Expression& bad) = 0;
    // Makes the zone storage on the allocator once; later calls change nothing.
    virtual void prepareZoneStorage(std::shared_ptr<base::DataAllocator> allocator) = 0;
    // Shares the discrete storage (replacing an earlier one). Keys of entries already stored
    // belong to the storage they were made with, so this is done once, before any entry.
    virtual void setDiscreteStorage(std::shared_ptr<storage::DiscreteStorage> storage);

    // --- Work marks and edges ------------------------------------------------------------------

    // Sets the forward mark; true when the caller must now put a forward item for the entry.
    // False for a null entry, an entry out of the table or one already queued forward.
    bool requestForward(entry_t* entry) noexcept;
    // Sets the backward mark (and, with `mark`, the MARKED flag, even when false is returned
    // because the entry is queued backward already); true when the caller must now put a
    // backward item {entry, 0, no data}. False for a null entry or an entry out of the table.
    bool requestBackward(entry_t* entry, bool mark) noexcept;
    // Records the transition from source to target once (both entries in the table), with the
    // restriction the successor stages put on it (see edge_t), joined into the record's own
    // when the record exists.
    void addEdge(entry_t* source, entry_t* target, const Edge* const* transition,
                 std::shared_ptr<Expression> restriction = nullptr);
    // The record's restriction becomes its conjunction with `restriction` (null restricts
    // nothing; the same condition is not added twice).
    static void joinRestriction(edge_t& record, const std::shared_ptr<Expression>& restriction);

    // --- Reading the set -------------------------------------------------------------------------

    // Entries now in the table, and entries out of it that a waiting item still refers to.
    std::uint64_t storedCount() const noexcept { return stored; }
    std::uint64_t detachedCount() const noexcept { return detached; }
    const HashTable& table() const noexcept { return entries; }
    const std::shared_ptr<storage::DiscreteStorage>& discreteStorage() const noexcept { return discrete; }

    // The part of `zone` (valuations of the entry's discrete state) that no entry of that
    // discrete state, the entry itself included, holds in its winning zone (`winning`) or its
    // losing zone: what is won (lost) for the first time when the entry's zone grows by it.
    // A valuation can lie in the zones of several entries; the strategy, which is kept per
    // discrete state, must record its moves only where it is first decided.
    dbm::fed_t undecidedPart(entry_t* entry, dbm::fed_t zone, bool winning);

    // Calls f(entry_t*) for every entry of the table in table order. f must not add or
    // remove entries.
    template <typename F>
    void forEachEntry(F&& f) const
    {
        HashTable::iterator position;
        position.begin(entries);
        HashTable::Node* node = nullptr;
        while (position.next(node))
            f(static_cast<entry_t*>(node));
    }

    // The entry of the initial state: set and read by the solver; addState moves it to an
    // entry that absorbs it. Null at construction.
    entry_t* initialEntry = nullptr;
    // Set when the forward exploration meets the winning (losing) predicate; reset clears them.
    bool goalReached = false;
    bool badReached = false;
    // Set by the time-optimal solver, whose entries are cut to a time bound (and keep the time
    // clock): a later run must not reuse them and clears the set first.
    bool cutToTimeBound = false;

protected:
    // Detaches (referenced) or frees an entry that has left the table.
    virtual void freeEntry(entry_t* entry) = 0;
    // Takes the entry out of the table: clears STORED, unlinks it and frees it unless it is
    // referenced (it is then detached). Its edge lists must be empty.
    void removeEntry(entry_t* entry);
    // Frees a detached entry whose last mark was released.
    void releaseDetached(entry_t* entry);
    // Links a new entry into the table (at the head of its chain) and into its zone group.
    void insertEntry(entry_t* entry);
    // Empties the table and the zone groups; the entries are left to the caller.
    void clearTable() noexcept;

    // The entries of one discrete state with the signatures of their stored zones, side by
    // side in one array, so that relating a new zone to them reads the array and touches
    // only the entries whose signatures leave a relation open. The array holds the entries
    // in the reverse order of their hash chain (the chain's head last): a new entry, linked
    // at the head, is appended; the table's growth, which reverses chains, rebuilds the
    // arrays.
    using ZoneGroup = std::vector<std::pair<storage::ZoneSignature, entry_t*>>;
    // The group of the discrete state with these keys, or null when it has no entry.
    ZoneGroup* zoneGroup(storage::DiscreteHandle locationKey, storage::DiscreteHandle integerKey);
    // Records the entry's new signature in its group (the entry is in the table).
    void resignEntry(entry_t* entry);

    std::shared_ptr<storage::DiscreteStorage> discrete;
    HashTable entries;
    std::uint64_t stored = 0;
    std::uint64_t detached = 0;

private:
    struct KeyPairHash
    {
        std::size_t operator()(const std::pair<storage::DiscreteHandle, storage::DiscreteHandle>& keys) const noexcept
        {
            return std::hash<storage::DiscreteHandle>()(keys.first * 0x9e3779b97f4a7c15ULL ^ keys.second);
        }
    };
    void rebuildZoneGroups();

    std::unordered_map<std::pair<storage::DiscreteHandle, storage::DiscreteHandle>, ZoneGroup, KeyPairHash> groups;
};

// The entry a waiting item of the timed-game engine refers to.
inline MolvStateSet::entry_t* entryOf(const waitingkey_t& key) noexcept
{
    return static_cast<MolvStateSet::entry_t*>(key.target);
}

}  // namespace molv

#endif
