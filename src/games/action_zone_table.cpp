/*
 * Stores, per move key, the zone in which the move applies, as a clock difference diagram in an
 * open-addressed hash table. An ActionZoneSet is one word, either a table pointer or an empty
 * marker with the overlap flag; copies share the table by reference count, and addZone() clones a
 * shared table before changing it. Each table also keeps the union of its zones, from which
 * insert() works out what is new. The conversions at the end translate between diagrams and
 * federations.
 */
#include "games/action_zone_table.h"

#include "base/exceptions.h"
#include "dbm/zone.h"

#include <cassert>
#include <cstdlib>
#include <vector>

namespace molv {

namespace {

// A referenced diagram of an operation's result. The package reports its errors itself
// ("CDD Error: <code>") and answers the null handle; a strategy built on that would be
// wrong, so the operation fails instead.
cdd_t hold(cdd_handle_t h)
{
    if (dd_isNull(h))
        throw RuntimeException("Clock difference diagram operation failed");
    return cdd_t::fromNode(h);
}

cdd_t reduced(const cdd_t& d) { return hold(dd_reduce(d.handle())); }

cdd_t falseDiagram() { return cdd_t::fromNode(FALSE); }

bool isFalse(const cdd_t& d) { return d.handle() == FALSE; }

// Starts the package silently when it is not running. The package lives until the process
// ends; it is stopped then, so that its pages go back before the process's own memory is
// torn down (diagram handles destroyed after that are harmless).
void startPackage()
{
    if (dd_isRunning())
        return;
    dd_init(64, 10000, 10000);
    dd_setPreGcHook(nullptr);
    dd_setGcReportHook(nullptr);
    dd_setRehashReportHook(nullptr);
    // A static initialiser runs once, so the exit handler is registered a single time even if the
    // package is started again.
    static const bool stopsAtExit = std::atexit([] { dd_done(); }) == 0;
    (void)stopsAtExit;
}

// Linear probing: returns the slot holding the key, or the free slot where it belongs. With mask
// 3, key 7 starts at slot 3 and goes on at slot 0. The search ends only if a slot is free, which
// the growth after insert() ensures.
ActionZoneEntry** probe(ActionZoneTable* table, std::uint64_t key)
{
    std::uint64_t index = key & table->mask;
    while (table->slots[index] != nullptr && table->slots[index]->key != key)
        index = (index + 1) & table->mask;
    return &table->slots[index];
}

ActionZoneTable* newTable(std::uint32_t mask, bool allowOverlap, std::uint64_t count)
{
    auto* table = new ActionZoneTable;
    // The mask must be a power of two minus one, since it is used to cut keys down to slot
    // indices.
    table->mask = mask;
    table->allowOverlap = allowOverlap;
    table->count = count;
    // Widening before the addition keeps mask + 1 from wrapping, and the trailing parentheses set
    // every slot to null, which probe() reads as free.
    table->slots.reset(new ActionZoneEntry*[std::uint64_t{mask} + 1]());
    return table;
}

}  // namespace

cdd_t diagramOr(const cdd_t& a, const cdd_t& b)
{
    // a or b = not (not a and not b); the negation bit is free.
    const cdd_t conjunction = hold(dd_apply(a.handle() ^ 1, b.handle() ^ 1, CDD_AND));
    return reduced(hold(conjunction.handle() ^ 1));
}

cdd_t diagramAndNot(const cdd_t& a, const cdd_t& b)
{
    // Flipping the lowest bit of a handle negates its diagram. The result is reduced so that
    // insert() can recognise an empty difference by its handle.
    return reduced(hold(dd_apply(a.handle(), b.handle() ^ 1, CDD_AND)));
}

// --- ActionZoneSet ---------------------------------------------------------------------------

ActionZoneSet::ActionZoneSet(const ActionZoneSet& other) noexcept : word(other.word)
{
    if (hasTable())
        ++table()->refCount;
}

ActionZoneSet& ActionZoneSet::operator=(const ActionZoneSet& other) noexcept
{
    // The new reference is counted before the old one is dropped; otherwise assigning a set to
    // itself could destroy its own table.
    if (other.hasTable())
        ++other.table()->refCount;
    release();
    word = other.word;
    return *this;
}

// Leaves the word as it is, so whoever goes on using the set must store a new one, as clear() and
// the assignment do.
void ActionZoneSet::release() noexcept
{
    if (hasTable() && --table()->refCount == 0)
        ActionZoneTable::destroy(table());
}

void ActionZoneSet::clear() noexcept
{
    // The flag may live in the table that release() destroys, so it is read first.
    const bool overlap = allowsOverlap();
    release();
    word = emptyWord(overlap);
}

// --- ActionZoneTable -------------------------------------------------------------------------

ActionZoneTable* ActionZoneTable::create(bool allowOverlap)
{
    ActionZoneTable* table = newTable(1, allowOverlap, 0);
    table->all = falseDiagram();
    return table;
}

void ActionZoneTable::destroy(ActionZoneTable* table)
{
    for (std::uint64_t k = 0; k < table->capacity(); ++k)
        delete table->slots[k];
    delete table;
}

// Gives the caller a private copy and takes its reference off the old table. The mask is the same,
// so every entry can keep its slot index.
ActionZoneTable* ActionZoneTable::clone(ActionZoneTable* table)
{
    ActionZoneTable* copy = newTable(table->mask, table->allowOverlap, table->count);
    copy->all = table->all;
    for (std::uint64_t k = 0; k < table->capacity(); ++k) {
        const ActionZoneEntry* entry = table->slots[k];
        if (entry != nullptr)
            copy->slots[k] = new ActionZoneEntry{entry->key, entry->zone};
    }
    // Another holder remains, because addZone() clones only shared tables; the count cannot drop
    // to zero here.
    --table->refCount;
    return copy;
}

ActionZoneTable* ActionZoneTable::grow(ActionZoneTable* table)
{
    // Masks run 1, 3, 7 and so on, which doubles the capacity each time.
    ActionZoneTable* grown = newTable(2 * table->mask + 1, table->allowOverlap, table->count);
    grown->refCount = 1;
    grown->all = std::move(table->all);
    table->all = falseDiagram();
    for (std::uint64_t k = 0; k < table->capacity(); ++k) {
        ActionZoneEntry* entry = table->slots[k];
        // Entries are moved, not copied, and need a new probe: key 2 sits at slot 0 under mask 1
        // but at slot 2 under mask 3. Clearing the old slot keeps destroy() from deleting the
        // moved entry.
        if (entry != nullptr)
            *probe(grown, entry->key) = entry;
        table->slots[k] = nullptr;
    }
    destroy(table);
    return grown;
}

// Adds the zone under the key and returns true when the table must grow. The table must not be
// shared. If nothing is new the zone is left as it is; otherwise it is set to false.
bool ActionZoneTable::insert(ActionZoneTable* table, std::uint64_t key, cdd_t& zone)
{
    // Without overlap, and for the waiting key 0 in either mode, only the part outside the union
    // so far is stored, so what came first keeps its ground. Other keys with overlap store the
    // whole zone.
    const cdd_t added = table->allowOverlap && key != 0 ? reduced(zone) : diagramAndNot(zone, table->all);
    if (isFalse(added))
        return false;
    table->all = diagramOr(table->all, zone);
    zone = falseDiagram();

    ActionZoneEntry** slot = probe(table, key);
    if (*slot == nullptr) {
        *slot = new ActionZoneEntry{key, added};
        ++table->count;
    } else {
        (*slot)->zone = diagramOr((*slot)->zone, added);
    }
    // Growth starts above three quarters: with 2 slots, one entry gives 4 > 6, which is false, and
    // two give 8 > 6, which is true.
    return table->count * 4 > 3 * table->capacity();
}

void ActionZoneTable::addZone(ActionZoneSet& set, std::uint64_t key, cdd_t& zone)
{
    // The package has to run before the first diagram operation, which is the reduction on the
    // next line.
    startPackage();
    zone = reduced(zone);
    if (!set.hasTable()) {
        set.word = reinterpret_cast<std::uintptr_t>(create(set.allowsOverlap()));
    } else if (set.table()->refCount != 1) {
        // Other sets still read this table, so the change goes into a private copy.
        set.word = reinterpret_cast<std::uintptr_t>(clone(set.table()));
    }
    if (insert(set.table(), key, zone))
        set.word = reinterpret_cast<std::uintptr_t>(grow(set.table()));
}

// --- Package and conversions -----------------------------------------------------------------

void ensureDiagramPackage(std::int32_t boolLevels, std::int32_t clocks, std::int32_t terminals)
{
    startPackage();
    // Levels, clocks and terminals are only ever added, so repeated calls with smaller numbers
    // change nothing.
    if (dd_boolLevelCount() < boolLevels)
        dd_addBoolLevels(boolLevels - dd_boolLevelCount());
    if (dd_clockCount() < clocks)
        dd_addClocks(clocks - dd_clockCount());
    if (dd_terminalCount() < terminals)
        dd_addTerminals(terminals - dd_terminalCount());
}

// Takes the diagram apart one zone per turn until nothing is left, and collects the zones. The
// argument is used up: it is false on return, also after the early exit.
dbm::fed_t diagramToFed(cdd_t& diagram, dbm::cindex_t dimension)
{
    assert(dimension <= static_cast<dbm::cindex_t>(dd_clockCount()) || isFalse(diagram));
    dbm::fed_t result(dimension);
    std::vector<dbm::raw_t> bounds(std::size_t{dimension} * dimension);
    while (!isFalse(diagram)) {
        cdd_t rest = hold(dd_extractZone(diagram.handle(), bounds.data(), dimension));
        if (bounds[0] == -1)  // no valuation with non-negative clocks is left
            break;
        diagram = reduced(rest);
        result.unionWithZone(dbm::zone_t(bounds.data(), dimension));
    }
    diagram = falseDiagram();
    return result;
}

dbm::fed_t actionZoneToFed(const ActionZoneEntry& entry, dbm::cindex_t dimension)
{
    // The conversion empties its argument, so it works on a copy and the entry keeps its zone.
    cdd_t copy = entry.zone;
    return diagramToFed(copy, dimension);
}

cdd_t fedToDiagram(const dbm::fed_t& fed)
{
    // The union starts from false, so an empty federation gives the false diagram.
    cdd_t result = falseDiagram();
    for (const dbm::zone_t& zone : fed)
        result = diagramOr(result, hold(dd_fromZone(zone.bounds(), zone.dimension())));
    return result;
}

}  // namespace molv
