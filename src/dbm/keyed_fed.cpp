// The keyed federation table.

#include "dbm/keyed_fed.h"

#include <new>

namespace dbm {

namespace {

// Merge-reduces the zones to store. While they still share the added federation's body
// (nothing was subtracted from them), the shared list is reduced as it stands: it is copied
// twice, since one copy-on-write would reverse it, and the added federation then refers to
// the reduced list as well, as if it had been reduced in place.
void reduceAdded(fed_t& novel, fed_t& added)
{
    if (novel.refCount() == 1) {
        novel.mergeReduce(0, 0);
        return;
    }
    if (novel.size() > 1) {
        novel.makeUnique();
        const fed_t reversed = novel;
        novel.makeUnique();
        novel.mergeReduce(0, 0);
    }
    added = novel;
}

// Whether each zone of `zones` lies inside a single zone of `all` (so zones - all is empty).
bool everyZoneInsideOne(const fed_t& zones, const fed_t& all)
{
    if (all.isEmpty()) return zones.isEmpty();
    for (const zone_t& z : zones)
        if (!all.someZoneContains(z)) return false;
    return true;
}

}  // namespace

keyed_fed_t::keyed_fed_t(const keyed_fed_t& other) noexcept : word(other.word)
{
    if (hasTable()) ++table()->refCount;
}

keyed_fed_t& keyed_fed_t::operator=(const keyed_fed_t& other) noexcept
{
    if (other.hasTable()) ++other.table()->refCount;
    if (hasTable() && --table()->refCount == 0) destroyTable(table());
    word = other.word;
    return *this;
}

keyed_fed_t::~keyed_fed_t()
{
    if (hasTable() && --table()->refCount == 0) destroyTable(table());
}

cindex_t keyed_fed_t::dimension() const noexcept
{
    return hasTable() ? table()->all.dimension() : static_cast<cindex_t>(word >> 2);
}

bool keyed_fed_t::keepsOverlaps() const noexcept
{
    return hasTable() ? table()->keepOverlaps : (word & 2) != 0;
}

keyed_fed_t::table_t* keyed_fed_t::newTable(cindex_t dimension, uint32_t mask, bool keepOverlaps, uint64_t count)
{
    void* memory = ::operator new(sizeof(table_t) + sizeof(entry_t*) * (uint64_t{mask} + 1));
    table_t* table = static_cast<table_t*>(memory);
    table->refCount = 1;
    new (&table->all) fed_t(dimension);
    table->count = count;
    table->mask = mask;
    table->keepOverlaps = keepOverlaps;
    for (uint64_t k = 0; k <= mask; ++k) table->slots()[k] = nullptr;
    return table;
}

void keyed_fed_t::destroyTable(table_t* table)
{
    for (uint64_t k = 0; k < table->capacity(); ++k) delete table->slots()[k];
    table->all.~fed_t();
    ::operator delete(table);
}

keyed_fed_t::entry_t** keyed_fed_t::probe(table_t* table, uint64_t key)
{
    uint64_t index = key & table->mask;
    while (table->slots()[index] != nullptr && table->slots()[index]->key != key) index = (index + 1) & table->mask;
    return &table->slots()[index];
}

keyed_fed_t::table_t* keyed_fed_t::privateCopy(table_t* table)
{
    table_t* copy = newTable(table->all.dimension(), table->mask, table->keepOverlaps, table->count);
    copy->all = table->all;
    for (uint64_t k = 0; k < table->capacity(); ++k) {
        const entry_t* e = table->slots()[k];
        if (e != nullptr) copy->slots()[k] = new entry_t{e->key, e->fed};
    }
    --table->refCount;
    return copy;
}

keyed_fed_t::table_t* keyed_fed_t::grow(table_t* table)
{
    table_t* grown = newTable(table->all.dimension(), 2 * table->mask + 1, table->keepOverlaps, table->count);
    grown->all = table->all;
    for (uint64_t k = 0; k < table->capacity(); ++k) {
        entry_t* e = table->slots()[k];
        if (e != nullptr) *probe(grown, e->key) = e;
        table->slots()[k] = nullptr;
    }
    destroyTable(table);
    return grown;
}

void keyed_fed_t::add(keyed_fed_t& handle, uint64_t key, fed_t& fed)
{
    if (!handle.hasTable()) {
        handle.word = reinterpret_cast<uintptr_t>(newTable(handle.dimension(), 1, handle.keepsOverlaps(), 0));
    } else if (handle.table()->refCount != 1) {
        handle.word = reinterpret_cast<uintptr_t>(privateCopy(handle.table()));
    }
    table_t* table = handle.table();

    fed_t novel = fed;
    if (!table->keepOverlaps || key == 0) {
        // Strategies add the same zones again and again; zones that one zone of `all`
        // holds leave nothing, which the subtraction would find at a far higher price.
        if (everyZoneInsideOne(novel, table->all)) {
            fed.clear();
            return;
        }
        novel.subtract(table->all);
    }
    if (novel.isEmpty()) {
        fed.clear();
        return;
    }
    reduceAdded(novel, fed);

    // `all` takes the shorter list of the two equal sets.
    const std::size_t before = table->all.size();
    if (fed.size() > novel.size()) {
        if (table->all.isEmpty()) {
            table->all = novel;
        } else {
            fed_t copy = novel;
            table->all.appendAll(copy);
        }
        fed.clear();
    } else {
        table->all.appendAll(fed);
    }
    table->all.mergeReduce(before, 0);

    entry_t** slot = probe(table, key);
    if (*slot == nullptr) {
        *slot = new entry_t{key, novel};
        ++table->count;
    } else {
        const std::size_t previous = (*slot)->fed.size();
        (*slot)->fed.appendAll(novel);
        (*slot)->fed.mergeReduce(previous, 0);
    }
    (*slot)->fed.internAll();

    if (table->count * 4 > 3 * table->capacity()) handle.word = reinterpret_cast<uintptr_t>(grow(table));
}

fed_t keyed_fed_t::get(const table_t* table, uint64_t key)
{
    table_t* mutableTable = const_cast<table_t*>(table);
    entry_t* const* slot = probe(mutableTable, key);
    return *slot != nullptr ? (*slot)->fed : fed_t(table->all.dimension());
}

uint64_t keyed_fed_t::zoneCount(const table_t* table)
{
    uint64_t zones = 0;
    for (uint64_t k = 0; k < table->capacity(); ++k)
        if (table->slots()[k] != nullptr) zones += table->slots()[k]->fed.size();
    return zones;
}

void keyed_fed_t::internAll(keyed_fed_t& handle)
{
    if (!handle.hasTable()) return;
    table_t* table = handle.table();
    for (uint64_t k = 0; k < table->capacity(); ++k)
        if (table->slots()[k] != nullptr) table->slots()[k]->fed.internAll();
}

}  // namespace dbm
