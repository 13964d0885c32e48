#ifndef VASKEL_GAMES_STRATEGY_STORES_H
#define VASKEL_GAMES_STRATEGY_STORES_H

// The two storage variants of molv::Strategy. `StoredStrategy<Store>` implements every
// storage-dependent operation once; a Store says how one zone set is kept:
// - FederationStore: dbm::keyed_fed_t, zones as federations (FedStrategy);
// - DiagramStore: molv::ActionZoneSet, zones as clock difference diagrams (CDDStrategy).
//
// Each strategy has two StrategyTables, the current one (used by every operation) and the
// other one (only swapTables and addZone look at it). A table is a chained hash table of
// StrategyEntry, bucket = hash & mask, new entries at the head of their bucket, 256 buckets
// at first, doubled when the entry count exceeds mask >> shift while it may grow.
//
// Zones of the controller's side (`winningMoves`) are merged into their zone set as they
// come. Zones of the opponent's side (`counterMoves`) are queued beside their entry (the
// entry itself is made at once): the solvers record them before the verdict is known, a won
// game clears them unread, and merging each costs a reduction against everything the set
// holds. A queue is merged into its zone set, in the order of the calls, when that side is
// first read, and is dropped when the side is cleared. Queued federations keep lists of
// their own, so that the solver's later changes to the federations it recorded do not copy
// them on the queue's account. A strategy that keeps no counter moves (`keepsCounterMoves`)
// only makes the entry.

#include "base/hash_table.h"
#include "dbm/keyed_fed.h"
#include "games/action_zone_table.h"
#include "games/discrete_hash.h"
#include "games/strategy.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace molv {

struct FederationStore
{
    using ZoneSet = dbm::keyed_fed_t;
    using Zone = dbm::fed_t;

    static ZoneSet emptySet(bool allowOverlap, dbm::cindex_t dimension) { return ZoneSet(dimension, allowOverlap); }
    static bool isEmpty(const ZoneSet& set) { return !set.hasTable() || set.table()->count == 0; }
    static Zone toZone(dbm::fed_t& zone) { return zone; }
    static bool isEmpty(const Zone& zone) { return zone.isEmpty(); }
    static void removeCovered(Zone& zone, const ZoneSet& set) { zone.subtract(set.table()->all); }
    static void insert(ZoneSet& set, std::uint64_t key, Zone& zone) { ZoneSet::add(set, key, zone); }
    // The zone of the first slot, in slot order, whose key satisfies the test; false when
    // there is none.
    static bool findSlot(const ZoneSet& set, const std::function<bool(std::uint64_t)>& test,
                         dbm::cindex_t dimension, dbm::fed_t& zone);
    // The union of the zones of every action.
    static dbm::fed_t unionOf(const ZoneSet& set, dbm::cindex_t dimension);
    // Calls f(key, zone as a federation) for every occupied slot, in slot order.
    static void forEachSlot(const ZoneSet& set, dbm::cindex_t dimension,
                            const std::function<void(std::uint64_t, dbm::fed_t)>& f);
    // What the text writes between "While you are in" and the zone.
    static constexpr char waitingSeparator = '\t';
};

struct DiagramStore
{
    using ZoneSet = ActionZoneSet;
    using Zone = cdd_t;

    static ZoneSet emptySet(bool allowOverlap, dbm::cindex_t) { return ZoneSet(allowOverlap); }
    static bool isEmpty(const ZoneSet& set) { return !set.hasTable() || set.table()->count == 0; }
    static Zone toZone(dbm::fed_t& zone);
    static bool isEmpty(const Zone& zone) { return zone.handle() == FALSE; }
    static void removeCovered(Zone& zone, const ZoneSet& set) { zone = diagramAndNot(zone, set.table()->all); }
    static void insert(ZoneSet& set, std::uint64_t key, Zone& zone) { ActionZoneTable::addZone(set, key, zone); }
    static bool findSlot(const ZoneSet& set, const std::function<bool(std::uint64_t)>& test,
                         dbm::cindex_t dimension, dbm::fed_t& zone);
    static dbm::fed_t unionOf(const ZoneSet& set, dbm::cindex_t dimension);
    static void forEachSlot(const ZoneSet& set, dbm::cindex_t dimension,
                            const std::function<void(std::uint64_t, dbm::fed_t)>& f);
    static constexpr char waitingSeparator = ' ';
};

