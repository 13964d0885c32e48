#ifndef VASKEL_GAMES_STATE_SET_STORAGE_STATE_SET_H
#define VASKEL_GAMES_STATE_SET_STORAGE_STATE_SET_H

// molv::MolvStorageStateSet: the game state set on the shared storages (the only
// implementation of molv::MolvStateSet). Entries hold keys only: discrete parts are shared
// and reference-counted in the discrete storage, zones are stored once in a zone storage
// (copies on 16-bit bounds, or minimal graphs with `compact`).
//
// Set-up, once, by the model checker: setProperty("verifier:SYSTEM"), prepareZoneStorage,
// setDiscreteStorage. The set is always held by a shared pointer.
//
// Properties (other keys are ignored, "molv:MOLVSTATESET" included):
//   "verifier:SYSTEM"       System*: keeps it; the clock count becomes its zone dimension
//   "verifier:STATISTICS"   StatisticsCollector*: attaches and publishes {1, "State set",
//                           "Size", "states"}
//   "molv:MOLVBUCHI"        bool*: the Büchi flag
//   "molv:MOLVGOALCOUNTER"  PointerSet* or null: entries holding goal states (not owned)
//   "molv:MOLVWINCOUNTER"   PointerSet* or null: goal entries with a winning zone (not owned)
//
// Statistics: the set answers id 1 (the stored count, low 32 bits); id 2 belongs to the game
// waiting list, and every other id throws Bug "Unknown statistics ID".
//
// Lookups (findState, findConcreteState, and the first look of addState) ask the discrete
// storage in find-only mode, so looking up a state that was never stored allocates nothing.

#include "games/discrete_hash.h"
#include "games/state_set/state_set.h"
#include "storage/statistics.h"

#include <cstdint>
#include <memory>
#include <vector>

class PointerSet;
class System;

namespace molv {

class MolvStorageStateSet : public MolvStateSet, public AbstractStatisticsProvider
{
public:
    explicit MolvStorageStateSet(bool compact);
    // Frees every entry in the table. Every waiting item must have been consumed or dropped
    // before (detached entries are not freed here).
    ~MolvStorageStateSet() override;

    void setProperty(const char* key, const void* value) override;

    std::shared_ptr<actionlist_t> buildActionList(entry_t* entry, bool forWinning, bool allControllable,
                                                  bool disjoint) override;
    bool addState(SymbolicState* state, entry_t** entryOut, bool* exploreOut) override;
    entry_t* findState(SymbolicState* state) override;
    entry_t* findConcreteState(ConcreteState* state) override;
    void loadState(entry_t* entry, SymbolicState* state) override;
    void loadLocations(entry_t* entry, DiscreteState* discrete) override;
    void loadDiscrete(storage::DiscreteHandle locationKey, storage::DiscreteHandle integerKey,
                      DiscreteState* state) override;
    void backwardDone(entry_t* entry) override;
    void forwardDone(entry_t* entry) override;
    void reset() override;
    void clear() override;
    void reinitialise(pipeline::Sink<waitingkey_t>& list, bool queueGoal, Expression& goal, bool queueBad,
                      Expression& bad) override;
    bool refineBuchi(bool alsoBad, WaitingList& list) override;
    dbm::fed_t& winningZone(entry_t* entry) override { return entry->winning; }
    dbm::fed_t& losingZone(entry_t* entry) override { return entry->losing; }
    dbm::fed_t& buchiZone(entry_t* entry) override { return entry->buchi; }
    bool isInitialDecided() override;
    dbm::fed_t storedZone(entry_t* entry) override;
    std::unique_ptr<SingleWaitingList> restrictToBound(std::uint32_t clock, std::int32_t bound, Expression& offset,
                                                       Expression& goal, Expression& bad) override;
    void prepareZoneStorage(std::shared_ptr<base::DataAllocator> allocator) override;

    std::int32_t getStatistic(std::int32_t id) override;

    bool isCompact() const noexcept { return compact; }
    std::uint32_t clockCount() const noexcept { return clocks; }
    System* getSystem() const noexcept { return system; }
    const std::shared_ptr<storage::ZoneStorage>& zoneStorage() const noexcept { return zones; }

protected:
    void freeEntry(entry_t* entry) override;

private:
    // Frees every entry and edge record of the table (none may be referenced).
    void freeAll();
    // The outcome of comparing a state with one entry of its discrete state.
    enum class Comparison { passOn, covers, coversWidened, subsumes };

    // A state's discrete part looked up in the discrete storage without storing anything.
    struct DiscreteLookup
    {
        DiscreteHashes hashes;
        storage::DiscreteHandle locationKey;
        storage::DiscreteHandle integerKey;
        bool locationsFound;
        bool integersFound;

        bool found() const noexcept { return locationsFound && integersFound; }
    };

    DiscreteLookup lookUp(const DiscreteState& state);
    // The first entry of the looked-up discrete state, in chain order, for which f(entry) is
    // true; null when there is none.
    template <typename F>
    entry_t* findInChain(const DiscreteLookup& lookup, F f) const;

    // The first entry of the looked-up discrete state, in chain order, for which
    // f(signature of its zone, entry) is true, read from the zone group; null when none.
    template <typename F>
    entry_t* findInGroup(const DiscreteLookup& lookup, F f);

    Comparison compareWithEntry(const dbm::zone_t& zone, std::int32_t hookValue, const entry_t* entry);
    entry_t* createEntry(SymbolicState* state, storage::DiscreteHandle locationKey,
                         storage::DiscreteHandle integerKey);
    void absorb(entry_t* into, const std::vector<entry_t*>& subsumed);
    // Takes every edge record of the entry out of both lists it is in and frees it.
    void dropEdges(entry_t* entry);
    // The zone the key names; the empty zone of the clock count when the entry is empty.
    dbm::zone_t decodeZone(storage::ZoneStorage::Handle key);
    storage::ZoneStorage::Handle storeZone(const dbm::zone_t& zone);
    // Makes the zone the entry's stored zone (the previous key, if any, is the caller's).
    void setStoredZone(entry_t* entry, const dbm::zone_t& zone);
    // Releases a mark bit; frees a detached entry that no longer has one.
    void releaseMark(entry_t* entry, std::uint32_t queuedBit, std::uint32_t otherBit);
    // Puts a backward item for the entry into the list when requestBackward lets it.
    void queueBackward(pipeline::Sink<waitingkey_t>& list, entry_t* entry, bool mark);

    System* system = nullptr;
    std::uint32_t clocks = 1;
    std::shared_ptr<storage::ZoneStorage> zones;
    bool compact;
    bool buchi = false;
    PointerSet* goalSet = nullptr;
    PointerSet* winSet = nullptr;
    // The empty federation of the clock count, shared by the zones of new entries.
    dbm::fed_t emptyZones;
    // Scratch of addState: the entries one scan has subsumed.
    std::vector<entry_t*> subsumed;
};

}  // namespace molv

#endif
