#ifndef VASKEL_GAMES_ACTION_ZONE_TABLE_H
#define VASKEL_GAMES_ACTION_ZONE_TABLE_H

// The zone sets of the diagram-based game strategy: for one discrete state, the zones (as
// clock difference diagrams) in which each action is part of the strategy, keyed by action
// (0 waiting, otherwise the key of an interned transition, see action_keys.h).
//
// `ActionZoneSet` is one word, like dbm::keyed_fed_t:
// - odd (empty form): no table yet; bit 1 holds `allowOverlap`;
// - even: a pointer to a reference-counted `ActionZoneTable`, copied before it changes
//   while another set shares it.
// Copies share the table; the destructor drops the reference and destroys the table with the
// last one.
//
// Insertion rules: a zone keeps only what the union of the table's earlier zones does not
// cover, except under a transition key when `allowOverlap` is set; waiting therefore never
// overlaps an action, and without `allowOverlap` no two zones overlap. Within one table a
// key occurs at most once. Diagrams are reduced after every combination.
//
// The diagram package is process-wide and single-threaded; every diagram here must be gone
// before the package is stopped.

#include "cdd/cdd.h"
#include "dbm/fed.h"

#include <cstdint>
#include <memory>

namespace molv {

struct ActionZoneEntry
{
    std::uint64_t key;
    cdd_t zone;
};

class ActionZoneSet;

struct ActionZoneTable
{
    std::uint32_t refCount = 1;
    // The union of every zone ever added (what the disjointness test subtracts).
    cdd_t all;
    std::uint64_t count = 0;
    // Slot count minus one; slot counts are powers of two.
    std::uint32_t mask = 1;
    bool allowOverlap = false;
    std::unique_ptr<ActionZoneEntry*[]> slots;

    std::uint64_t capacity() const noexcept { return std::uint64_t{mask} + 1; }

    // Adds the diagram under the key to the set, making the set's table unshared first (a
    // fresh table from the empty form, a clone of a shared one); `zone` is consumed when
    // something was added and left as it was otherwise. Starts the diagram package when it
    // is not running.
    static void addZone(ActionZoneSet& set, std::uint64_t key, cdd_t& zone);
    // A new table with two slots.
    static ActionZoneTable* create(bool allowOverlap);
    // Inserts by the rules above; true when the table is then more than three quarters full.
    static bool insert(ActionZoneTable* table, std::uint64_t key, cdd_t& zone);
    // The table with twice the slots, entries moved; the old table is freed.
    static ActionZoneTable* grow(ActionZoneTable* table);
    // An unshared copy sharing the diagrams; the copied table loses one reference.
    static ActionZoneTable* clone(ActionZoneTable* table);
    // Frees a table whose last reference was dropped.
    static void destroy(ActionZoneTable* table);
};

class ActionZoneSet
{
public:
    explicit ActionZoneSet(bool allowOverlap = false) noexcept : word(emptyWord(allowOverlap)) {}
    ActionZoneSet(const ActionZoneSet& other) noexcept;
    ActionZoneSet& operator=(const ActionZoneSet& other) noexcept;
    ~ActionZoneSet() { release(); }

    bool hasTable() const noexcept { return (word & 1) == 0; }
    bool isEmpty() const noexcept { return !hasTable(); }
    // Table form only.
    ActionZoneTable* table() const noexcept { return reinterpret_cast<ActionZoneTable*>(word); }
    bool allowsOverlap() const noexcept { return hasTable() ? table()->allowOverlap : (word & 2) != 0; }
    // Drops the table; the set returns to its empty form.
    void clear() noexcept;

private:
    friend struct ActionZoneTable;
    static std::uintptr_t emptyWord(bool allowOverlap) noexcept { return allowOverlap ? 3 : 1; }
    void release() noexcept;

    std::uintptr_t word;
};

// Starts the diagram package when it is not running (silently, no collection or rehash
// reports; it then runs until the process ends) and adds what is missing of `boolLevels` boolean levels, `clocks` clocks
// (reference clock included) and `terminals` extra terminals.
void ensureDiagramPackage(std::int32_t boolLevels, std::int32_t clocks, std::int32_t terminals);

// The diagram as a federation of the dimension (at most the package's clock count); the
// diagram is consumed (false afterwards).
dbm::fed_t diagramToFed(cdd_t& diagram, dbm::cindex_t dimension);
// An entry's zone as a federation of the dimension; the entry keeps its diagram.
dbm::fed_t actionZoneToFed(const ActionZoneEntry& entry, dbm::cindex_t dimension);
// The union of the federation's zones as one reduced diagram.
cdd_t fedToDiagram(const dbm::fed_t& fed);

// Reduced disjunction and conjunction with negated right operand, the combinations the
// tables use (valid handles in, referenced results out).
cdd_t diagramOr(const cdd_t& a, const cdd_t& b);
cdd_t diagramAndNot(const cdd_t& a, const cdd_t& b);

}  // namespace molv

#endif