// An opponent's zone recorded for an action and not yet merged into its zone set.
struct QueuedMove
{
    std::uint64_t action;
    dbm::fed_t zone;
};

template <typename Store>
struct StrategyEntry
{
    using ZoneSet = typename Store::ZoneSet;

    // The zone set of the side, with the queue of the opponent's side merged in first.
    ZoneSet& settled(bool winning)
    {
        if (winning)
            return winningMoves;
        if (!queuedCounter.empty()) {
            for (QueuedMove& move : queuedCounter) {
                typename Store::Zone zone = Store::toZone(move.zone);
                Store::insert(counterMoves, move.action, zone);
            }
            std::vector<QueuedMove>().swap(queuedCounter);
        }
        return counterMoves;
    }

    StrategyEntry* next;
    std::uint32_t hash;
    std::uint64_t locationKey;
    std::uint64_t integerKey;
    ZoneSet winningMoves;
    ZoneSet counterMoves;
    std::vector<QueuedMove> queuedCounter;
};

template <typename Store>
struct StrategyTable
{
    using Entry = StrategyEntry<Store>;

    StrategyTable();
    StrategyTable(const StrategyTable&) = delete;
    StrategyTable& operator=(const StrategyTable&) = delete;
    // The entries must have been freed (StoredStrategy releases their keys first).
    ~StrategyTable() { deleteBucketArray(buckets); }

    Entry*& bucket(std::uint32_t hash) const noexcept { return buckets[hash & mask]; }
    void swap(StrategyTable& other) noexcept;
    // Calls f on every entry, bucket by bucket, along each chain.
    template <typename F>
    void forEach(F&& f) const;

    std::uint64_t count = 0;
    std::uint32_t mask = 255;
    std::uint32_t shift = 0;
    bool growable = true;
    Entry** buckets;
};

template <typename Store>
class StoredStrategy : public Strategy
{
public:
    using ZoneSet = typename Store::ZoneSet;
    using Entry = StrategyEntry<Store>;
    using Table = StrategyTable<Store>;

    ~StoredStrategy() override;

    void restrictToWait(SymbolicState& state, const std::int32_t* clockConstants) override;
    void waitPredecessors(const SymbolicState& state, dbm::fed_t& zones, const std::int32_t* clockConstants) override;
    bool restrictToAction(SymbolicState& state, const Edge* const* transition) override;
    bool restrictToOpponentAction(SymbolicState& state, const Edge* const* transition) override;
    bool cooperativeStretch(const ConcreteState& state, double& upper) override;
    void addClockConstraints(ExtrapolationInfo& bounds) const override;
    bool getActionDelayRange(const ConcreteState& state, const Edge* edge, double& lower, double& upper) override;
    bool getMoveWindow(const ConcreteState& state, double& lower, double& upper) override;
    void forEachMoveWindow(const ConcreteState& state,
                           const std::function<void(const Edge* const*, double, double)>& f) override;

    void addZone(std::uint64_t locationKey, std::uint64_t integerKey, std::uint32_t hash, dbm::fed_t& zone,
                 std::uint64_t action, bool toWinningMoves) override;
    bool recordsCounterZone(std::uint64_t locationKey, std::uint64_t integerKey,
                            std::uint32_t hash) const override;
    void clearZones(bool winning) override;
    void clearAllZones() override;
    void swapTables() override;

    std::uint64_t entryCount() const noexcept override { return current.count; }
    std::uint64_t bucketCount() const noexcept override { return std::uint64_t{current.mask} + 1; }
    bool isSwapped() const noexcept { return swapped; }

    // The entry of the discrete state in the current table, or null. Reading one of its zone
    // sets takes Entry::settled (the entry's queues are merged there).
    Entry* findEntry(const DiscreteState& state) const { return findEntry(current, discreteHash(state), state); }

protected:
    void printTable(std::ostream& out, bool fromOther) const override;

