/*
 * Records zones per discrete state and action in chained hash tables, and answers zone, delay and
 * text queries from them. addZone writes to the current table only; swapTables exchanges it with
 * the other one, so that a cooperative part is recorded beside the earlier moves. Queries hash the
 * state, fetch its entry from the current table and, where both are served, from the other, then
 * join the zones found. Zones of the opponent's side are queued on their entry when recorded, and
 * the queries that can read that side go through settled(). The two stores supply the slot
 * operations, the diagram one converting back to federations on reading.
 */
#include "games/strategy_stores.h"

#include "base/hash_table.h"
#include "base/time_stepping.h"
#include "dbm/dbm.h"
#include "dbm/zone.h"
#include "games/action_keys.h"
#include "games/discrete_hash.h"
#include "games/waiting_zones.h"
#include "model/expressions/extrapolation_info.h"
#include "model/states/concrete_state.h"
#include "model/states/symbolic_state.h"
#include "model/system/clock_access.h"
#include "model/system/edge.h"
#include "model/system/edge_vector.h"
#include "model/system/system.h"
#include "pipeline/stage_support.h"
#include "storage/discrete_storage.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>
#include <ostream>
#include <type_traits>
#include <vector>

namespace molv {

namespace {

// Tables stop doubling at this mask (2^26 buckets).
constexpr std::uint32_t LARGEST_MASK = 0x3ffffff;

// The zones in the same order, in a list that no other federation shares.
dbm::fed_t listOfItsOwn(const dbm::fed_t& zones)
{
    // Each copy of a shared list reverses it: the second restores the order.
    dbm::fed_t own = zones;
    own.makeUnique();
    // Sharing the list once more makes the next makeUnique copy it again: zones A, B, C become C,
    // B, A in the first copy and A, B, C in the second.
    const dbm::fed_t reversed = own;
    own.makeUnique();
    return own;
}

}  // namespace

// --- StrategyTable -------------------------------------------------------------------------

template <typename Store>
StrategyTable<Store>::StrategyTable() : buckets(newBucketArray<Entry>(std::uint64_t{mask} + 1))
{
}

// Entries stay where they are in memory; only the table fields change hands. Mask and shift
// describe the bucket array and the growth limit, so they must travel with it.
template <typename Store>
void StrategyTable<Store>::swap(StrategyTable& other) noexcept
{
    std::swap(count, other.count);
    std::swap(mask, other.mask);
    std::swap(shift, other.shift);
    std::swap(growable, other.growable);
    std::swap(buckets, other.buckets);
}

// --- Stores --------------------------------------------------------------------------------

bool FederationStore::findSlot(const ZoneSet& set, const std::function<bool(std::uint64_t)>& test,
                               dbm::cindex_t, dbm::fed_t& zone)
{
    // A set without a table has no slots; the caller's zone is then left untouched, as it is when
    // no key passes.
    if (!set.hasTable())
        return false;
    const auto* table = set.table();
    for (std::uint64_t k = 0; k < table->capacity(); ++k) {
        // Slots can be null. The scan ends at the first key that passes, so a test that accepts
        // several keys yields the zone of the first in slot order only.
        const dbm::keyed_fed_t::entry_t* entry = table->slots()[k];
        if (entry != nullptr && test(entry->key)) {
            zone = entry->fed;
            return true;
        }
    }
    return false;
}

// Starts from an empty federation of the right dimension, so a set without a table gives an empty
// result that can still be joined or subtracted.
dbm::fed_t FederationStore::unionOf(const ZoneSet& set, dbm::cindex_t dimension)
{
    dbm::fed_t all(dimension);
    forEachSlot(set, dimension, [&all](std::uint64_t, const dbm::fed_t& zone) { all.unionWith(zone); });
    return all;
}

// The diagram package must be set up before this runs; addZone sees to that with
// ensureDiagramPackage.
DiagramStore::Zone DiagramStore::toZone(dbm::fed_t& zone)
{
    return fedToDiagram(zone);
}

bool DiagramStore::findSlot(const ZoneSet& set, const std::function<bool(std::uint64_t)>& test,
                            dbm::cindex_t dimension, dbm::fed_t& zone)
{
    if (!set.hasTable())
        return false;
    const ActionZoneTable* table = set.table();
    for (std::uint64_t k = 0; k < table->capacity(); ++k) {
        const ActionZoneEntry* entry = table->slots[k];
        if (entry != nullptr && test(entry->key)) {
            // Only the matching slot is converted, so the cost of turning a diagram into a
            // federation is paid once per lookup.
            zone = actionZoneToFed(*entry, dimension);
            return true;
        }
    }
    return false;
}

dbm::fed_t DiagramStore::unionOf(const ZoneSet& set, dbm::cindex_t dimension)
{
    dbm::fed_t all(dimension);
    forEachSlot(set, dimension, [&all](std::uint64_t, const dbm::fed_t& zone) { all.unionWith(zone); });
    return all;
}

// The callback receives its federation by value, so printTable can reduce it and forEachServedSlot
// can move it without changing the stored set.
void FederationStore::forEachSlot(const ZoneSet& set, dbm::cindex_t,
                                  const std::function<void(std::uint64_t, dbm::fed_t)>& f)
{
    if (!set.hasTable())
        return;
    const auto* table = set.table();
    for (std::uint64_t k = 0; k < table->capacity(); ++k)
        if (const dbm::keyed_fed_t::entry_t* entry = table->slots()[k])
            f(entry->key, entry->fed);
}

void DiagramStore::forEachSlot(const ZoneSet& set, dbm::cindex_t dimension,
                               const std::function<void(std::uint64_t, dbm::fed_t)>& f)
{
    if (!set.hasTable())
        return;
    const ActionZoneTable* table = set.table();
    // Every occupied slot is converted from its diagram, which makes a full walk dearer here than
    // in the federation store.
    for (std::uint64_t k = 0; k < table->capacity(); ++k)
        if (const ActionZoneEntry* entry = table->slots[k])
            f(entry->key, actionZoneToFed(*entry, dimension));
}

// --- StoredStrategy: entries ---------------------------------------------------------------

template <typename Store>
StoredStrategy<Store>::~StoredStrategy()
{
    // Both tables hold retained keys, whichever is current, so both are emptied while the base
    // class still owns the discrete storage.
    freeEntries(current);
    freeEntries(other);
}

template <typename Store>
void StoredStrategy<Store>::freeEntries(Table& table)
{
    // The mask is the last bucket index, hence the inclusive bound: mask 255 means 256 buckets.
    for (std::uint64_t b = 0; b <= table.mask; ++b) {
        for (Entry* e = table.buckets[b]; e != nullptr;) {
            // The link is read before the entry is deleted.
            Entry* following = e->next;
            // Gives back the references that newEntry took on the two keys.
            discreteStorage->releaseLocations(e->locationKey);
            discreteStorage->releaseVariables(e->integerKey);
            delete e;
            e = following;
        }
        table.buckets[b] = nullptr;
    }
    table.count = 0;
}

// Compares keys, not contents, which suits addZone because its caller already has the storage
// keys. Entries with different hashes can share a bucket, so the hash is checked as well.
template <typename Store>
typename StoredStrategy<Store>::Entry* StoredStrategy<Store>::findEntry(const Table& table, std::uint32_t hash,
                                                                       std::uint64_t locationKey,
                                                                       std::uint64_t integerKey) const
{
    for (Entry* e = table.bucket(hash); e != nullptr; e = e->next)
        if (e->hash == hash && e->locationKey == locationKey && e->integerKey == integerKey)
            return e;
    return nullptr;
}

// For queries that start from a state and have no keys: the contents are compared through the
// discrete storage, and the stored hash rules out most strangers in the chain first.
template <typename Store>
typename StoredStrategy<Store>::Entry* StoredStrategy<Store>::findEntry(const Table& table, std::uint32_t hash,
                                                                       const DiscreteState& state) const
{
    for (Entry* e = table.bucket(hash); e != nullptr; e = e->next)
        if (e->hash == hash && matchesDiscreteState(e->locationKey, e->integerKey, state))
            return e;
    return nullptr;
}

template <typename Store>
typename StoredStrategy<Store>::ServedEntries StoredStrategy<Store>::servedEntries(const DiscreteState& state) const
{
    // This must be the same hash that callers passed to addZone, or the entry would be sought in
    // the wrong chain. Slot 0 of the result is the current table's entry and slot 1 the other's;
    // either may be null.
    const std::uint32_t hash = discreteHash(state);
    return {findEntry(current, hash, state), servesBothTables() ? findEntry(other, hash, state) : nullptr};
}

template <typename Store>
typename StoredStrategy<Store>::Entry* StoredStrategy<Store>::newEntry(std::uint32_t hash, std::uint64_t locationKey,
                                                                      std::uint64_t integerKey)
{
    // A reference to the bucket head, so the new entry goes to the front of its chain. The caller
    // must have checked that no entry exists, and it also raises the count.
    Entry*& head = current.bucket(hash);
    auto* entry = new Entry{head,
                            hash,
                            discreteStorage->retainLocations(locationKey),
                            discreteStorage->retainVariables(integerKey),
                            Store::emptySet(allowOverlap, dimension()),
                            Store::emptySet(allowOverlap, dimension()),
                            {}};
    head = entry;
    return entry;
}

template <typename Store>
void StoredStrategy<Store>::addZone(std::uint64_t locationKey, std::uint64_t integerKey, std::uint32_t hash,
                                    dbm::fed_t& zone, std::uint64_t action, bool toWinningMoves)
{
    if (zone.isEmpty())
        return;
    if (swapped && !toWinningMoves)
        return;
    // The ceilings depend on the stored zones, so they are dropped before a change and made again
    // at the next concrete choice.
    ceilings.clear();
    // Has to precede toZone and the creation of empty sets, which work on diagrams in this
    // variant.
    if constexpr (std::is_same_v<Store, DiagramStore>)
        ensureDiagramPackage(0, static_cast<std::int32_t>(dimension()), 0);

    // Stays empty for the opponent's side; whether it holds a value decides below which side of
    // the entry is written, and spares that side the conversion.
    std::optional<typename Store::Zone> added;
    if (toWinningMoves) {
        added.emplace(Store::toZone(zone));
        if (swapped) {
            // While swapped, the other table holds what was recorded before. If its winning moves
            // cover x <= 5 and x <= 8 arrives, only 5 < x <= 8 is inserted. The return comes
            // before the entry is looked up or created, so a fully covered zone leaves no trace in
            // the current table.
            const Entry* recorded = findEntry(other, hash, locationKey, integerKey);
            if (recorded != nullptr && !Store::isEmpty(recorded->winningMoves)) {
                Store::removeCovered(*added, recorded->winningMoves);
                if (Store::isEmpty(*added))
                    return;
            }
        }
    }

    Entry* entry = findEntry(current, hash, locationKey, integerKey);
    const bool created = entry == nullptr;
    if (created)
        entry = newEntry(hash, locationKey, integerKey);
    // The queue gets a list of its own because the caller keeps the zone it passed and may go on
    // changing it.
    if (added)
        Store::insert(entry->winningMoves, action, *added);
    else if (keepsCounterMoves)
        entry->queuedCounter.push_back({action, listOfItsOwn(zone)});

    // Only a new entry is counted, and it is counted even when the table can no longer grow. With
    // mask 255 and shift 0, the 256th entry triggers the rehash. Rehashing updates the mask; once
    // that reaches LARGEST_MASK, growth stops and chains just get longer.
    if (created && ++current.count > (current.mask >> current.shift) && current.growable) {
        rehashSinglyLinked(&current.buckets, &current.mask);
        current.growable = current.mask < LARGEST_MASK;
    }
}

template <typename Store>
bool StoredStrategy<Store>::recordsCounterZone(std::uint64_t locationKey, std::uint64_t integerKey,
                                               std::uint32_t hash) const
{
    // Has to agree with addZone: when counter moves are not kept, the first zone still matters
    // because it creates the entry, and later ones change nothing.
    return !swapped && (keepsCounterMoves || findEntry(current, hash, locationKey, integerKey) == nullptr);
}

template <typename Store>
void StoredStrategy<Store>::clearZones(bool winning)
{
    ceilings.clear();
    // Entries keep their place, their keys and the table's count; only the zone sets are replaced.
    current.forEach([&](Entry& e) {
        ZoneSet& set = winning ? e.winningMoves : e.counterMoves;
        set = Store::emptySet(allowOverlap, dimension());
        // Queued zones belong to the opponent's side and must go with counterMoves. Swapping with
        // an empty vector also gives up the memory, which clear() would keep.
        if (!winning)
            std::vector<QueuedMove>().swap(e.queuedCounter);
    });
}

template <typename Store>
void StoredStrategy<Store>::clearAllZones()
{
    ceilings.clear();
    // Reaches the current table only; zones in the other one stay until the tables are swapped.
    current.forEach([&](Entry& e) {
        e.winningMoves = Store::emptySet(allowOverlap, dimension());
        e.counterMoves = Store::emptySet(allowOverlap, dimension());
        std::vector<QueuedMove>().swap(e.queuedCounter);
    });
}

template <typename Store>
void StoredStrategy<Store>::swapTables()
{
    // A second call restores the former arrangement, since both the tables and the flag flip back,
    // but hasCooperativePart stays set from the first call on.
    current.swap(other);
    swapped = !swapped;
    hasCooperativePart = true;
    ceilings.clear();
}

// --- StoredStrategy: zone queries ----------------------------------------------------------

template <typename Store>
bool StoredStrategy<Store>::findZone(const ZoneSet& set, const std::function<bool(std::uint64_t)>& test,
                                     dbm::fed_t& zone) const
{
    // The emptiness test comes first and spares the slot scan; on false the caller's zone is not
    // written.
    return !Store::isEmpty(set) && Store::findSlot(set, test, dimension(), zone);
}

template <typename Store>
bool StoredStrategy<Store>::findServedZone(const ServedEntries& entries, bool winning,
                                           const std::function<bool(std::uint64_t)>& test, dbm::fed_t& zone) const
{
    // Cleared first, so a false result leaves an empty federation of the right dimension.
    // Otherwise the zone is the union over the served tables: the action counts as allowed where
    // either one allows it.
    zone = dbm::fed_t(dimension());
    bool found = false;
    for (Entry* entry : entries) {
        dbm::fed_t part(dimension());
        if (entry != nullptr && findZone(entry->settled(winning), test, part)) {
            zone.unionWith(part);
            found = true;
        }
    }
    return found;
}

template <typename Store>
void StoredStrategy<Store>::forEachServedSlot(const ServedEntries& entries, bool winning,
                                              const std::function<void(std::uint64_t, dbm::fed_t)>& f) const
{
    // With no entry from the other table, no key can occur twice and the slots are passed straight
    // on.
    if (entries[1] == nullptr) {
        if (entries[0] != nullptr)
            Store::forEachSlot(entries[0]->settled(winning), dimension(), f);
        return;
    }
    std::vector<std::pair<std::uint64_t, dbm::fed_t>> slots;
    for (Entry* entry : entries) {
        if (entry == nullptr)
            continue;
        Store::forEachSlot(entry->settled(winning), dimension(), [&slots](std::uint64_t key, dbm::fed_t zone) {
            // A key present in both tables is reported once with the joined zone. If one holds x
            // <= 3 and the other 3 < x <= 5 for the same transition, the callback sees a single
            // zone set up to 5 instead of two calls with partial windows.
            const auto same = std::find_if(slots.begin(), slots.end(), [key](const auto& s) { return s.first == key; });
            if (same == slots.end())
                slots.emplace_back(key, std::move(zone));
            else
                same->second.unionWith(zone);
        });
    }
    for (auto& [key, zone] : slots)
        f(key, std::move(zone));
}

template <typename Store>
bool StoredStrategy<Store>::waitingAndMoving(const SymbolicState& state, dbm::fed_t& waiting,
                                             dbm::fed_t& moving) const
{
    const ServedEntries entries = servedEntries(state);
    // Without a waiting slot there is nothing to split, and both callers then leave their zones as
    // they are.
    if (!findServedZone(entries, true, [](std::uint64_t key) { return key == WAIT_ACTION; }, waiting))
        return false;
    moving = dbm::fed_t(dimension());
    for (Entry* entry : entries)
        if (entry != nullptr)
            moving.unionWith(Store::unionOf(entry->winningMoves, dimension()));
    // The union includes the waiting zones themselves, so they are taken out again. Waiting in x
    // <= 5 and a transition in 3 <= x <= 8 give moving 5 < x <= 8: where both are allowed, the
    // state counts as waiting.
    moving.subtract(waiting);
    return true;
}

template <typename Store>
void StoredStrategy<Store>::restrictToWait(SymbolicState& state, const std::int32_t* clockConstants)
{
    assert(clockConstants != nullptr);
    dbm::fed_t waiting(dimension());
    dbm::fed_t moving(dimension());
    // Where the strategy moves and does not wait, the play moves at once: time passes only
    // from the other valuations.
    if (waitingAndMoving(state, waiting, moving))
        state.getFed() = delayWhileWaiting(state.getFed(), waiting, moving, clockConstants);
}

// The backward counterpart of restrictToWait, built on the same split into waiting and moving
// valuations. The zones stay unchanged when the strategy has no waiting slot for the state.
template <typename Store>
void StoredStrategy<Store>::waitPredecessors(const SymbolicState& state, dbm::fed_t& zones,
                                             const std::int32_t* clockConstants)
{
    assert(clockConstants != nullptr);
    dbm::fed_t waiting(dimension());
    dbm::fed_t moving(dimension());
    if (waitingAndMoving(state, waiting, moving))
        zones = pastWhileWaiting(zones, waiting, moving, clockConstants);
}

template <typename Store>
void StoredStrategy<Store>::addClockConstraints(ExtrapolationInfo& bounds) const
{
    const dbm::cindex_t n = dimension();
    const auto addOf = [&](const Entry& e) {
        Store::forEachSlot(e.winningMoves, n, [&](std::uint64_t, const dbm::fed_t& zones) {
            for (const dbm::zone_t& zone : zones) {
                std::uint32_t count = 0;
                // A bit matrix in 32-bit words, row by row, whose set bits mark the bounds to
                // report. With n = 6, the pair (5, 3) has index 33, which is bit 1 of word 1.
                const std::uint32_t* minimal = zone.minGraph(&count);
                for (dbm::cindex_t i = 0; i < n; ++i)
                    for (dbm::cindex_t j = 0; j < n; ++j) {
                        const std::uint32_t at = i * n + j;
                        if (i != j && (minimal[at / 32] >> (at % 32) & 1U) != 0)
                            bounds.addConstraint({i, j, zone.bound(i, j)});
                    }
            }
        });
    };
    current.forEach(addOf);
    // Queries read the other table too when both are served, so its constants have to be included.
    if (servesBothTables())
        other.forEach(addOf);
}

template <typename Store>
bool StoredStrategy<Store>::restrictToAction(SymbolicState& state, const Edge* const* transition)
{
    // Waiting is asked for as the empty transition.
    const std::uint64_t key = transition == nullptr || *transition == nullptr ? WAIT_ACTION : actionKey(transition);
    dbm::fed_t allowed(dimension());
    // The two false results differ: with no slot for the action the state keeps its zones, while
    // an intersection that leaves nothing has already emptied them.
    if (!findServedZone(servedEntries(state), true, [key](std::uint64_t k) { return k == key; }, allowed))
        return false;
    state.getFed().intersectWith(allowed);
    return !state.getFed().isEmpty();
}

template <typename Store>
bool StoredStrategy<Store>::cooperativeZones(const DiscreteState& state, Entry*& entry, dbm::fed_t& planned) const
{
    if (!servesBothTables())
        return false;
    // The cooperative part sits in the current table while the tables are swapped and in the other
    // one afterwards. On a false result the entry may still be non-null, but planned has not been
    // written.
    entry = findEntry(swapped ? current : other, discreteHash(state), state);
    if (entry == nullptr || Store::isEmpty(entry->winningMoves))
        return false;
    planned = Store::unionOf(entry->winningMoves, dimension());
    return true;
}

template <typename Store>
bool StoredStrategy<Store>::restrictToOpponentAction(SymbolicState& state, const Edge* const* transition)
{
    Entry* entry = nullptr;
    dbm::fed_t planned(dimension());
    // Without a plan for this discrete state the opponent is not restricted, so the state passes
    // unchanged, even if its zones are empty.
    if (!cooperativeZones(state, entry, planned))
        return true;
    // Where the cooperative part plans something, the opponent takes this move only where
    // it is planned.
    const std::uint64_t key = actionKey(transition);
    dbm::fed_t move(dimension());
    // What remains in planned is where only something else is planned. With a plan over x <= 5 and
    // this move in 2 <= x <= 3, a state x <= 10 keeps 2 <= x <= 3 and 5 < x <= 10.
    if (findZone(entry->winningMoves, [key](std::uint64_t k) { return k == key; }, move))
        planned.subtract(move);
    state.getFed().subtract(planned);
    return !state.getFed().isEmpty();
}

template <typename Store>
bool StoredStrategy<Store>::cooperativeStretch(const ConcreteState& state, double& upper)
{
    Entry* entry = nullptr;
    dbm::fed_t planned(dimension());
    if (!cooperativeZones(state, entry, planned))
        return false;
    // The part ends at the bound that closes it: a strict bound's exact delay (a wait to just
    // below it would leave the opponent the rest), a closed bound's right after it (a wait to
    // it would leave the opponent the point itself).
    double lower = 0.0;
    double last = 0.0;
    double lowerBound = 0.0;
    bool lowerStrict = false;
    bool upperStrict = false;
    // A window that starts later than now means the valuation is outside the part. For a plan 2 <=
    // x <= 5, x = 3 gives a window from 0 to 2, while x = 1 gives a lower end of 1 and is refused.
    if (!planned.delayWindow(state.getClockValuesConst(), dimension(), &lower, &last, &lowerBound, &lowerStrict,
                             &upper, &upperStrict) ||
        lower != 0.0)
        return false;
    // In that example the closed bound moves the result just above 2; with x < 5 it would stay
    // exactly 2. An unbounded window is left infinite.
    if (!upperStrict && std::isfinite(upper))
        upper = base::nextDoubleUp(upper, base::strictBoundStep).value;
    return true;
}

template <typename Store>
bool StoredStrategy<Store>::getActionDelayRange(const ConcreteState& state, const Edge* edge, double& lower,
                                                double& upper)
{
    dbm::fed_t allowed(dimension());
    // The side read follows isWinning: the controller's moves for a won game, the counter moves
    // otherwise. Any transition that contains the edge matches, not just the edge alone.
    if (!findServedZone(servedEntries(state), isWinning,
                        [edge](std::uint64_t key) { return transitionHasEdge(key, edge); }, allowed))
        return false;
    return allowed.delayWindow(state.getClockValuesConst(), dimension(), &lower, &upper);
}

template <typename Store>
bool StoredStrategy<Store>::getMoveWindow(const ConcreteState& state, double& lower, double& upper)
{
    dbm::fed_t all(dimension());
    bool any = false;
    for (Entry* entry : servedEntries(state)) {
        if (entry == nullptr || Store::isEmpty(entry->settled(isWinning)))
            continue;
        // All actions are joined before the window is asked for, because one action can cover the
        // gap another leaves: waiting in x <= 3 and a move in 3 <= x <= 5 together allow something
        // up to 5.
        all.unionWith(Store::unionOf(entry->settled(isWinning), dimension()));
        any = true;
    }
    return any && all.delayWindow(state.getClockValuesConst(), dimension(), &lower, &upper);
}

template <typename Store>
void StoredStrategy<Store>::forEachMoveWindow(const ConcreteState& state,
                                              const std::function<void(const Edge* const*, double, double)>& f)
{
    forEachServedSlot(servedEntries(state), isWinning, [&](std::uint64_t key, const dbm::fed_t& zone) {
        double lower = 0.0;
        double upper = 0.0;
        // Waiting must be ruled out first, since its key stands for no transition that
        // transitionOfKey could return.
        if (key != WAIT_ACTION && zone.delayWindow(state.getClockValuesConst(), dimension(), &lower, &upper))
            f(transitionOfKey(key), lower, upper);
    });
}

// --- StoredStrategy: text ------------------------------------------------------------------

template <typename Store>
void StoredStrategy<Store>::printTable(std::ostream& out, bool fromOther) const
{
    const Table& table = fromOther ? other : current;
    // True for the current table while swapped and for the other table when not.
    const bool cooperativePart = fromOther ? !swapped : swapped;
    // One scratch state serves all entries; both parts of it are decoded anew before an entry's
    // text is written.
    pipeline::StateGuard scratch(system->newSymbolicState());
    DiscreteState& state = *scratch.get();
    table.forEach([&](Entry& e) {
        const ZoneSet& moves = e.settled(isWinning);
        if (Store::isEmpty(moves))
            return;
        discreteStorage->decodeLocations(state, e.locationKey);
        discreteStorage->decodeVariables(state, e.integerKey);
        // Made with the first zone that is printed, so an entry whose zones all turn out empty
        // writes no heading. It is built after decoding because it takes the names from the
        // decoded state.
        std::optional<SystemClockAccessor> names;
        Store::forEachSlot(moves, dimension(), [&](std::uint64_t key, dbm::fed_t zone) {
            // Merges zones to shorten the text; this works on the callback's own copy, so the
            // stored set is unaffected.
            zone.mergeReduce(0, 2);
            if (zone.isEmpty())
                return;
            if (!names) {
                out << "\nState: ";
                // The qualified call prints the discrete part alone, although the object is a
                // symbolic state.
                state.DiscreteState::print(out);
                names.emplace(*system, state);
            }
            const std::string text = zone.toString(*names, false);
            if (key == WAIT_ACTION) {
                out << "While you are in" << Store::waitingSeparator << text << ", wait.\n";
                return;
            }
            const Edge* const* transition = transitionOfKey(key);
            const bool blue = cooperativePart && !edgeVectorIsControllable(transition);
            if (blue)
                out << textColour::BLUE;
            out << "When you are in " << text << ", take transition ";
            // The edge vector ends with a null pointer. Each edge takes a line of its own, and the
            // colour is reset only after the last, so a synchronisation is coloured as a whole.
            for (const Edge* const* edge = transition; *edge != nullptr; ++edge) {
                (*edge)->print(out);
                out << "\n";
            }
            if (blue)
                out << textColour::DEFAULT;
        });
    });
}

// The member templates are defined in this source file, so other sources can link only against the
// stores instantiated here; a new store needs its own pair of lines.
template struct StrategyTable<FederationStore>;
template struct StrategyTable<DiagramStore>;
template class StoredStrategy<FederationStore>;
template class StoredStrategy<DiagramStore>;

}  // namespace molv
