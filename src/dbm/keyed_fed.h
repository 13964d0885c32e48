#ifndef VASKEL_DBM_KEYED_FED_H
#define VASKEL_DBM_KEYED_FED_H

// A table from unsigned keys to federations of one dimension that also keeps the union of
// everything ever stored in it (`all`). One machine word:
// - odd (small form): no table yet, the table is empty; bit 1 is the keep-overlaps flag and
//   the bits from 2 up hold the dimension (dimension * 4 + flag * 2 + 1);
// - even: a pointer to a reference-counted table, copied on write while shared.
//
// Federations added under a key are reduced by `all` (only what is new is stored), except
// under a non-zero key when keep-overlaps is set. Entries are never removed.
//
// The handle owns one reference: copies share the table, the destructor drops the
// reference and destroys the table with the last one.

#include "dbm/fed.h"

#include <cstdint>

namespace dbm {

class keyed_fed_t
{
public:
    struct entry_t
    {
        uint64_t key;
        fed_t fed;
    };

    // The table, followed in the same allocation by (mask + 1) slots.
    struct table_t
    {
        int32_t refCount;
        fed_t all;
        uint64_t count;
        uint32_t mask;
        bool keepOverlaps;

        entry_t** slots() { return reinterpret_cast<entry_t**>(this + 1); }
        entry_t* const* slots() const { return reinterpret_cast<entry_t* const*>(this + 1); }
        uint64_t capacity() const { return uint64_t{mask} + 1; }
    };

    explicit keyed_fed_t(cindex_t dimension, bool keepOverlaps = false) noexcept
        : word(uintptr_t{dimension} * 4 + (keepOverlaps ? 2 : 0) + 1)
    {
    }
    keyed_fed_t(const keyed_fed_t& other) noexcept;
    keyed_fed_t& operator=(const keyed_fed_t& other) noexcept;
    ~keyed_fed_t();

    bool hasTable() const noexcept { return (word & 1) == 0; }
    // Table form only.
    table_t* table() const noexcept { return reinterpret_cast<table_t*>(word); }
    cindex_t dimension() const noexcept;
    bool keepsOverlaps() const noexcept;
    uint64_t capacity() const noexcept { return hasTable() ? table()->capacity() : 0; }

    // Adds the federation under the key; `fed` is consumed (empty afterwards).
    static void add(keyed_fed_t& handle, uint64_t key, fed_t& fed);
    void add(uint64_t key, fed_t& fed) { add(*this, key, fed); }
    // The federation stored under the key, or an empty one of the table's dimension.
    static fed_t get(const table_t* table, uint64_t key);
    fed_t get(uint64_t key) const { return hasTable() ? get(table(), key) : fed_t(dimension()); }
    // Zones over all entries (`all` not counted).
    static uint64_t zoneCount(const table_t* table);
    static void internAll(keyed_fed_t& handle);
    // Frees a table whose last reference was dropped.
    static void destroyTable(table_t* table);

private:
    static table_t* newTable(cindex_t dimension, uint32_t mask, bool keepOverlaps, uint64_t count);
    static entry_t** probe(table_t* table, uint64_t key);
    static table_t* privateCopy(table_t* table);
    static table_t* grow(table_t* table);

    uintptr_t word;
};

}  // namespace dbm

#endif