    StoredStrategy(std::shared_ptr<MolvStateSet> stateSet, std::shared_ptr<storage::DiscreteStorage> discreteStorage,
                   std::shared_ptr<System> system, bool allowOverlap, std::uint8_t strategyMode, bool isBuchiGame)
        : Strategy(std::move(stateSet), std::move(discreteStorage), std::move(system), allowOverlap, strategyMode,
                   isBuchiGame)
    {
    }

private:
    // The entries whose zones the zone queries and the concrete choice read for a discrete
    // state: the current table's and, for a won cooperative query with a cooperative part,
    // the other table's. The two tables then hold the two parts of one strategy (the
    // cooperative part records only what the controller's own part does not cover, so they
    // never overlap) and both are played, as the text shows both. Null where a table has no
    // entry.
    using ServedEntries = std::array<Entry*, 2>;
    ServedEntries servedEntries(const DiscreteState& state) const;
    bool servesBothTables() const noexcept { return isCooperativeQuery && hasCooperativePart && isWinning; }
    // Where the cooperative part plans moves for the discrete state: the union of the zones
    // of the entry's `winningMoves` in the table recorded while the tables were swapped; false
    // (and nothing) when no cooperative part is served or it plans nothing there.
    bool cooperativeZones(const DiscreteState& state, Entry*& entry, dbm::fed_t& planned) const;

    Entry* findEntry(const Table& table, std::uint32_t hash, std::uint64_t locationKey,
                     std::uint64_t integerKey) const;
    Entry* findEntry(const Table& table, std::uint32_t hash, const DiscreteState& state) const;
    Entry* newEntry(std::uint32_t hash, std::uint64_t locationKey, std::uint64_t integerKey);
    void freeEntries(Table& table);
    // The zone of the first slot of the state's zone set whose key passes the test.
    bool findZone(const ZoneSet& set, const std::function<bool(std::uint64_t)>& test, dbm::fed_t& zone) const;
    // The union, over the served entries, of the zone of the first slot of `winningMoves`
    // (winning) or `counterMoves` whose key passes the test; false when no entry has one.
    bool findServedZone(const ServedEntries& entries, bool winning, const std::function<bool(std::uint64_t)>& test,
                        dbm::fed_t& zone) const;
    // Calls f(key, zone) for every action of the served entries' `winningMoves` (winning) or
    // `counterMoves`, in slot order (the current table's first), an action of both entries
    // once with the union of its zones.
    void forEachServedSlot(const ServedEntries& entries, bool winning,
                           const std::function<void(std::uint64_t, dbm::fed_t)>& f) const;
    // The zones where the strategy lets the state wait, and those where it moves and does not
    // wait (where a play moves at once). False when the strategy never lets the state wait.
    bool waitingAndMoving(const SymbolicState& state, dbm::fed_t& waiting, dbm::fed_t& moving) const;

    bool swapped = false;
    Table current;
    Table other;
};

class FedStrategy final : public StoredStrategy<FederationStore>
{
public:
    FedStrategy(std::shared_ptr<MolvStateSet> stateSet, std::shared_ptr<storage::DiscreteStorage> discreteStorage,
       std::shared_ptr<System> system, bool allowOverlap, std::uint8_t strategyMode, bool isBuchiGame)
        : StoredStrategy(std::move(stateSet), std::move(discreteStorage), std::move(system), allowOverlap,
                         strategyMode, isBuchiGame)
    {
    }
};

class CDDStrategy final : public StoredStrategy<DiagramStore>
{
public:
    CDDStrategy(std::shared_ptr<MolvStateSet> stateSet, std::shared_ptr<storage::DiscreteStorage> discreteStorage,
       std::shared_ptr<System> system, bool allowOverlap, std::uint8_t strategyMode, bool isBuchiGame)
        : StoredStrategy(std::move(stateSet), std::move(discreteStorage), std::move(system), allowOverlap,
                         strategyMode, isBuchiGame)
    {
    }
};

template <typename Store>
template <typename F>
void StrategyTable<Store>::forEach(F&& f) const
{
    for (std::uint64_t b = 0; b <= mask; ++b)
        for (Entry* e = buckets[b]; e != nullptr; e = e->next)
            f(*e);
}

}  // namespace molv

#endif
